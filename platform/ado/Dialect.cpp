#include "Dialect.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <array>
#include <cstring>
#include <list>
#include <set>
#include <unordered_map>

#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

[[noreturn]] void Refuse(Engine e, const std::string& msg) { com::Raise(errors::CommandError, EngineSource(e), msg); }

using com::Upper;

// ASCII letters and digits whatever the process's locale (every byte from 0x80 is a word character anyway).
constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool IsWordStart(unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; }
constexpr bool IsWordChar(unsigned char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

Token MakeWord(std::string text) {
  Token t;
  t.type = Token::Word;
  t.up = Upper(text);
  t.text = std::move(text);
  return t;
}
Token MakeOp(std::string text) {
  Token t;
  t.type = Token::Op;
  t.text = std::move(text);
  return t;
}
Token MakeNum(std::string text) {
  Token t;
  t.type = Token::Num;
  t.text = std::move(text);
  return t;
}
// Where a number that begins at i ends: digits, a fraction, an exponent with its sign.
size_t NumberEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  size_t j = i;
  while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  if (j < n && s[j] == '.') {
    ++j;
    while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  }
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
      j = k;
      while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    }
  }
  return j;
}

Token MakeIdent(std::string name) {
  Token t;
  t.type = Token::Ident;
  t.text = std::move(name);
  return t;
}

// Splits the text into statements of tokens; comments are dropped.
std::vector<std::vector<Token>> Tokenize(std::string_view s, Engine e) {
  std::vector<std::vector<Token>> out(1);
  size_t i = 0, n = s.size();
  int32_t literals = 0;  // ShapeKey counts them the same way
  out.back().reserve(n / 4 + 8);  // about a token per four characters in long value lists
  auto push = [&](Token t) { out.back().push_back(std::move(t)); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) Refuse(e, "The SQL text has an unterminated comment.");
      i = end + 2;
    } else if (c == '\'') {
      size_t j = i + 1;
      for (;;) {
        if (j >= n) Refuse(e, "The SQL text has an unterminated quoted literal.");
        if (s[j] == '\'') {
          if (j + 1 < n && s[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Both engines would read the text only up to the NUL.
      if (s.substr(i, j - i).find('\0') != std::string_view::npos)
        com::Raise(com::err::InvalidCall, EngineSource(e),
                   "Invalid procedure call or argument: a text literal holds a NUL character.");
      Token t;
      t.type = Token::Str;
      t.text = std::string(s.substr(i, j - i + 1));
      t.source = literals++;
      push(std::move(t));
      i = j + 1;
    } else if (c == '"' || c == '[') {
      char close = c == '"' ? '"' : ']';
      std::string name;
      size_t j = i + 1;
      for (;;) {
        if (j >= n) Refuse(e, "The SQL text has an unterminated quoted name.");
        if (s[j] == close) {
          if (j + 1 < n && s[j + 1] == close) {
            name += close;
            j += 2;
            continue;
          }
          break;
        }
        name += s[j++];
      }
      Token t = MakeIdent(std::move(name));
      t.bracketed = c == '[';
      push(std::move(t));
      i = j + 1;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      const size_t j = NumberEnd(s, i);
      Token t = MakeNum(std::string(s.substr(i, j - i)));
      t.source = literals++;
      push(std::move(t));
      i = j;
    } else if (IsWordStart(c)) {
      // N'text' is a text literal of national characters: the same text here.
      if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && IsWordChar(static_cast<unsigned char>(s[j]))) ++j;
      push(MakeWord(std::string(s.substr(i, j - i))));
      i = j;
    } else if (c == ';') {
      if (!out.back().empty()) out.emplace_back();
      ++i;
    } else {
      static const char* two[] = {"<=", ">=", "<>", "!=", "||", "::"};
      bool done = false;
      for (const char* op : two) {
        if (s.substr(i, 2) == op) {
          push(MakeOp(op));
          i += 2;
          done = true;
          break;
        }
      }
      if (done) continue;
      if (std::string_view("(),.=<>+-*/%").find(static_cast<char>(c)) == std::string_view::npos) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "The SQL text holds an unexpected character '%c'.", c);
        Refuse(e, buf);
      }
      push(MakeOp(std::string(1, static_cast<char>(c))));
      ++i;
    }
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

using Tokens = std::vector<Token>;

size_t MatchParen(const Tokens& t, size_t open, Engine e) {
  int depth = 0;
  for (size_t k = open; k < t.size(); ++k) {
    if (t[k].IsOp("(")) ++depth;
    else if (t[k].IsOp(")") && --depth == 0) return k;
  }
  Refuse(e, "The SQL text has unbalanced parentheses.");
}

// The end (exclusive) of the parenthesised level that holds position i.
size_t ScopeEnd(const Tokens& t, size_t i) {
  int depth = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k].IsOp("(")) ++depth;
    else if (t[k].IsOp(")")) {
      if (depth == 0) return k;
      --depth;
    }
  }
  return t.size();
}

// Positions in [from, to) at the nesting depth of from.
template <class F>
void AtDepth(const Tokens& t, size_t from, size_t to, F f) {
  int depth = 0;
  for (size_t k = from; k < to; ++k) {
    if (t[k].IsOp("(")) {
      if (depth == 0 && !f(k)) return;
      ++depth;
      continue;
    }
    if (t[k].IsOp(")")) {
      --depth;
      continue;
    }
    if (depth == 0 && !f(k)) return;
  }
}

const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "FROM",    "WHERE",  "AND",   "OR",      "NOT",   "IS",        "NULL",   "IN",       "BETWEEN", "LIKE",
      "THEN",    "ELSE",   "END",   "WHEN",    "CASE",  "ON",        "AS",     "DISTINCT", "ALL",     "ASC",
      "DESC",    "SELECT", "UNION", "JOIN",    "INNER", "LEFT",      "RIGHT",  "FULL",     "OUTER",   "CROSS",
      "GROUP",   "ORDER",  "BY",    "HAVING",  "LIMIT", "OFFSET",    "EXISTS", "TRUE",     "FALSE",   "ESCAPE",
      "COLLATE", "NULLS",  "FIRST", "LAST",    "OVER",  "INTERSECT", "EXCEPT", "INTO",     "VALUES",  "SET",
      "WINDOW",  "FOR",    "USING", "NATURAL", "WITH"};
  return k;
}
bool IsKeyword(const Token& t) { return t.type == Token::Word && Keywords().count(t.up) > 0; }
bool IsName(const Token& t) { return t.type == Token::Ident || (t.type == Token::Word && !IsKeyword(t)); }

// Words after which an expression is not complete.
bool IsOperatorWord(const Token& t) {
  static const std::set<std::string> k = {"AND",  "OR",     "NOT",    "IS",      "IN", "BETWEEN", "LIKE",
                                          "THEN", "ELSE",   "WHEN",   "CASE",    "ON", "AS",      "DISTINCT",
                                          "ALL",  "SELECT", "ESCAPE", "COLLATE", "BY", "INTERVAL"};
  return t.type == Token::Word && k.count(t.up) > 0;
}

bool EndsExpression(const Token& t) {
  if (t.type == Token::Ident || t.type == Token::Num || t.type == Token::Str) return true;
  if (t.IsOp(")")) return true;
  if (t.type == Token::Word) return !IsOperatorWord(t);
  return false;
}

bool IsClauseWord(const Token& t) {
  static const std::set<std::string> k = {"FROM",  "WHERE",     "GROUP",  "HAVING", "ORDER",  "LIMIT", "OFFSET",
                                          "UNION", "INTERSECT", "EXCEPT", "FOR",    "WINDOW", "INTO",  "FETCH"};
  return t.type == Token::Word && k.count(t.up) > 0;
}

bool IsJoinWord(const Token& t) {
  return t.Is("JOIN") || t.Is("INNER") || t.Is("LEFT") || t.Is("RIGHT") || t.Is("FULL") || t.Is("OUTER") ||
         t.Is("CROSS") || t.Is("NATURAL");
}

std::string NameText(const Token& t) { return t.text; }

// The compact text of an expression, used as the name of an unnamed result column.
std::string CompactText(const Tokens& t, size_t a, size_t b) {
  std::string r;
  for (size_t k = a; k < b; ++k) {
    const Token& x = t[k];
    std::string piece = x.type == Token::Ident ? "\"" + x.text + "\"" : x.text;
    if (!r.empty() && k > a) {
      const Token& p = t[k - 1];
      bool wordish = (p.type != Token::Op) && (x.type != Token::Op);
      if (wordish) r += ' ';
    }
    r += piece;
  }
  return r;
}

std::string Unquote(const std::string& lit) {
  std::string r;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    r += lit[i];
    if (lit[i] == '\'' && lit[i + 1] == '\'') ++i;
  }
  return r;
}

std::string FormatJulian(double jd) {
  char buf[40];
  // to_chars writes the "C" form whatever the process's locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, jd, std::chars_format::general, 17);
  return std::string(buf, end);
}

// --- passes -------------------------------------------------------------------------------------------

void RefuseEmptyIn(const Tokens& t, Engine e) {
  for (size_t k = 0; k + 2 < t.size(); ++k)
    if (t[k].Is("IN") && t[k + 1].IsOp("(") && t[k + 2].IsOp(")"))
      Refuse(e, "The IN list is empty: \"IN ()\" is refused, as an empty list selects nothing.");
}

// TIMESTAMP 'YYYY-MM-DD HH:MM:SS' (and DATE 'YYYY-MM-DD'): checked, and a Julian day number on SQLite.
void DateLiterals(Tokens& t, Engine e) {
  for (size_t k = 0; k + 1 < t.size(); ++k) {
    if (!(t[k].Is("TIMESTAMP") || t[k].Is("DATE")) || t[k + 1].type != Token::Str) continue;
    auto d = ParseDateText(Unquote(t[k + 1].text));
    if (!d) Refuse(e, "The date literal " + t[k].up + " " + t[k + 1].text + " is not a valid date and time.");
    if (e == Engine::SQLite) {
      t[k] = MakeNum(FormatJulian(JulianFromDate(*d)));
      t[k].date = true;
      t.erase(t.begin() + static_cast<long>(k) + 1);
    } else {
      t[k] = MakeWord("TIMESTAMP");
      t[k + 1].text = "'" + DateText(*d) + "'";
      t[k + 1].date = true;
      ++k;
    }
  }
}

// INSERT without INTO gets it; INSERT INTO t (cols) (SELECT ...) loses the parentheses around the SELECT.
void InsertForms(Tokens& t, Engine e) {
  if (t.empty() || !t[0].Is("INSERT")) return;
  if (t.size() < 2) Refuse(e, "The INSERT statement names no table.");
  if (!t[1].Is("INTO")) t.insert(t.begin() + 1, MakeWord("INTO"));
  size_t k = 2;
  if (k < t.size() && IsName(t[k])) ++k;
  while (k + 1 < t.size() && t[k].IsOp(".") && IsName(t[k + 1])) k += 2;
  if (k < t.size() && t[k].IsOp("(") && !(k + 1 < t.size() && (t[k + 1].Is("SELECT") || t[k + 1].Is("WITH")))) {
    k = MatchParen(t, k, e) + 1;
  }
  if (k < t.size() && t[k].IsOp("(") && k + 1 < t.size() && (t[k + 1].Is("SELECT") || t[k + 1].Is("WITH"))) {
    size_t close = MatchParen(t, k, e);
    if (close + 1 == t.size()) {
      t.erase(t.begin() + static_cast<long>(close));
      t.erase(t.begin() + static_cast<long>(k));
    }
  }
}

// The token of the one literal that t[a, b) is (a text, a number with or without a sign, a date); npos when
// it is anything else.
size_t LiteralIn(const Tokens& t, size_t a, size_t b, bool& negative) {
  negative = false;
  if (b == a + 1 && (t[a].type == Token::Str || t[a].type == Token::Num)) return a;
  if (b == a + 2 && t[a + 1].type == Token::Num && (t[a].IsOp("-") || t[a].IsOp("+"))) {
    negative = t[a].IsOp("-");
    return a + 1;
  }
  if (b == a + 2 && t[a].Is("TIMESTAMP") && t[a + 1].type == Token::Str && t[a + 1].date) return a + 1;
  return std::string::npos;
}

// Where the expression from a ends: at a "," at its depth or at the end of the list it stands in.
size_t ExpressionEnd(const Tokens& t, size_t a, size_t end, bool setList) {
  int depth = 0;
  for (size_t k = a; k < end; ++k) {
    if (t[k].IsOp("(")) ++depth;
    else if (t[k].IsOp(")")) {
      if (depth == 0) return k;
      --depth;
    } else if (depth == 0 &&
               (t[k].IsOp(",") || (setList && (t[k].Is("WHERE") || t[k].Is("FROM") || t[k].Is("RETURNING")))))
      return k;
  }
  return end;
}

// The literals that INSERT INTO t (columns) VALUES (...), ... and UPDATE t SET column = ..., ... write into
// named columns of a table named without a schema (after InsertForms).
std::vector<ValueTarget> ValueTargets(const Tokens& t) {
  std::vector<ValueTarget> out;
  auto add = [&](const Token& table, const Token& column, size_t a, size_t b) {
    bool negative = false;
    const size_t tok = LiteralIn(t, a, b, negative);
    if (tok != std::string::npos) out.push_back(ValueTarget{table.text, column.text, tok, negative});
  };
  const size_t n = t.size();
  if (n > 4 && t[0].Is("INSERT") && t[1].Is("INTO") && IsName(t[2]) && t[3].IsOp("(")) {
    std::vector<size_t> columns;
    size_t k = 4;
    for (; k + 1 < n && IsName(t[k]); k += 2) {
      columns.push_back(k);
      if (t[k + 1].IsOp(")")) break;
      if (!t[k + 1].IsOp(",")) return {};
    }
    k += 2;
    if (columns.empty() || k >= n || !t[k].Is("VALUES")) return {};
    for (++k; k < n && t[k].IsOp("(");) {
      size_t a = k + 1;
      for (size_t c = 0; c < columns.size(); ++c) {
        const size_t b = ExpressionEnd(t, a, n, false);
        if (b >= n) return out;
        add(t[2], t[columns[c]], a, b);
        if (t[b].IsOp(")")) {
          a = b;
          break;
        }
        a = b + 1;
      }
      if (a >= n || !t[a].IsOp(")")) return out;
      k = a + 1;
      if (k < n && t[k].IsOp(",")) ++k;
      else break;
    }
    return out;
  }
  if (n > 5 && t[0].Is("UPDATE") && IsName(t[1]) && t[2].Is("SET")) {
    for (size_t k = 3; k + 2 < n;) {
      size_t column = k;
      if (IsName(t[k]) && t[k + 1].IsOp(".") && k + 3 < n && IsName(t[k + 2])) column = k += 2;
      if (!IsName(t[column]) || !t[k + 1].IsOp("=")) break;
      const size_t a = k + 2, b = ExpressionEnd(t, a, n, true);
      add(t[1], t[column], a, b);
      if (b >= n || !t[b].IsOp(",")) break;
      k = b + 1;
    }
  }
  return out;
}

void DeleteForm(Tokens& t) {
  if (t.size() >= 2 && t[0].Is("DELETE") && !t[1].Is("FROM")) t.insert(t.begin() + 1, MakeWord("FROM"));
}

// SELECT [DISTINCT] TOP n ... becomes SELECT [DISTINCT] ... LIMIT n at the end of that query.
void TopToLimit(Tokens& t, Engine e) {
  for (size_t s = t.size(); s-- > 0;) {
    if (!t[s].Is("SELECT")) continue;
    size_t j = s + 1;
    if (j < t.size() && (t[j].Is("DISTINCT") || t[j].Is("ALL"))) ++j;
    if (j >= t.size() || !t[j].Is("TOP")) continue;
    size_t k = j + 1;
    std::string count;
    size_t after;
    if (k < t.size() && t[k].type == Token::Num) {
      count = t[k].text;
      after = k + 1;
    } else if (k + 2 < t.size() && t[k].IsOp("(") && t[k + 1].type == Token::Num && t[k + 2].IsOp(")")) {
      count = t[k + 1].text;
      after = k + 3;
    } else {
      Refuse(e, "TOP must be followed by a whole number of rows.");
    }
    if (count.find_first_not_of("0123456789") != std::string::npos)
      Refuse(e, "TOP must be followed by a whole number of rows.");
    if (after < t.size() && (t[after].Is("PERCENT") || t[after].Is("WITH")))
      Refuse(e, "TOP ... PERCENT and TOP ... WITH TIES are not supported.");
    t.erase(t.begin() + static_cast<long>(j), t.begin() + static_cast<long>(after));
    size_t end = ScopeEnd(t, s);
    bool compound = false;
    AtDepth(t, s, end, [&](size_t p) {
      if (t[p].Is("UNION") || t[p].Is("INTERSECT") || t[p].Is("EXCEPT") || t[p].Is("LIMIT")) compound = true;
      return !compound;
    });
    if (compound) Refuse(e, "TOP cannot be combined with UNION, INTERSECT, EXCEPT or LIMIT.");
    t.insert(t.begin() + static_cast<long>(end), {MakeWord("LIMIT"), MakeNum(count)});
  }
}

// Every ORDER BY item sorts NULL lowest: NULLS FIRST ascending, NULLS LAST descending.
void NullsLowest(Tokens& t) {
  for (size_t o = t.size(); o-- > 0;) {
    if (!(t[o].Is("ORDER") && o + 1 < t.size() && t[o + 1].Is("BY"))) continue;
    size_t start = o + 2;
    size_t end = ScopeEnd(t, start);
    std::vector<size_t> cuts;  // item ends
    size_t stop = end;
    AtDepth(t, start, end, [&](size_t p) {
      if (t[p].Is("LIMIT") || t[p].Is("OFFSET") || t[p].Is("FETCH") || t[p].Is("FOR") || t[p].Is("UNION") ||
          t[p].Is("INTERSECT") || t[p].Is("EXCEPT") || t[p].Is("ROWS") || t[p].Is("RANGE")) {
        stop = p;
        return false;
      }
      if (t[p].IsOp(",")) cuts.push_back(p);
      return true;
    });
    cuts.push_back(stop);
    size_t itemStart = start;
    std::vector<std::pair<size_t, bool>> inserts;  // position, descending
    for (size_t cut : cuts) {
      if (cut > itemStart) {
        bool has = cut - itemStart >= 2 && t[cut - 2].Is("NULLS");
        if (!has) inserts.emplace_back(cut, t[cut - 1].Is("DESC"));
      }
      itemStart = cut + 1;
    }
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
      t.insert(t.begin() + static_cast<long>(it->first), {MakeWord("NULLS"), MakeWord(it->second ? "LAST" : "FIRST")});
  }
}

struct ItemSpan {
  size_t a, b;
};

// The items of the select list that starts after SELECT at s; sets listEnd to the clause that ends it.
std::vector<ItemSpan> SelectItems(const Tokens& t, size_t s, size_t& listEnd) {
  size_t start = s + 1;
  if (start < t.size() && (t[start].Is("DISTINCT") || t[start].Is("ALL"))) ++start;
  size_t end = ScopeEnd(t, start);
  listEnd = end;
  std::vector<size_t> cuts;
  AtDepth(t, start, end, [&](size_t p) {
    if (IsClauseWord(t[p])) {
      listEnd = p;
      return false;
    }
    if (t[p].IsOp(",")) cuts.push_back(p);
    return true;
  });
  cuts.push_back(listEnd);
  std::vector<ItemSpan> items;
  size_t a = start;
  for (size_t c : cuts) {
    items.push_back({a, c});
    a = c + 1;
  }
  return items;
}

bool IsColumnRef(const Tokens& t, size_t a, size_t b) {
  size_t n = b - a;
  if (n == 1) return IsName(t[a]);
  if (n == 3) return IsName(t[a]) && t[a + 1].IsOp(".") && IsName(t[a + 2]);
  if (n == 5) return IsName(t[a]) && t[a + 1].IsOp(".") && IsName(t[a + 2]) && t[a + 3].IsOp(".") && IsName(t[a + 4]);
  return false;
}

// Gives every select list a written AS before a bare alias, and names the outermost list's items.
void SelectLists(Tokens& t, Engine e, bool outermostIsQuery, std::vector<SelectItem>* outItems) {
  size_t outermost = static_cast<size_t>(-1);
  if (outermostIsQuery) {
    for (size_t k = 0; k < t.size(); ++k)
      if (t[k].Is("SELECT")) {
        outermost = k;
        break;
      }
  }
  for (size_t s = t.size(); s-- > 0;) {
    if (!t[s].Is("SELECT")) continue;
    size_t listEnd;
    auto spans = SelectItems(t, s, listEnd);
    std::vector<SelectItem> items;
    // Work from the last item backwards so insertions keep earlier positions.
    for (size_t i = spans.size(); i-- > 0;) {
      auto [a, b] = spans[i];
      if (a >= b) Refuse(e, "The select list has an empty item.");
      SelectItem item;
      size_t exprEnd = b;
      bool named = false;
      if (b - a >= 2 && IsName(t[b - 1])) {
        if (t[b - 2].Is("AS")) {
          item.name = NameText(t[b - 1]);
          exprEnd = b - 2;
          named = true;
        } else if (EndsExpression(t[b - 2]) && !t[b - 2].IsOp(".")) {
          item.name = NameText(t[b - 1]);
          t.insert(t.begin() + static_cast<long>(b - 1), MakeWord("AS"));
          exprEnd = b - 1;
          named = true;
        }
      }
      if (s == outermost) {
        size_t n = exprEnd - a;
        if (n == 1 && t[a].IsOp("*")) {
          item.star = true;
        } else if (n == 3 && IsName(t[a]) && t[a + 1].IsOp(".") && t[a + 2].IsOp("*")) {
          item.star = true;
          item.qualifier = t[a].text;
        } else if (IsColumnRef(t, a, exprEnd)) {
          item.column = t[exprEnd - 1].text;
          if (n >= 3) item.qualifier = t[exprEnd - 3].text;
          if (!named) item.name = item.column;
        } else {
          // Aggregates and date arithmetic keep their type on both engines.
          size_t x = a, y = exprEnd;
          while (y - x >= 2 && t[x].IsOp("(") && MatchParen(t, x, e) == y - 1) {
            ++x;
            --y;
          }
          if (y - x >= 3 && t[x].type == Token::Word && t[x + 1].IsOp("(") && MatchParen(t, x + 1, e) == y - 1) {
            const std::string& f = t[x].up;
            Aggregate ag = f == "COUNT" ? Aggregate::Count
                           : f == "SUM" ? Aggregate::Sum
                           : f == "AVG" ? Aggregate::Avg
                           : f == "MIN" ? Aggregate::Min
                           : f == "MAX" ? Aggregate::Max
                                        : Aggregate::None;
            item.aggregate = ag;
            size_t ia = x + 2, ib = y - 1;
            if (ia < ib && (t[ia].Is("DISTINCT") || t[ia].Is("ALL"))) ++ia;
            if (IsColumnRef(t, ia, ib)) {
              item.column = t[ib - 1].text;
              if (ib - ia >= 3) item.qualifier = t[ib - 3].text;
            }
          } else if (y - x >= 3 && (t[y - 2].IsOp("+") || t[y - 2].IsOp("-")) && t[y - 1].type == Token::Num) {
            size_t ia = x, ib = y - 2;
            while (ib - ia >= 2 && t[ia].IsOp("(") && MatchParen(t, ia, e) == ib - 1) {
              ++ia;
              --ib;
            }
            if (IsColumnRef(t, ia, ib)) {
              item.dateArithmetic = true;
              item.column = t[ib - 1].text;
              if (ib - ia >= 3) item.qualifier = t[ib - 3].text;
            }
          }
          if (!named) {
            // Both engines name an unnamed expression alike: by its text.
            item.name = CompactText(t, a, exprEnd);
            t.insert(t.begin() + static_cast<long>(exprEnd), {MakeWord("AS"), MakeIdent(item.name)});
          }
        }
        items.push_back(item);
      }
    }
    if (s == outermost && outItems) {
      std::reverse(items.begin(), items.end());
      *outItems = std::move(items);
    }
  }
}

void FromList(const Statement& st, Tokens& t, Engine e, std::vector<TableRef>& tables, size_t& fromPos, bool& simple) {
  simple = false;
  size_t s = 0;
  while (s < t.size() && !t[s].Is("SELECT")) ++s;
  if (s >= t.size()) return;
  size_t listEnd;
  SelectItems(t, s, listEnd);
  if (listEnd >= t.size() || !t[listEnd].Is("FROM")) return;
  fromPos = listEnd;
  size_t end = ScopeEnd(t, listEnd);
  bool complex = s + 1 < t.size() && t[s + 1].Is("DISTINCT");
  size_t k = listEnd + 1;
  bool expectTable = true;
  while (k < end) {
    const Token& x = t[k];
    if (IsClauseWord(x) && !x.Is("FROM")) break;
    if (expectTable) {
      if (x.IsOp("(")) {
        complex = true;
        k = MatchParen(t, k, e) + 1;
      } else if (IsName(x)) {
        TableRef r;
        r.name = x.text;
        r.qualifier = x;
        ++k;
        while (k + 1 < end && t[k].IsOp(".") && IsName(t[k + 1])) {
          r.name = t[k + 1].text;
          r.qualifier = t[k + 1];
          k += 2;
        }
        tables.push_back(r);
      } else {
        break;
      }
      if (k < end && t[k].Is("AS")) ++k;
      if (k < end && IsName(t[k])) {
        if (!tables.empty()) {
          tables.back().alias = t[k].text;
          tables.back().qualifier = t[k];
        }
        ++k;
      }
      expectTable = false;
      continue;
    }
    if (x.IsOp(",")) {
      expectTable = true;
      ++k;
      continue;
    }
    if (IsJoinWord(x)) {
      complex = true;
      while (k < end && !t[k].Is("JOIN")) ++k;
      ++k;
      expectTable = true;
      continue;
    }
    if (x.Is("ON") || x.Is("USING")) {
      ++k;
      while (k < end && !IsJoinWord(t[k]) && !t[k].IsOp(",") && !(IsClauseWord(t[k]))) {
        if (t[k].IsOp("(")) k = MatchParen(t, k, e);
        ++k;
      }
      continue;
    }
    ++k;
  }
  AtDepth(t, listEnd, end, [&](size_t p) {
    if (t[p].Is("GROUP") || t[p].Is("HAVING") || t[p].Is("UNION") || t[p].Is("INTERSECT") || t[p].Is("EXCEPT"))
      complex = true;
    return true;
  });
  for (auto& it : st.items)
    if (it.aggregate != Aggregate::None) complex = true;
  simple = !complex && tables.size() == 1;
}

// Declared types of CREATE TABLE / ALTER TABLE ADD, so one text creates alike tables on both engines.
Tokens TypeTokens(const std::string& text, Engine e) { return Tokenize(text, e).front(); }

std::string MappedType(const std::string& up, const std::string& args, Engine e, bool& textual) {
  textual = false;
  auto is = [&](std::initializer_list<const char*> names) {
    for (auto n : names)
      if (up == n) return true;
    return false;
  };
  if (e == Engine::SQLite) {
    if (is({"MEMO", "NTEXT", "LONGTEXT", "VARIANT", "SQL_VARIANT"})) return "TEXT";
    return {};  // SQLite keeps the declared name: its affinity rules read it
  }
  if (is({"INTEGER", "INT", "INT4", "LONG", "COUNTER"})) return "INTEGER";
  if (is({"SMALLINT", "TINYINT", "BIT", "FLAG"})) return "SMALLINT";
  if (is({"BIGINT", "INT8"})) return "BIGINT";
  if (is({"FLOAT", "DOUBLE", "REAL", "FLOAT8", "FLOAT4"})) return "DOUBLE PRECISION";
  if (is({"MONEY", "CURRENCY"})) return "NUMERIC(19,4)";
  if (is({"DATE", "DATETIME", "SMALLDATETIME", "DATETIME2", "TIMESTAMP"})) return "TIMESTAMP(0)";
  if (is({"VARCHAR", "NVARCHAR", "VARCHAR2", "NVARCHAR2"})) {
    textual = true;
    return args.empty() ? "VARCHAR" : "VARCHAR" + args;
  }
  if (is({"CHAR", "NCHAR", "CHARACTER"})) {
    textual = true;
    return "CHAR" + args;
  }
  if (is({"TEXT", "NTEXT", "MEMO", "LONGTEXT", "CLOB", "VARIANT", "SQL_VARIANT"})) {
    textual = true;
    return "TEXT";
  }
  return {};
}

// Maps the type of the column definition at [a, b); returns the new end.
size_t ColumnDefinition(Tokens& t, size_t a, size_t b, Engine e, std::vector<std::string>& identityColumns) {
  if (a + 1 >= b || t[a + 1].type != Token::Word) return b;
  size_t ts = a + 1, te = a + 2;
  if (t[ts].Is("DOUBLE") && te < b && t[te].Is("PRECISION")) ++te;
  if (t[ts].Is("CHARACTER") && te < b && t[te].Is("VARYING")) ++te;
  std::string args;
  if (te < b && t[te].IsOp("(")) {
    size_t close = MatchParen(t, te, e);
    for (size_t k = te; k <= close; ++k) args += t[k].text;
    te = close + 1;
  }
  std::string up = t[ts].up;
  if (te - ts >= 2 && t[ts + 1].Is("VARYING")) up = "VARCHAR";
  // IDENTITY [(seed, step)]: a key the database generates.
  size_t id = te;
  while (id < b && !t[id].Is("IDENTITY")) ++id;
  bool identity = id < b;
  long delta = 0;
  if (identity) {
    size_t idEnd = id + 1;
    if (idEnd < b && t[idEnd].IsOp("(")) idEnd = MatchParen(t, idEnd, e) + 1;
    Tokens repl;
    if (e == Engine::PostgreSQL) repl = TypeTokens("GENERATED BY DEFAULT AS IDENTITY", e);
    t.erase(t.begin() + static_cast<long>(id), t.begin() + static_cast<long>(idEnd));
    t.insert(t.begin() + static_cast<long>(id), repl.begin(), repl.end());
    delta += static_cast<long>(repl.size()) - static_cast<long>(idEnd - id);
    b = static_cast<size_t>(static_cast<long>(b) + delta);
    identityColumns.push_back(t[a].up.empty() ? Upper(t[a].text) : t[a].up);
    if (e == Engine::SQLite) {
      // SQLite generates keys for an INTEGER PRIMARY KEY column only.
      for (size_t k = te; k + 1 < b; ++k) {
        if (t[k].Is("PRIMARY") && t[k + 1].Is("KEY")) {
          t.erase(t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(k) + 2);
          b -= 2;
          break;
        }
      }
      Tokens typ = TypeTokens("INTEGER PRIMARY KEY AUTOINCREMENT", e);
      t.erase(t.begin() + static_cast<long>(ts), t.begin() + static_cast<long>(te));
      t.insert(t.begin() + static_cast<long>(ts), typ.begin(), typ.end());
      return b - (te - ts) + typ.size();
    }
  }
  bool textual;
  std::string mapped = MappedType(up, args, e, textual);
  if (mapped.empty()) return b;
  Tokens typ = TypeTokens(mapped, e);
  if (textual && e == Engine::PostgreSQL) {
    // Binary ordering of text, as SQLite compares it, whatever the database's locale.
    typ.push_back(MakeWord("COLLATE"));
    typ.push_back(MakeIdent("C"));
  }
  t.erase(t.begin() + static_cast<long>(ts), t.begin() + static_cast<long>(te));
  t.insert(t.begin() + static_cast<long>(ts), typ.begin(), typ.end());
  return b - (te - ts) + typ.size();
}

void CreateTable(Tokens& t, Engine e) {
  size_t k = 1;
  if (k < t.size() && (t[k].Is("TEMP") || t[k].Is("TEMPORARY"))) ++k;
  if (k >= t.size() || !t[k].Is("TABLE")) return;
  ++k;
  if (k + 2 < t.size() && t[k].Is("IF") && t[k + 1].Is("NOT") && t[k + 2].Is("EXISTS")) k += 3;
  while (k < t.size() && !t[k].IsOp("(")) ++k;
  if (k >= t.size()) return;
  size_t close = MatchParen(t, k, e);
  // Split the definitions at the top-level commas.
  std::vector<ItemSpan> defs;
  size_t a = k + 1;
  AtDepth(t, k + 1, close, [&](size_t p) {
    if (t[p].IsOp(",")) {
      defs.push_back({a, p});
      a = p + 1;
    }
    return true;
  });
  defs.push_back({a, close});
  std::vector<std::string> identity;
  for (size_t i = defs.size(); i-- > 0;) {
    auto [da, db] = defs[i];
    if (da >= db) continue;
    const Token& first = t[da];
    if (first.Is("CONSTRAINT") || first.Is("PRIMARY") || first.Is("UNIQUE") || first.Is("FOREIGN") || first.Is("CHECK"))
      continue;
    ColumnDefinition(t, da, db, e, identity);
  }
  if (e != Engine::SQLite || identity.empty()) return;
  // A table key that repeats the identity column is already declared by it.
  close = MatchParen(t, k, e);
  defs.clear();
  a = k + 1;
  AtDepth(t, k + 1, close, [&](size_t p) {
    if (t[p].IsOp(",")) {
      defs.push_back({a, p});
      a = p + 1;
    }
    return true;
  });
  defs.push_back({a, close});
  for (size_t i = defs.size(); i-- > 0;) {
    auto [da, db] = defs[i];
    size_t p = da;
    if (p < db && t[p].Is("CONSTRAINT")) p += 2;
    if (db == p + 5 && t[p].Is("PRIMARY") && t[p + 1].Is("KEY") && t[p + 2].IsOp("(") && IsName(t[p + 3]) &&
        t[p + 4].IsOp(")") && std::find(identity.begin(), identity.end(), Upper(t[p + 3].text)) != identity.end()) {
      size_t from = i > 0 ? da - 1 : da;  // with the comma before it
      size_t to = i > 0 ? db : std::min(db + 1, close);
      t.erase(t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(to));
    }
  }
}

void AlterTableAdd(Tokens& t, Engine e) {
  if (t.size() < 5 || !t[1].Is("TABLE")) return;
  size_t k = 2;
  while (k < t.size() && !t[k].Is("ADD")) ++k;
  if (k >= t.size()) return;
  ++k;
  if (k < t.size() && t[k].Is("COLUMN")) ++k;
  if (k < t.size() && (t[k].Is("CONSTRAINT") || t[k].Is("PRIMARY") || t[k].Is("UNIQUE"))) return;
  std::vector<std::string> identity;
  ColumnDefinition(t, k, t.size(), e, identity);
}

// A locking clause of a query (FOR UPDATE, FOR SHARE, FOR NO KEY UPDATE, FOR KEY SHARE, with OF, NOWAIT or
// SKIP LOCKED): PostgreSQL runs it as written; SQLite has none and needs none, because the statement still
// counts as a locking read (not Statement::readsOnly), which begins the transaction with the writer lock before
// it runs, so a transaction that reads rows to write them keeps every other writer out. True when SQLite's
// was dropped.
bool LockingClause(Tokens& t, Engine e) {
  if (e != Engine::SQLite) return false;
  size_t at = t.size();
  AtDepth(t, 0, t.size(), [&](size_t p) {
    if (!t[p].Is("FOR") || p + 1 >= t.size()) return true;
    const Token& n = t[p + 1];
    if (n.Is("UPDATE") || n.Is("SHARE") || (n.Is("NO") && p + 2 < t.size() && t[p + 2].Is("KEY")) ||
        (n.Is("KEY") && p + 2 < t.size() && t[p + 2].Is("SHARE"))) {
      at = p;
      return false;
    }
    return true;
  });
  if (at == t.size()) return false;
  t.erase(t.begin() + static_cast<long>(at), t.end());
  return true;
}

void ValidateParens(const Tokens& t, Engine e) {
  int depth = 0;
  for (auto& x : t) {
    if (x.IsOp("(")) ++depth;
    else if (x.IsOp(")") && --depth < 0) Refuse(e, "The SQL text has unbalanced parentheses.");
  }
  if (depth != 0) Refuse(e, "The SQL text has unbalanced parentheses.");
}

}  // namespace

Kind KindOfDeclaredType(std::string_view declared) {
  std::string d = Upper(declared);
  if (d.empty()) return Kind::Unknown;
  auto has = [&](const char* s) { return d.find(s) != std::string::npos; };
  if (has("DATE") || has("TIME")) return Kind::Date;
  if (has("CHAR") || has("TEXT") || has("CLOB") || has("MEMO") || has("STRING") || has("VARIANT")) return Kind::String;
  if (has("BOOL")) return Kind::Boolean;
  if (has("INT") || has("BIT") || has("COUNTER") || has("LONG") || has("FLAG")) return Kind::Long;
  if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC") || has("MONEY") || has("CURRENCY"))
    return Kind::Double;
  return Kind::Unknown;
}

std::string QuoteName(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

namespace {

void RenderToken(const Token& x, Engine engine, std::string& r) {
  if (x.type == Token::Ident) {
    bool simple =
        !x.text.empty() && IsWordStart(static_cast<unsigned char>(x.text[0])) &&
        std::all_of(x.text.begin(), x.text.end(), [](char c) { return IsWordChar(static_cast<unsigned char>(c)); });
    // A bracketed name is an ordinary name whose case does not matter: PostgreSQL must fold it as well.
    if (x.bracketed && simple && engine == Engine::PostgreSQL) r += x.text;
    else r += QuoteName(x.text);
  } else if (x.type == Token::Str && engine == Engine::PostgreSQL && x.text.find('\\') != std::string::npos) {
    // An escape literal with its backslashes doubled reads as the same text whether the server takes
    // backslashes in ordinary literals as escapes or not.
    r += 'E';
    for (char c : x.text) {
      if (c == '\\') r += '\\';
      r += c;
    }
  } else {
    r += x.text;
  }
}

// The tokens as text; starts, when given, gets where each token begins.
std::string Render(const std::vector<Token>& tokens, Engine engine, std::vector<size_t>* starts) {
  std::string r;
  r.reserve(tokens.size() * 8);
  if (starts) starts->resize(tokens.size());
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& x = tokens[k];
    if (k > 0) {
      const Token& p = tokens[k - 1];
      bool tight =
          x.IsOp(",") || x.IsOp(")") || x.IsOp(".") || p.IsOp("(") || p.IsOp(".") || x.IsOp("::") || p.IsOp("::");
      if (!tight) r += ' ';
    }
    if (starts) (*starts)[k] = r.size();
    RenderToken(x, engine, r);
  }
  return r;
}

}  // namespace

namespace {

// The literal a lifted value was read from: a value that LiftLiterals takes reads back as the same text.
Token LiteralToken(const com::Variant& v) {
  Token x;
  if (v.Type() == com::VT::Long) {
    x.type = Token::Num;
    x.text = std::to_string(v.ToLong());
    return x;
  }
  x.type = Token::Str;
  x.text = "'";
  for (char c : v.ToString()) {
    x.text += c;
    if (c == '\'') x.text += c;
  }
  x.text += '\'';
  return x;
}

// The tokens with the statement's own values in the lifted places.
void PutValues(const Statement& st, Tokens& t) {
  for (size_t v = 0; v < st.lifted.size() && v < st.values.size(); ++v) {
    Token& x = t[st.lifted[v]];
    x.text = LiteralToken(st.values[v]).text;
  }
}

}  // namespace

std::string Statement::Sql() const {
  if (lifted.empty()) return Render(tokens, engine, nullptr);
  Tokens t = tokens;
  PutValues(*this, t);
  return Render(t, engine, nullptr);
}

namespace {
bool SmallInteger(std::string_view d, int32_t* value);
}  // namespace

com::Variant TargetValue(const Statement& st, const ValueTarget& target) {
  const Token& x = st.tokens[target.token];
  com::Variant v;
  auto lifted = std::lower_bound(st.lifted.begin(), st.lifted.end(), target.token);
  if (lifted != st.lifted.end() && *lifted == target.token) {
    v = st.values[static_cast<size_t>(lifted - st.lifted.begin())];
  } else if (x.type == Token::Str) {
    v = com::Variant(Unquote(x.text));
  } else if (int32_t n = 0; SmallInteger(x.text, &n)) {
    v = com::Variant(n);
  } else {
    double d = 0;
    auto [end, ec] = std::from_chars(x.text.data(), x.text.data() + x.text.size(), d);
    if (ec == std::errc::result_out_of_range)
      d = x.text.find("e-") != std::string::npos || x.text.find("E-") != std::string::npos ? 0 : HUGE_VAL;
    v = com::Variant(d);
  }
  if (target.negative) v = v.Type() == com::VT::Long ? com::Variant(-v.ToLong()) : com::Variant(-v.ToDouble());
  if (x.date) {
    if (!v.IsString()) return com::Variant(DateFromJulian(v.ToDouble()));
    if (auto d = ParseDateText(v.Str())) return com::Variant(*d);
  }
  return v;
}

Statement WithTargetValues(const Statement& st, std::vector<std::pair<const ValueTarget*, com::Variant>> values) {
  Statement out = st;
  Tokens& t = out.tokens.Edit();
  PutValues(st, t);
  out.lifted.clear();
  out.values.clear();
  // From the last token back, so that a sign dropped or a token added leaves the places of the others.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first->token > b.first->token; });
  for (auto& [target, v] : values) {
    size_t k = target->token;
    const int32_t source = t[k].source;
    std::vector<Token> with;
    switch (v.Type()) {
      case com::VT::Long: with.push_back(MakeNum(std::to_string(v.ToLong()))); break;
      case com::VT::Double: {
        char buf[40];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.ToDouble());
        with.push_back(MakeNum(std::string(buf, end)));
        break;
      }
      case com::VT::Date:
        if (st.engine == Engine::SQLite) {
          with.push_back(MakeNum(FormatJulian(JulianFromDate(v.ToDate()))));
        } else {
          with.push_back(MakeWord("TIMESTAMP"));
          with.push_back(LiteralToken(com::Variant(DateText(v.ToDate()))));
        }
        with.back().date = true;
        break;
      default: with.push_back(LiteralToken(com::Variant(v.ToString()))); break;
    }
    with.back().source = source;
    // A date literal of PostgreSQL is two tokens; so is a signed number: the sign goes with the old value.
    size_t from = k, to = k + 1;
    if (target->negative || (k > 0 && t[k - 1].IsOp("+") && t[k].type == Token::Num)) from = k - 1;
    if (k > 0 && t[k - 1].Is("TIMESTAMP") && t[k].date) from = k - 1;
    t.erase(t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(to));
    t.insert(t.begin() + static_cast<long>(from), with.begin(), with.end());
  }
  out.targets = {};
  out.text = Render(t, out.engine, nullptr);
  LiftLiterals(out);
  return out;
}

namespace {

bool ReadingFunction(const Token& t) {
  static const std::set<std::string> reading = {"COUNT", "SUM",   "AVG",   "MIN",   "MAX",     "COALESCE", "NULLIF",
                                                "UPPER", "LOWER", "TRIM",  "LTRIM", "RTRIM",   "LENGTH",   "SUBSTR",
                                                "ABS",   "ROUND", "FLOOR", "CEIL",  "CEILING", "REPLACE",  "CAST"};
  return t.type == Token::Word && reading.count(t.up) > 0;
}

// A SELECT that can neither write nor lock rows: no locking clause, no INTO, and no call of a function other
// than the engines' own reading ones (a function of the database may write).
bool ReadsOnly(const Statement& st) {
  if (st.type != Statement::Type::Select) return false;
  const std::vector<Token>& t = st.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].Is("FOR") || t[i].Is("INTO") || t[i].Is("INSERT") || t[i].Is("UPDATE") || t[i].Is("DELETE"))
      return false;
    if (i + 1 < t.size() && t[i + 1].IsOp("(") && IsName(t[i]) && !ReadingFunction(t[i])) return false;
  }
  return true;
}

// A statement that touches rows of tables and nothing of the session: a SELECT without INTO, an INSERT, an
// UPDATE or a DELETE that calls no function but the engines' own reading ones (a function of the database may
// change a setting or make a temporary table).
bool Plain(const Statement& st) {
  using T = Statement::Type;
  if (!(st.type == T::Select || st.type == T::Insert || st.type == T::Update || st.type == T::Delete)) return false;
  const std::vector<Token>& t = st.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (st.type == T::Select && t[i].Is("INTO")) return false;
    if (i + 1 < t.size() && t[i + 1].IsOp("(") && IsName(t[i]) && !ReadingFunction(t[i]) &&
        !(i > 0 && (t[i - 1].Is("INTO") || t[i - 1].Is("AS"))))  // a table's columns, a type's length
      return false;
  }
  return true;
}

}  // namespace

Statement Translate(std::string_view sql, Engine e) {
  auto statements = Tokenize(sql, e);
  if (statements.empty()) Refuse(e, "The SQL text is empty.");
  if (statements.size() > 1) Refuse(e, "The SQL text holds more than one statement; run them one at a time.");
  Statement st;
  st.engine = e;
  st.tokens = std::move(statements.front());
  Tokens& t = st.tokens.Edit();
  ValidateParens(t, e);
  const Token first = t.front();  // a copy: the passes below insert tokens
  if (first.Is("SET") && t.size() >= 2 && t[1].Is("TRANSACTION")) {
    if (t.size() == 6 && t[2].Is("ISOLATION") && t[3].Is("LEVEL") && t[4].Is("READ") && t[5].Is("COMMITTED")) {
      // Both engines run every session at read committed (SQLite's writer lock gives at least that).
      st.type = Statement::Type::NoOp;
      return st;
    }
    Refuse(e, "Only SET TRANSACTION ISOLATION LEVEL READ COMMITTED is accepted.");
  }
  if (first.Is("BEGIN") || first.Is("COMMIT") || first.Is("ROLLBACK") || first.Is("SAVEPOINT") || first.Is("RELEASE") ||
      first.Is("START") || first.Is("END") || (first.Is("SET") && t.size() >= 2 && t[1].Is("AUTOCOMMIT")))
    Refuse(e, "Transaction statements are not accepted: transactions come from the transaction context.");
  // A pooled session serves every component: a setting one caller changed (how literals are read, the schema
  // searched, ...) would change what the next caller's statements do.
  if (first.Is("SET") || first.Is("RESET") || first.Is("DISCARD") || first.Is("PRAGMA") || first.Is("LOAD"))
    Refuse(e, "Statements that change session settings are not accepted.");
  for (size_t k = 0; k + 1 < t.size(); ++k) {
    const Token& x = t[k];
    bool setConfig = (x.type == Token::Word && x.up == "SET_CONFIG") ||
                     (x.type == Token::Ident && (x.text == "set_config" || x.text == "SET_CONFIG"));
    if (setConfig && t[k + 1].IsOp("("))
      Refuse(e, "Statements that change session settings are not accepted.");
  }
  RefuseEmptyIn(t, e);
  DateLiterals(t, e);
  if (first.Is("SELECT") || first.Is("WITH") || first.Is("VALUES")) st.type = Statement::Type::Select;
  else if (first.Is("INSERT")) st.type = Statement::Type::Insert;
  else if (first.Is("UPDATE")) st.type = Statement::Type::Update;
  else if (first.Is("DELETE")) st.type = Statement::Type::Delete;
  else if (first.Is("CREATE") || first.Is("DROP") || first.Is("ALTER")) st.type = Statement::Type::Ddl;
  InsertForms(t, e);
  DeleteForm(t);
  TopToLimit(t, e);
  NullsLowest(t);
  const bool locking = st.type == Statement::Type::Select && LockingClause(t, e);
  SelectLists(t, e, st.type == Statement::Type::Select && first.Is("SELECT"), &st.items.Edit());
  if (st.type == Statement::Type::Select && first.Is("SELECT"))
    FromList(st, t, e, st.tables.Edit(), st.fromPos, st.singleTable);
  if (st.type == Statement::Type::Ddl) {
    if (first.Is("CREATE")) CreateTable(t, e);
    else if (first.Is("ALTER")) AlterTableAdd(t, e);
  }
  st.readsOnly = !locking && ReadsOnly(st);
  st.plain = Plain(st);
  if (st.type == Statement::Type::Insert || st.type == Statement::Type::Update) {
    std::vector<ValueTarget> targets = ValueTargets(t);
    if (!targets.empty()) st.targets = std::move(targets);
  }
  st.text = st.Sql();
  LiftLiterals(st);
  return st;
}

bool LiteralBinding();  // Diagnostics.cpp

namespace {

// A statement of a method is often sent again with the same text (the isolation statement of every
// connection, a reader called in a loop) or with other values in the same places (the next purchase, the next
// line): those are translated once per thread. Long texts, which carry their values and rarely come again, are
// not kept.
constexpr size_t kCachedStatements = 128;  // shapes and whole texts
constexpr size_t kLongestCachedText = 4096;

// In a shape key a text literal and a whole number that binds as an integer stand as one of these bytes; a
// text holding either byte anywhere is not keyed (it could not be told from a mark).
constexpr char kTextMark = '\x01', kNumberMark = '\x02';

// A whole number that LiftLiterals binds: up to 10 digits, no leading zero, at most INT32_MAX.
bool SmallInteger(std::string_view d, int32_t* value) {
  if (d.empty() || d.size() > 10 || (d.size() > 1 && d[0] == '0')) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  long long n = 0;
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), n);
  if (ec != std::errc() || end != d.data() + d.size() || n > INT32_MAX) return false;
  if (value) *value = static_cast<int32_t>(n);
  return true;
}

// How ShapeKey reads a byte outside literals, names and comments.
enum ShapeClass : unsigned char { kPlainByte, kWordByte, kDigitByte, kMarkByte, kSpecialByte };
// kWordByte: starts a word; kDigitByte: starts a number; kSpecialByte: a quote, a bracket, and the first byte
// of a comment or of a fraction; the word characters that start nothing ('$', '#', '@', digits inside a word)
// are plain outside a word.
constexpr std::array<unsigned char, 256> ShapeClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    t[u] = (u >= '0' && u <= '9')                                  ? kDigitByte
           : IsWordStart(u)                                        ? kWordByte
           : (u == kTextMark || u == kNumberMark)                  ? kMarkByte
           : (u == '\'' || u == '"' || u == '[' || u == '-' || u == '/' || u == '.') ? kSpecialByte
                                                                   : kPlainByte;
  }
  return t;
}
constexpr std::array<bool, 256> WordBytes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<unsigned char>(c)] = IsWordChar(static_cast<unsigned char>(c));
  return t;
}

bool HoldsMark(std::string_view s) {
  return std::memchr(s.data(), kTextMark, s.size()) || std::memchr(s.data(), kNumberMark, s.size());
}

// The text with its text literals and small whole numbers marked, and every literal in order, read as
// Tokenize reads them (the n-th is the token whose source is n), in one pass over the text: what is not a
// literal goes into the key in runs. False when the text cannot be keyed (it holds a mark byte, or something
// Tokenize refuses): it is then translated as it stands.
bool ShapeKey(std::string_view s, std::string& key, std::vector<std::string_view>& literals) {
  static constexpr std::array<unsigned char, 256> kClass = ShapeClasses();
  static constexpr std::array<bool, 256> kWord = WordBytes();
  const size_t n = s.size();
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  key.reserve(key.size() + n);
  size_t run = 0;  // the start of the text not yet in the key
  const auto mark = [&](size_t from, size_t to, char m) {
    key.append(s.data() + run, from - run);
    key += m;
    run = to;
  };
  size_t i = 0;
  while (i < n) {
    const unsigned char c = at(i);
    switch (kClass[c]) {
      case kPlainByte: ++i; continue;
      case kMarkByte: return false;  // it could not be told from a mark
      case kWordByte: {
        // N'text': the N is kept in the key, the literal after it is marked.
        if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
          ++i;
          continue;
        }
        ++i;
        while (i < n && kWord[at(i)]) ++i;
        continue;
      }
      case kDigitByte: {
        const size_t j = NumberEnd(s, i);
        const std::string_view d = s.substr(i, j - i);
        literals.push_back(d);
        // Other numbers are never bound: they are part of the shape.
        if (SmallInteger(d, nullptr)) mark(i, j, kNumberMark);
        i = j;
        continue;
      }
      default: break;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      size_t j = s.find('\n', i);
      j = j == std::string_view::npos ? n : j;
      if (HoldsMark(s.substr(i, j - i))) return false;
      i = j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos || HoldsMark(s.substr(i, end - i))) return false;
      i = end + 2;
    } else if (c == '\'') {
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return false;
        const unsigned char b = at(j);
        if (b == '\'') {
          if (j + 1 < n && s[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        if (b <= static_cast<unsigned char>(kNumberMark) && (b == '\0' || b == kTextMark || b == kNumberMark))
          return false;
        ++j;
      }
      literals.push_back(s.substr(i, j - i + 1));
      mark(i, j + 1, kTextMark);
      i = j + 1;
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return false;
        if (s[j] == close) {
          if (j + 1 < n && s[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        if (s[j] == kTextMark || s[j] == kNumberMark) return false;
        ++j;
      }
      i = j + 1;
    } else if (c == '.' && i + 1 < n && std::isdigit(at(i + 1))) {
      const size_t j = NumberEnd(s, i);
      literals.push_back(s.substr(i, j - i));  // a fraction: never bound, part of the shape
      i = j;
    } else {
      ++i;
    }
  }
  key.append(s.data() + run, n - run);
  return true;
}

// What a shape's first translation leaves for the texts of the same shape: which literals are bound values
// (the others must be the same for the translation to hold), and where each value stands in the text.
struct Shape {
  std::shared_ptr<const Statement> first;
  std::vector<std::string> literals;  // of the text that made it, by source
  std::vector<int32_t> value;  // by source: the index of its value; -1: kept in the text
  std::vector<std::pair<size_t, size_t>> span;  // by value: its literal's place in first->text
};

// The shape of st, translated from a text with these literals; false when the values cannot be told apart
// from the rest of the translation (a literal copied, or not where it came from), which is then not kept.
bool MakeShape(const std::shared_ptr<const Statement>& st, const std::vector<std::string_view>& literals, Shape& out) {
  out.first = st;
  out.literals.assign(literals.begin(), literals.end());
  out.value.assign(literals.size(), -1);
  std::vector<int> uses(literals.size(), 0);
  for (const Token& x : st->tokens)
    if (x.source >= 0) {
      if (static_cast<size_t>(x.source) >= literals.size()) return false;
      ++uses[static_cast<size_t>(x.source)];
    }
  for (size_t v = 0; v < st->lifted.size(); ++v) {
    const Token& x = st->tokens[st->lifted[v]];
    if (x.source < 0 || uses[static_cast<size_t>(x.source)] != 1 || x.text != literals[static_cast<size_t>(x.source)])
      return false;
    out.value[static_cast<size_t>(x.source)] = static_cast<int32_t>(v);
  }
  if (!st->lifted.empty()) {
    std::vector<size_t> starts;
    if (Render(st->tokens, st->engine, &starts) != st->text) return false;
    for (size_t v = 0; v < st->lifted.size(); ++v) {
      const size_t tok = st->lifted[v];
      std::string one;
      RenderToken(st->tokens[tok], st->engine, one);
      if (st->text.compare(starts[tok], one.size(), one) != 0) return false;
      out.span.emplace_back(starts[tok], one.size());
    }
  }
  return true;
}

// The statement of shape for a text whose literals are these; null when a literal kept in the text differs.
std::shared_ptr<const Statement> FromShape(const Shape& shape, const std::vector<std::string_view>& literals) {
  if (literals.size() != shape.literals.size()) return nullptr;
  bool same = true;
  for (size_t i = 0; i < literals.size(); ++i) {
    if (literals[i] == shape.literals[i]) continue;
    if (shape.value[i] < 0) return nullptr;
    same = false;
  }
  if (same) return shape.first;
  const Statement& first = *shape.first;
  // The tokens, select list and tables are the first text's, shared: only the values and the text are new
  // (the copy's text is written again in the place it already has).
  auto out = std::make_shared<Statement>(first);
  std::string& text = out->text;
  text.clear();
  text.reserve(first.text.size() + 16);
  size_t pos = 0;
  Token x;
  for (size_t i = 0; i < literals.size(); ++i) {
    const int32_t v = shape.value[i];
    if (v < 0) continue;
    const Token& own = first.tokens[first.lifted[static_cast<size_t>(v)]];
    x.type = own.type;
    x.text.assign(literals[i]);
    if (literals[i] != shape.literals[i]) {
      if (x.type == Token::Num) {
        int32_t n = 0;
        SmallInteger(x.text, &n);
        out->values[static_cast<size_t>(v)] = com::Variant(n);
      } else {
        out->values[static_cast<size_t>(v)] = com::Variant(Unquote(x.text));
      }
    }
    auto [at, len] = shape.span[static_cast<size_t>(v)];
    text.append(first.text, pos, at - pos);
    RenderToken(x, first.engine, text);
    pos = at + len;
  }
  text.append(first.text, pos, std::string::npos);
  return out;
}

struct TranslationCache {
  struct Entry {
    std::string key;
    Shape shape;
  };
  std::list<Entry> recent;  // most recent first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> byKey;
};

}  // namespace

std::shared_ptr<const Statement> TranslateCached(std::string_view sql, Engine e) {
  if (sql.size() > kLongestCachedText) return std::make_shared<const Statement>(Translate(sql, e));
  thread_local TranslationCache cache;
  thread_local std::string exact, key;
  thread_local std::vector<std::string_view> literals;
  auto keep = [&](const std::string& k, Shape shape) {
    if (auto it = cache.byKey.find(k); it != cache.byKey.end()) {  // the same shape with other kept literals
      it->second->shape = std::move(shape);
      cache.recent.splice(cache.recent.begin(), cache.recent, it->second);
      return;
    }
    cache.recent.push_front(TranslationCache::Entry{k, std::move(shape)});
    cache.byKey.emplace(cache.recent.front().key, cache.recent.begin());
    if (cache.recent.size() > kCachedStatements) {
      cache.byKey.erase(cache.recent.back().key);
      cache.recent.pop_back();
    }
  };
  // One pass over the text makes its shape key, which answers it whether it comes again as it is or with
  // other values; the whole text is the key only when the shape cannot answer.
  key.clear();
  literals.clear();
  key += static_cast<char>('0' + static_cast<int>(e));
  key += '~';
  // With binding off every text is its own shape, so the text runs exactly as translated from it.
  const bool shaped = LiteralBinding() && ShapeKey(sql, key, literals);
  std::shared_ptr<const Statement> st;
  if (shaped)
    if (auto it = cache.byKey.find(key); it != cache.byKey.end())
      if ((st = FromShape(it->second->shape, literals))) {
        // Not kept by its text as well: texts of one shape with other values (the next purchase) would push
        // the shapes of other statements out, and the shape answers them nearly as fast.
        cache.recent.splice(cache.recent.begin(), cache.recent, it->second);
        return st;
      }
  // A text the shape cannot answer (one whose kept literals differ from the shape's, or one without a shape)
  // may have been translated as it is.
  exact.clear();
  exact += static_cast<char>('0' + static_cast<int>(e));
  exact += '=';
  exact += sql;
  if (auto it = cache.byKey.find(exact); it != cache.byKey.end()) {
    cache.recent.splice(cache.recent.begin(), cache.recent, it->second);
    return it->second->shape.first;
  }
  st = std::make_shared<const Statement>(Translate(sql, e));  // a refused text raises and is not kept
  Shape shape;
  if (shaped && MakeShape(st, literals, shape)) keep(key, std::move(shape));
  Shape own;
  own.first = st;
  keep(exact, std::move(own));
  return st;
}

void AddHiddenColumns(Statement& st, const std::vector<std::pair<std::string, std::string>>& columnAndAlias) {
  if (st.fromPos >= st.tokens.size() || st.tables.empty()) return;
  const TableRef& tr = st.tables.front();
  Tokens add;
  for (auto& [col, alias] : columnAndAlias) {
    add.push_back(MakeOp(","));
    add.push_back(tr.qualifier);
    add.push_back(MakeOp("."));
    add.push_back(MakeIdent(col));
    add.push_back(MakeWord("AS"));
    add.push_back(MakeIdent(alias));
  }
  // The select list holds no lifted literal and a token's spacing depends on the token before it alone, so
  // the columns rendered go into the text and the bound text as they are, in front of the space before FROM,
  // and the values stay: the statement is neither rendered nor lifted again (a write-back recordset opens
  // with its key this way on every call).
  const size_t from = st.fromPos;
  const bool selectListBare = std::none_of(st.lifted.begin(), st.lifted.end(), [&](size_t k) { return k < from; });
  const Tokens& before = st.tokens;
  const size_t at =
      selectListBare ? Render(std::vector<Token>(before.begin(), before.begin() + static_cast<long>(from)), st.engine,
                              nullptr)
                           .size()
                     : 0;
  const auto fromAt = [&](const std::string& text) {
    return at > 0 && text.size() > at + 4 && text[at] == ' ' && com::SameTextIgnoringCase(text.substr(at + 1, 4), "FROM");
  };
  const bool inPlace = selectListBare && fromAt(st.text) && (st.bound.empty() || fromAt(st.bound));
  Tokens& t = st.tokens.Edit();
  PutValues(st, t);
  t.insert(t.begin() + static_cast<long>(from), add.begin(), add.end());
  st.fromPos += add.size();
  if (!inPlace) {
    st.text = Render(t, st.engine, nullptr);
    LiftLiterals(st);
    return;
  }
  const std::string columns = Render(add, st.engine, nullptr);
  st.text.insert(at, columns);
  if (!st.bound.empty()) st.bound.insert(at, columns);
  for (size_t& k : st.lifted)
    if (k >= from) k += add.size();
}

namespace {

// More values than this, and the text is a value list that rarely comes again in the same shape.
constexpr size_t kMostLiftedValues = 100;

bool LiftsAfterOp(const Token& p) {
  static const std::set<std::string, std::less<>> ops = {"=", "<>", "!=", "<", ">", "<=", ">=", "(",
                                                         ",", "+",  "-",  "*", "/", "||"};
  return ops.count(p.text) > 0;
}

bool LiftsAfterWord(const Token& p) {
  static const std::set<std::string, std::less<>> words = {"WHERE", "AND",  "OR",   "NOT", "BETWEEN", "LIKE", "IS",
                                                           "THEN",  "ELSE", "WHEN", "ON",  "HAVING",  "SELECT"};
  return words.count(p.up) > 0;
}

// The length or precision of a type: part of the statement's shape.
bool IsTypeName(const Token& w) {
  static const std::set<std::string, std::less<>> types = {"VARCHAR", "NVARCHAR",  "CHAR",    "NCHAR", "CHARACTER",
                                                           "VARYING", "NUMERIC",   "DECIMAL", "DEC",   "FLOAT",
                                                           "REAL",    "DOUBLE",    "BINARY",  "VARBINARY", "BIT",
                                                           "INT",     "INTEGER",   "TIME",    "TIMESTAMP", "IDENTITY"};
  return w.type == Token::Word && types.count(w.up) > 0;
}

// A function whose arguments the server types as it types a literal's (text, or the other arguments' type).
bool TypesItsArguments(const Token& f) {
  static const std::set<std::string, std::less<>> functions = {
      "COALESCE", "NULLIF", "UPPER", "LOWER", "TRIM",  "LTRIM",   "RTRIM", "LENGTH", "SUBSTR", "SUBSTRING",
      "ABS",      "ROUND",  "FLOOR", "CEIL",  "CEILING", "REPLACE", "CAST", "SUM",    "AVG",    "MIN",    "MAX"};
  return f.type == Token::Word && functions.count(f.up) > 0;
}

}  // namespace

// SQLite gives a literal and a bound value the same treatment (no affinity, the same storage class), so an
// integer that fits 32 bits and a text literal can be bound in their place. Left in the text: every literal of
// the outermost select list (it names and types its column), those of ORDER BY and GROUP BY (positions),
// LIMIT and OFFSET, a type's length, a literal after AS (an alias), numbers with a fraction or an exponent
// (the engine's own reading of the digits is the value) and so the dates, and anything in a place not known
// to take an expression. Schema statements keep their text.
// PostgreSQL binds the same literals, an integer as int4 (the type of the literal) and a text untyped, so the
// server infers its type from where it stands, as for the literal. Kept there as well: every literal of any
// select list (a subquery's list included: an untyped value there would be resolved as text before the
// statement around it is read, and an expression there must match its GROUP BY as written) and those of
// HAVING (the same matching).
void LiftLiterals(Statement& st) {
  st.bound.clear();
  st.values.clear();
  st.lifted.clear();
  using T = Statement::Type;
  if (!(st.type == T::Select || st.type == T::Insert || st.type == T::Update || st.type == T::Delete)) return;
  const bool pg = st.engine == Engine::PostgreSQL;
  const Tokens& t = st.tokens;
  const size_t selectListEnd =
      st.type == T::Select ? (st.fromPos < t.size() ? st.fromPos : t.size()) : 0;
  std::vector<size_t> open;  // the "(" around the token
  std::vector<int> lists;  // PostgreSQL: the depths of the select lists around the token
  std::vector<size_t> lifted;
  std::vector<com::Variant> values;
  int depth = 0, shapeDepth = -1;  // inside ORDER BY, GROUP BY, LIMIT or OFFSET of the query at shapeDepth
  for (size_t k = 0; k < t.size(); ++k) {
    const Token& x = t[k];
    if (x.IsOp("(")) {
      open.push_back(k);
      ++depth;
      continue;
    }
    if (x.IsOp(")")) {
      if (!open.empty()) open.pop_back();
      --depth;
      if (shapeDepth > depth) shapeDepth = -1;
      while (!lists.empty() && lists.back() > depth) lists.pop_back();
      continue;
    }
    if (x.type == Token::Word) {
      if (pg && x.Is("SELECT")) lists.push_back(depth);
      else if (!lists.empty() && lists.back() == depth && IsClauseWord(x)) lists.pop_back();
      if (((x.Is("ORDER") || x.Is("GROUP")) && k + 1 < t.size() && t[k + 1].Is("BY")) || x.Is("LIMIT") ||
          x.Is("OFFSET") || (pg && x.Is("HAVING")))
        shapeDepth = depth;
      else if (shapeDepth == depth && ((!pg && x.Is("HAVING")) || x.Is("UNION") || x.Is("EXCEPT") || x.Is("INTERSECT")))
        shapeDepth = -1;
      continue;
    }
    if ((x.type != Token::Num && x.type != Token::Str) || k == 0 || k < selectListEnd || shapeDepth >= 0 ||
        !lists.empty())
      continue;
    const Token& p = t[k - 1];
    if (!(p.type == Token::Op ? LiftsAfterOp(p) : p.type == Token::Word && LiftsAfterWord(p))) continue;
    if (k + 1 < t.size() && (t[k + 1].IsOp(".") || t[k + 1].IsOp("(") || t[k + 1].IsOp("::"))) continue;
    if ((p.IsOp("(") || p.IsOp(",")) && !open.empty() && open.back() > 0 && IsTypeName(t[open.back() - 1])) continue;
    // PostgreSQL: an untyped value that nothing gives a type is refused where the literal is not ("x IS NULL",
    // an argument of COUNT or of a function of any type).
    if (pg && ((k + 1 < t.size() && t[k + 1].Is("IS")) ||
               (!open.empty() && open.back() > 0 && IsName(t[open.back() - 1]) && !TypesItsArguments(t[open.back() - 1]))))
      continue;
    if (x.type == Token::Num) {
      int32_t n = 0;
      if (!SmallInteger(x.text, &n)) continue;
      values.emplace_back(n);
    } else {
      values.emplace_back(Unquote(x.text));
    }
    lifted.push_back(k);
    if (values.size() > kMostLiftedValues) return;
  }
  if (lifted.empty()) return;
  Tokens shape = t;
  for (size_t i = 0; i < lifted.size(); ++i) shape[lifted[i]] = MakeOp((pg ? "$" : "?") + std::to_string(i + 1));
  st.bound = Render(shape, st.engine, nullptr);
  st.values = std::move(values);
  st.lifted = std::move(lifted);
}

}  // namespace ado::detail

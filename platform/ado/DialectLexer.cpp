// The tokenizer of the translation and the helpers that read its tokens.
#include "DialectDetail.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail {

[[noreturn]] void Refuse(Engine e, const std::string& msg) { com::Raise(errors::CommandError, EngineSource(e), msg); }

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

namespace {

// Where the text literal that opens at i closes (its closing quote).
size_t LiteralClose(std::string_view s, size_t i, Engine e) {
  const size_t n = s.size();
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
  return j;
}

// Where the quoted name that opens at i ("name" or [name]) closes; name gets the name.
size_t NameClose(std::string_view s, size_t i, Engine e, std::string& name) {
  const size_t n = s.size();
  const char close = s[i] == '"' ? '"' : ']';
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
  return j;
}

}  // namespace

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
      const size_t j = LiteralClose(s, i, e);
      Token t;
      t.type = Token::Str;
      t.text = std::string(s.substr(i, j - i + 1));
      t.source = literals++;
      push(std::move(t));
      i = j + 1;
    } else if (c == '"' || c == '[') {
      std::string name;
      const size_t j = NameClose(s, i, e, name);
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

namespace {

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

// Words after which an expression is not complete.
bool IsOperatorWord(const Token& t) {
  static const std::set<std::string> k = {"AND",  "OR",     "NOT",    "IS",      "IN", "BETWEEN", "LIKE",
                                          "THEN", "ELSE",   "WHEN",   "CASE",    "ON", "AS",      "DISTINCT",
                                          "ALL",  "SELECT", "ESCAPE", "COLLATE", "BY", "INTERVAL"};
  return t.type == Token::Word && k.count(t.up) > 0;
}

}  // namespace

bool IsName(const Token& t) { return t.type == Token::Ident || (t.type == Token::Word && !IsKeyword(t)); }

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

}  // namespace ado::detail

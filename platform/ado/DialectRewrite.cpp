// The passes that rewrite a statement's tokens for an engine.
#include "DialectDetail.h"

#include <algorithm>
#include <set>

#include "SqlDate.h"
#include "com/Error.h"

namespace ado::detail {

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

namespace {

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

}  // namespace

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

namespace {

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

// The aggregate, or the date arithmetic, of the select item t[a, b), and the column under it.
void ExpressionColumn(const Tokens& t, size_t a, size_t b, Engine e, SelectItem& item) {
  // Aggregates and date arithmetic keep their type on both engines.
  size_t x = a, y = b;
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
}

}  // namespace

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
          ExpressionColumn(t, a, exprEnd, e, item);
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

}  // namespace ado::detail

// Which literals of a statement go as bound values.
#include "DialectDetail.h"

#include <charconv>
#include <climits>
#include <set>

namespace ado::detail {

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

NumberBinding HowNumberBinds(std::string_view d, Engine e) {
  if (SmallInteger(d, nullptr)) return NumberBinding::Integer;
  if (e != Engine::PostgreSQL || d.empty() || NumberEnd(d, 0) != d.size()) return NumberBinding::Kept;
  const bool digit = IsAsciiDigit(static_cast<unsigned char>(d[0])) ||
                     (d.size() > 1 && d[0] == '.' && IsAsciiDigit(static_cast<unsigned char>(d[1])));
  return digit && d.find_first_of(".eE") != std::string_view::npos ? NumberBinding::Fraction : NumberBinding::Kept;
}

com::Variant LiftedNumber(std::string_view d) {
  int32_t n = 0;
  if (SmallInteger(d, &n)) return com::Variant(n);
  return com::Variant(std::string(d));
}

// SQLite gives a literal and a bound value the same treatment (no affinity, the same storage class), so an
// integer that fits 32 bits and a text literal can be bound in their place. Left in the text: every literal of
// the outermost select list (it names and types its column), those of ORDER BY and GROUP BY (positions),
// LIMIT and OFFSET, a type's length, a literal after AS (an alias), numbers with a fraction or an exponent
// (the engine's own reading of the digits is the value) and so the dates, and anything in a place not known
// to take an expression. Schema statements keep their text.
// PostgreSQL binds the same literals, an integer as int4 (the type of the literal), a number with a fraction or
// an exponent as its digits cast to numeric (the type of the literal: the server reads the same digits, so the
// value is the same) and a text untyped, so the server infers its type from where it stands, as for the literal. Kept there as well: every literal of any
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
      const NumberBinding how = x.date ? NumberBinding::Kept : HowNumberBinds(x.text, st.engine);
      if (how == NumberBinding::Kept) continue;
      values.push_back(LiftedNumber(x.text));
    } else {
      values.emplace_back(Unquote(x.text));
    }
    lifted.push_back(k);
    if (values.size() > kMostLiftedValues) return;
  }
  if (lifted.empty()) return;
  Tokens shape = t;
  for (size_t i = 0; i < lifted.size(); ++i) {
    std::string mark = (pg ? "$" : "?") + std::to_string(i + 1);
    if (t[lifted[i]].type == Token::Num && values[i].IsString()) mark += "::numeric";  // as the literal is typed
    shape[lifted[i]] = MakeOp(std::move(mark));
  }
  st.bound = Render(shape, st.engine, nullptr);
  st.values = std::move(values);
  st.lifted = std::move(lifted);
}

}  // namespace ado::detail

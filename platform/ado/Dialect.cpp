#include "Dialect.h"

#include "DialectDetail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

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
  std::string r;
  r.reserve(name.size() + 2);
  r += '"';
  for (size_t i = 0;;) {
    const size_t q = name.find('"', i);
    if (q == std::string_view::npos) {
      r.append(name, i);
      break;
    }
    r.append(name, i, q + 1 - i);
    r += '"';  // doubled
    i = q + 1;
  }
  r += '"';
  return r;
}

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
      // A number and a "." beside it keep their space: written together they would read as one number.
      const bool dot = (x.IsOp(".") && p.type != Token::Num) || (p.IsOp(".") && x.type != Token::Num);
      bool tight = x.IsOp(",") || x.IsOp(")") || p.IsOp("(") || dot || x.IsOp("::") || p.IsOp("::");
      if (!tight) r += ' ';
    }
    if (starts) (*starts)[k] = r.size();
    RenderToken(x, engine, r);
  }
  return r;
}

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
    const com::Variant& value = st.values[v];
    x.text = x.type == Token::Num && value.IsString() ? value.Str() : LiteralToken(value).text;  // a fraction's digits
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

// What a number literal's digits are worth: a Long when it fits, else a Double.
com::Variant NumberValue(std::string_view digits) {
  if (int32_t n = 0; SmallInteger(digits, &n)) return com::Variant(n);
  double d = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec == std::errc::result_out_of_range)
    d = digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos ? 0 : HUGE_VAL;
  return com::Variant(d);
}

}  // namespace

com::Variant TargetValue(const Statement& st, const ValueTarget& target) {
  const Token& x = st.tokens[target.token];
  com::Variant v;
  auto lifted = std::lower_bound(st.lifted.begin(), st.lifted.end(), target.token);
  const bool isLifted = lifted != st.lifted.end() && *lifted == target.token;
  if (isLifted) v = st.values[static_cast<size_t>(lifted - st.lifted.begin())];
  if (x.type == Token::Str) {
    if (!isLifted) v = com::Variant(Unquote(x.text));
  } else if (!isLifted || v.IsString()) {  // a bound fraction is its digits
    const std::string_view digits = isLifted ? std::string_view(v.Str()) : std::string_view(x.text);
    v = NumberValue(digits);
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

namespace {

// The text has FROM where the columns go in, after the space at.
bool FromAt(const std::string& text, size_t at) {
  return at > 0 && text.size() > at + 4 && text[at] == ' ' && com::SameTextIgnoringCase(text.substr(at + 1, 4), "FROM");
}

bool SelectListBare(const Statement& st) {
  return std::none_of(st.lifted.begin(), st.lifted.end(), [&](size_t k) { return k < st.fromPos; });
}

void InsertInPlace(Statement& st, size_t from, size_t at, const std::string& columns, size_t added) {
  st.text.insert(at, columns);
  if (!st.bound.empty()) st.bound.insert(at, columns);
  st.fromPos += added;
  for (size_t& k : st.lifted)
    if (k >= from) k += added;
}

}  // namespace

void AddHiddenColumns(Statement& st, const std::vector<std::pair<std::string, std::string>>& columnAndAlias,
                      HiddenColumnsPlace* place) {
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
  const bool selectListBare = SelectListBare(st);
  const Tokens& before = st.tokens;
  const size_t at =
      selectListBare ? Render(std::vector<Token>(before.begin(), before.begin() + static_cast<long>(from)), st.engine,
                              nullptr)
                           .size()
                     : 0;
  const bool inPlace = selectListBare && FromAt(st.text, at) && (st.bound.empty() || FromAt(st.bound, at));
  Tokens& t = st.tokens.Edit();
  PutValues(st, t);
  t.insert(t.begin() + static_cast<long>(from), add.begin(), add.end());
  if (!inPlace) {
    st.fromPos += add.size();
    st.text = Render(t, st.engine, nullptr);
    LiftLiterals(st);
    return;
  }
  const std::string columns = Render(add, st.engine, nullptr);
  InsertInPlace(st, from, at, columns, add.size());
  if (place) *place = HiddenColumnsPlace{true, at, columns, add.size(), st.tokens};
}

// The tokens are the place's, with the literals of the text they were first made for: a lifted token's value
// in values is this statement's, as for any statement of a known shape.
bool AddHiddenColumnsAgain(Statement& st, const HiddenColumnsPlace& place) {
  if (!place.inPlace || st.fromPos >= st.tokens.size() || !SelectListBare(st) || !FromAt(st.text, place.at) ||
      (!st.bound.empty() && !FromAt(st.bound, place.at)))
    return false;
  const size_t from = st.fromPos;
  st.tokens = place.tokens;
  InsertInPlace(st, from, place.at, place.columns, place.added);
  return true;
}

}  // namespace ado::detail

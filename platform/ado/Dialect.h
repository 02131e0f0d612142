#pragma once
// The one place where the SQL text of the components becomes the text an engine runs. It works on tokens,
// so quoted literals and quoted names are never changed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ConnectionString.h"
#include "com/Variant.h"

namespace ado::detail {

// What a column holds, whatever the engine stores.
enum class Kind { Unknown, Long, Double, String, Date, Boolean };
// The kind of a declared column type ("INTEGER", "VARCHAR(50)", "DATETIME", "FLOAT", ...).
Kind KindOfDeclaredType(std::string_view declared);

struct Token {
  enum Type : unsigned char { Word, Ident, Str, Num, Op };
  Type type = Op;
  std::string text;  // Word/Num/Op as written; Ident: the name; Str: the literal with its quotes
  std::string up;  // Word: upper case
  bool bracketed = false;  // Ident written as [name]
  int32_t source = -1;  // Str/Num: which literal of the caller's text it is (0-based, in order); -1: made here
  bool date = false;  // a date literal: SQLite's Julian day number, the text after PostgreSQL's TIMESTAMP
  // By view, so that a literal's length is known where it is written and most tokens differ by length alone.
  bool Is(std::string_view kw) const { return type == Word && std::string_view(up) == kw; }
  bool IsOp(std::string_view o) const { return type == Op && std::string_view(text) == o; }
};

enum class Aggregate { None, Count, Sum, Avg, Min, Max };

// One item of the outermost select list.
struct SelectItem {
  std::string name;  // the result column's name: alias, column, or the expression's text
  bool star = false;  // "*" or "T.*"
  std::string qualifier;  // of a star, a column reference or the argument of MIN/MAX
  std::string column;  // a plain column reference, or the column under MIN/MAX or date arithmetic
  Aggregate aggregate = Aggregate::None;
  bool dateArithmetic = false;  // column +/- a number
};

// A literal that an INSERT ... VALUES or an UPDATE ... SET writes into a column: the table and the column as
// written, the literal's token and whether a minus sign stands before it.
struct ValueTarget {
  std::string table, column;
  size_t token = 0;
  bool negative = false;
};

struct TableRef {
  std::string name;
  std::string alias;
  Token qualifier;  // the alias, else the name, as written (so that it folds as the caller's text does)
};

// A part of a translation that the statements of one shape hold together: read as a vector, changed through
// Edit(), which copies it first while another statement holds it. A statement of a known shape is then made
// without copying its tokens, select list and tables.
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(std::vector<T> v) : p_(std::make_shared<std::vector<T>>(std::move(v))) {}
  const std::vector<T>& get() const { return p_ ? *p_ : Empty(); }
  operator const std::vector<T>&() const { return get(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const T& front() const { return get().front(); }
  const T& back() const { return get().back(); }
  const T& operator[](size_t i) const { return get()[i]; }
  // Holding the vector keeps it unchanged: an Edit() elsewhere then copies it.
  std::shared_ptr<const std::vector<T>> Hold() const { return p_; }
  std::vector<T>& Edit() {
    if (!p_) p_ = std::make_shared<std::vector<T>>();
    else if (p_.use_count() > 1) p_ = std::make_shared<std::vector<T>>(*p_);
    return *p_;
  }

 private:
  static const std::vector<T>& Empty() {
    static const std::vector<T> none;
    return none;
  }
  std::shared_ptr<std::vector<T>> p_;  // never changed while shared
};

struct Statement {
  enum class Type { Select, Insert, Update, Delete, Ddl, NoOp, Other };
  Type type = Type::Other;
  Engine engine = Engine::SQLite;
  // The literal of a lifted token may be another text's of the same shape: its value in values is this
  // statement's (Sql() renders it, AddHiddenColumns puts it back first).
  Shared<Token> tokens;
  Shared<SelectItem> items;  // outermost SELECT
  Shared<TableRef> tables;  // outermost FROM
  size_t fromPos = static_cast<size_t>(-1);  // token index of the outermost FROM
  bool singleTable = false;  // rows map one to one onto the rows of tables[0]
  // A SELECT that can neither write nor lock rows: no locking clause, no INTO, no call of a function other than
  // the engines' own reading ones (a function of the database may write).
  bool readsOnly = false;
  // Touches rows of tables and nothing of the session (no setting, no temporary object): a SELECT without
  // INTO, an INSERT, UPDATE or DELETE, calling no function but the engines' own reading ones.
  bool plain = false;
  std::string text;  // the text to run: Sql() as Translate and AddHiddenColumns left the tokens
  // SQLite: text with the literal values that behave exactly as bound values in their place (?1, ?2 ...), and
  // those values, so that one prepared statement serves every call of the same shape. Empty: none lifted.
  // PostgreSQL: the same with $1, $2 ...; integers go as int4 values, numbers with a fraction or an exponent
  // as their digits in a text cast to numeric ($1::numeric), texts untyped, as the literals would.
  std::string bound;
  std::vector<com::Variant> values;
  std::vector<size_t> lifted;  // the token of each value
  Shared<ValueTarget> targets;  // INSERT and UPDATE: the literals written into columns
  std::string Sql() const;  // renders the tokens, the lifted ones with their values
};

// The value of a target's literal: a Long, a Double, a Date or a String (its bound value when it is bound).
com::Variant TargetValue(const Statement& st, const ValueTarget& target);
// st with the literals of the given targets replaced by literals of the values (a Long, a Double, a Date or a
// String), bound again.
Statement WithTargetValues(const Statement& st, std::vector<std::pair<const ValueTarget*, com::Variant>> values);

// Fills bound and values from the tokens (LiftLiterals in DialectLiterals.cpp says which literals move).
void LiftLiterals(Statement& st);

// Translates one statement for an engine. Malformed or refused text is raised as a command error with the
// engine's source.
Statement Translate(std::string_view sql, Engine engine);
// The same, translated once per shape: each thread keeps the most recent short texts, keyed on the text with
// its literals taken out, so that the text with other values in the places that are bound is not translated
// again (with LiteralBinding() off: keyed on the whole text).
std::shared_ptr<const Statement> TranslateCached(std::string_view sql, Engine engine);

// Where AddHiddenColumns put its columns into the text, for a statement of the same tokens (another text of the
// same shape) to take them again without rendering.
struct HiddenColumnsPlace {
  bool inPlace = false;
  size_t at = 0;  // in the text and the bound text: the space in front of FROM
  std::string columns;  // as rendered
  size_t added = 0;  // tokens
  Shared<Token> tokens;  // with the columns
};
// Adds columns to the outermost select list of a single-table SELECT, each as "<qualifier>.<column> AS <alias>".
// place, when given, is set when the columns went into the text in place.
void AddHiddenColumns(Statement& st, const std::vector<std::pair<std::string, std::string>>& columnAndAlias,
                      HiddenColumnsPlace* place = nullptr);
// The same columns added to st, whose tokens are those place was made from; false (st unchanged) when they
// cannot go in the same place.
bool AddHiddenColumnsAgain(Statement& st, const HiddenColumnsPlace& place);

// Quotes a name for an engine's SQL text.
std::string QuoteName(std::string_view name);

}  // namespace ado::detail

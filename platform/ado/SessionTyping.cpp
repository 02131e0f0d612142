#include "SessionTyping.h"

#include "ColumnValue.h"
#include "MruCache.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

bool SameName(const std::string& a, const std::string& b) { return com::SameTextIgnoringCase(a, b); }

Kind ResolveColumn(Session& s, const Statement& st, const SelectItem& item) {
  if (item.column.empty()) return Kind::Unknown;
  for (auto& t : st.tables) {
    if (!item.qualifier.empty() && !SameName(item.qualifier, t.alias.empty() ? t.name : t.alias) &&
        !SameName(item.qualifier, t.name))
      continue;
    const TableInfo& info = s.Table(t.name);
    if (const TableColumn* c = info.Find(item.column)) return c->kind;
  }
  return Kind::Unknown;
}

// How many result columns a star item stands for; -1 when not known.
int StarWidth(Session& s, const Statement& st, const SelectItem& item) {
  int n = 0;
  for (auto& t : st.tables) {
    if (!item.qualifier.empty() && !SameName(item.qualifier, t.alias.empty() ? t.name : t.alias) &&
        !SameName(item.qualifier, t.name))
      continue;
    const TableInfo& info = s.Table(t.name);
    if (!info.exists) return -1;
    n += static_cast<int>(info.columns.size());
  }
  return n;
}

}  // namespace

bool HasHints(const Statement& st) {
  if (st.type != Statement::Type::Select) return false;
  for (auto& it : st.items)
    if (it.aggregate != Aggregate::None || it.dateArithmetic) return true;
  return false;
}

void ApplyHints(Session& s, const Statement& st, std::vector<ColumnMeta>& cols) {
  if (!HasHints(st)) return;
  size_t col = 0;
  for (const SelectItem& it : st.items) {
    if (it.star) {
      int w = StarWidth(s, st, it);
      if (w < 0) return;  // positions of the later items are not known
      col += static_cast<size_t>(w);
      continue;
    }
    if (col >= cols.size()) return;
    switch (it.aggregate) {
      case Aggregate::Count: cols[col].kind = Kind::Long; break;
      case Aggregate::Sum:
      case Aggregate::Avg: cols[col].kind = Kind::Double; break;
      case Aggregate::Min:
      case Aggregate::Max:
        if (cols[col].kind == Kind::Unknown) cols[col].kind = ResolveColumn(s, st, it);
        break;
      case Aggregate::None:
        if (it.dateArithmetic && ResolveColumn(s, st, it) == Kind::Date) cols[col].kind = Kind::Date;
        else if (!it.dateArithmetic && !it.column.empty() && cols[col].kind == Kind::Unknown)
          cols[col].kind = ResolveColumn(s, st, it);
        break;
    }
    ++col;
  }
}

// Whether a literal must be written anew for its column to store value (what the platform's conversion made
// of it) as the other engine does: when its type changed, but for a whole number, which both engines store
// alike in a number column and as the same text in a text column.
namespace {

bool Rewrite(const com::Variant& literal, const com::Variant& value) {
  if (value.Type() == literal.Type()) return false;
  return !(literal.Type() == com::VT::Long && (value.Type() == com::VT::Double || value.IsString()));
}

// The column of each target of a statement, in the descriptions of the session's tables (null: the table has
// no such column), as far as the first target whose table does not exist.
struct TargetColumns {
  std::shared_ptr<const std::vector<ValueTarget>> targets;  // held, so that its address is not another's
  uint64_t session = 0;
  uint64_t generation = 0;
  std::vector<std::pair<const TableInfo*, const TableColumn*>> columns;
  size_t missingAt = static_cast<size_t>(-1);
};
constexpr size_t kKeptTargetColumns = 32;

void FindTargetColumns(Session& s, const Statement& st, TargetColumns& out) {
  const TableInfo* info = nullptr;
  for (const ValueTarget& target : st.targets) {
    if (!info || !SameName(info->name, target.table)) info = &s.Table(target.table);
    if (!info->exists) {
      out.missingAt = out.columns.size();
      return;
    }
    out.columns.emplace_back(info, info->Find(target.column));
  }
}

// The targets' columns of a statement: those of the statements of its shape (which share their targets) are
// found once per session until a schema change; the session keeps the descriptions they point into until then.
const TargetColumns& TargetColumnsOf(Session& s, const Statement& st, TargetColumns& own) {
  thread_local MruCache<TargetColumns> kept(kKeptTargetColumns);
  own.targets = st.targets.Hold();
  own.session = s.Serial();
  own.generation = SchemaGeneration();
  const void* at = own.targets.get();
  std::string key(reinterpret_cast<const char*>(&own.session), sizeof own.session);
  key.append(reinterpret_cast<const char*>(&at), sizeof at);
  if (const TargetColumns* k = kept.Find(key))
    if (k->targets == own.targets && k->generation == own.generation) return *k;
  FindTargetColumns(s, st, own);
  // A table that does not exist yet is asked for again next time.
  if (own.missingAt != static_cast<size_t>(-1)) return own;
  return kept.Put(std::move(key), std::move(own));
}

}  // namespace

const Statement& StoredLiterals(Session& s, const Statement& st, std::optional<Statement>& out) {
  std::vector<std::pair<const ValueTarget*, com::Variant>> changed;
  TargetColumns own;
  const TargetColumns& where = TargetColumnsOf(s, st, own);
  for (size_t i = 0; i < st.targets.size(); ++i) {
    if (i == where.missingAt) return st;
    const auto [info, c] = where.columns[i];
    if (!c) continue;
    const ValueTarget& target = st.targets[i];
    com::Variant literal = TargetValue(st, target);
    com::Variant value = StoredValue(literal, RuleOf(*c), info->name, c->name, s.Source());
    if (Rewrite(literal, value)) changed.emplace_back(&target, std::move(value));
  }
  if (changed.empty()) return st;
  out.emplace(WithTargetValues(st, std::move(changed)));
  return *out;
}

bool InsertTarget(const Statement& st, std::string& table, std::vector<std::string>& columns, bool& every) {
  const auto& t = st.tokens;
  size_t i = t.size() > 1 && t[0].Is("INSERT") ? (t[1].Is("INTO") ? 2 : 1) : t.size();
  auto name = [](const Token& k) {
    return k.type == Token::Ident ? QuoteName(k.text) : k.type == Token::Word ? k.text : std::string();
  };
  if (i >= t.size() || (table = name(t[i])).empty()) return false;
  for (; i + 2 < t.size() && t[i + 1].IsOp("."); i += 2) table += "." + name(t[i + 2]);
  ++i;
  every = false;
  if (i < t.size() && t[i].IsOp("(")) {
    for (++i; i < t.size() && !t[i].IsOp(")"); ++i)
      if (t[i].type == Token::Word || t[i].type == Token::Ident) columns.push_back(t[i].text);
    return true;
  }
  every = i < t.size() && (t[i].Is("VALUES") || t[i].Is("SELECT"));
  return every;
}

std::vector<std::string> GeneratedInsertColumns(const std::string& insert) {
  std::vector<std::string> out;
  size_t i = insert.find('"');
  auto quoted = [&](std::string* into) {
    if (i >= insert.size() || insert[i] != '"') return false;
    for (++i; i < insert.size(); ++i) {
      if (insert[i] == '"') {
        if (i + 1 < insert.size() && insert[i + 1] == '"') ++i;
        else return ++i, true;
      }
      if (into) *into += insert[i];
    }
    return false;
  };
  if (!quoted(nullptr) || insert.compare(i, 2, " (") != 0) return out;
  for (i += 2;;) {
    std::string column;
    if (!quoted(&column)) return {};
    out.push_back(std::move(column));
    if (insert.compare(i, 2, ", ") != 0) break;
    i += 2;
  }
  return out;
}

}  // namespace ado::detail

#pragma once
// What a session reads of a caller's statement: the kinds of its result columns, the values its literals store,
// and what an insert names.
#include <optional>
#include <string>
#include <vector>

#include "Session.h"

namespace ado::detail {

// Aggregates and date arithmetic come back with the same type on both engines.
void ApplyHints(Session& s, const Statement& st, std::vector<ColumnMeta>& cols);
// Whether ApplyHints may change anything for st.
bool HasHints(const Statement& st);
// The statement whose literals are what their columns store (ColumnValue.h): st itself, or its rewritten copy
// kept in out. A table or column the session does not know is left to the engine, which refuses the statement.
const Statement& StoredLiterals(Session& s, const Statement& st, std::optional<Statement>& out);
// The table an INSERT writes (as its text names it) and the columns it names; every: it names none and gives
// each column a value in order.
bool InsertTarget(const Statement& st, std::string& table, std::vector<std::string>& columns, bool& every);
// The columns the layer's own insert names: INSERT INTO "T" ("A", "B") VALUES (...), or DEFAULT VALUES.
std::vector<std::string> GeneratedInsertColumns(const std::string& insert);

}  // namespace ado::detail

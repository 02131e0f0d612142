/*
 * Each call opens its own connection to the common database and runs one read-only, forward-only
 * query. ReadRows copies every row's fields by index into a vector and closes the recordset and
 * then the connection. ReadOne is built on ReadRows and keeps only the first row of the result.
 */
#include "ReadRows.h"

#include "CommonDatabase.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"

namespace suite {

using com::Variant;

Rows ReadRows(const char* source, const std::string& what, const std::string& sql) {
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(source, what)));
  auto rs = ado::Recordset::New();
  rs->Open(Variant(sql), Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  Rows rows;
  // The field count is read once, before the loop, and every row is given that many values.
  const int32_t n = rs->FieldCount();
  for (; !rs->EOF_(); rs->MoveNext()) {
    std::vector<Variant> row;
    for (int32_t i = 0; i < n; ++i) row.push_back(rs->FieldValue(i));
    rows.push_back(std::move(row));
  }
  rs->Close();
  cn->Close();
  return rows;
}

std::vector<Variant> ReadOne(const char* source, const std::string& what, const std::string& sql,
                             const std::string& thing, const std::string& key) {
  Rows rows = ReadRows(source, what, sql);
  // An empty result raises InvalidCall. When the query returns several rows, the extra rows are
  // dropped without an error.
  if (rows.empty()) com::Raise(com::err::InvalidCall, source, thing + " \"" + key + "\" is not known");
  return rows.front();
}

}  // namespace suite

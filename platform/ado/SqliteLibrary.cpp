#include "SqliteLibrary.h"

#include <string>

#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail {

namespace {

// The soname of SQLite 3, the ABI the layer is built against.
constexpr const char* kLibsqlite = "libsqlite3.so.0";

}  // namespace

const SqliteLibrary& Sqlite() {
  static const auto loaded = com::LoadClientLibrary<SqliteLibrary>(
      {kLibsqlite}, [](com::ClientLibrary& lib, SqliteLibrary& api) { ZEQO_SQLITE_FUNCTIONS(ZEQO_LIBRARY_BIND) });
  if (!loaded.error.empty())
    com::Raise(errors::Unspecified, kSourceSQLite, "The SQLite library cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace ado::detail

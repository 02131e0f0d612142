#pragma once
// libsqlite3, loaded when the first SQLite session opens: a process that opens no SQLite database (a formatter
// call, a PostgreSQL installation) never maps it. The header stays for the types and constants.
#include <sqlite3.h>

#include "com/ClientLibrary.h"

namespace ado::detail {

#define ZEQO_SQLITE_FUNCTIONS(X)                                                                                \
  X(sqlite3_bind_double) X(sqlite3_bind_int64) X(sqlite3_bind_null) X(sqlite3_bind_text) X(sqlite3_busy_handler) \
  X(sqlite3_changes) X(sqlite3_clear_bindings) X(sqlite3_close_v2) X(sqlite3_column_bytes)                      \
  X(sqlite3_column_count) X(sqlite3_column_decltype) X(sqlite3_column_double) X(sqlite3_column_int)             \
  X(sqlite3_column_int64) X(sqlite3_column_name) X(sqlite3_column_origin_name) X(sqlite3_column_table_name)     \
  X(sqlite3_column_text) X(sqlite3_column_type) X(sqlite3_errmsg) X(sqlite3_exec) X(sqlite3_finalize)           \
  X(sqlite3_free) X(sqlite3_get_autocommit) X(sqlite3_last_insert_rowid) X(sqlite3_open_v2)                     \
  X(sqlite3_prepare_v2) X(sqlite3_prepare_v3) X(sqlite3_progress_handler) X(sqlite3_reset) X(sqlite3_step)      \
  X(sqlite3_stmt_readonly) X(sqlite3_stmt_status) X(sqlite3_vfs_find) X(sqlite3_vfs_register)

struct SqliteLibrary {
  ZEQO_SQLITE_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
};

// The entry points; raises 0x80004005 with the SQLite provider's source when libsqlite3 cannot be loaded.
const SqliteLibrary& Sqlite();

}  // namespace ado::detail

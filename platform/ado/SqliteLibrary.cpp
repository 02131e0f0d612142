#include "SqliteLibrary.h"

#include <string>

#include "ado/Ado.h"
#include "com/Error.h"
#include "com/SharedLibrary.h"

namespace ado::detail {

namespace {

// The soname of SQLite 3, the ABI the layer is built against.
constexpr const char* kLibsqlite = "libsqlite3.so.0";

struct Loaded {
  SqliteLibrary api;
  std::string error;  // why it could not be loaded; empty when it was
};

Loaded Load() {
  Loaded l;
  com::SharedLibrary lib(kLibsqlite);  // stays loaded for the life of the process
#define ZEQO_SQLITE_BIND(name) l.api.name = reinterpret_cast<decltype(&::name)>(lib.Symbol(#name));
  ZEQO_SQLITE_FUNCTIONS(ZEQO_SQLITE_BIND)
#undef ZEQO_SQLITE_BIND
  l.error = lib.Error();
  return l;
}

}  // namespace

const SqliteLibrary& Sqlite() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty())
    com::Raise(errors::Unspecified, kSourceSQLite, "The SQLite library cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace ado::detail

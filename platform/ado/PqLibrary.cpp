#include "PqLibrary.h"

#include <string>

#include "ado/Ado.h"
#include "com/Error.h"
#include "com/SharedLibrary.h"

namespace ado::detail {

namespace {

// The client library of the major version the layer is built against.
constexpr const char* kLibpq = "libpq.so.5";

struct Loaded {
  PqLibrary api;
  std::string error;  // why it could not be loaded; empty when it was
};

Loaded Load() {
  Loaded l;
  com::SharedLibrary lib(kLibpq);  // stays loaded for the life of the process
#define ZEQO_PQ_BIND(name) l.api.name = reinterpret_cast<decltype(&::name)>(lib.Symbol(#name));
  ZEQO_PQ_FUNCTIONS(ZEQO_PQ_BIND)
#undef ZEQO_PQ_BIND
  l.error = lib.Error();
  return l;
}

}  // namespace

const PqLibrary& Pq() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty())
    com::Raise(errors::Unspecified, kSourcePostgreSQL, "The PostgreSQL client library cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace ado::detail

#include "PqLibrary.h"

#include <string>

#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail {

namespace {

// The client library of the major version the layer is built against.
constexpr const char* kLibpq = "libpq.so.5";

}  // namespace

const PqLibrary& Pq() {
  static const auto loaded = com::LoadClientLibrary<PqLibrary>(
      {kLibpq}, [](com::ClientLibrary& lib, PqLibrary& api) { ZEQO_PQ_FUNCTIONS(ZEQO_LIBRARY_BIND) });
  if (!loaded.error.empty())
    com::Raise(errors::Unspecified, kSourcePostgreSQL, "The PostgreSQL client library cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace ado::detail

#include "PqLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "ado/Ado.h"
#include "com/Error.h"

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
  void* h = ::dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    l.error = e ? e : kLibpq;
    return l;
  }
#define ZEQO_PQ_BIND(name)                                                  \
  l.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(h, #name));      \
  if (!l.api.name && l.error.empty()) l.error = std::string(kLibpq) + " has no " #name;
  ZEQO_PQ_FUNCTIONS(ZEQO_PQ_BIND)
#undef ZEQO_PQ_BIND
  return l;  // the library stays loaded for the life of the process
}

}  // namespace

const PqLibrary& Pq() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty())
    com::Raise(errors::Unspecified, kSourcePostgreSQL, "The PostgreSQL client library cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace ado::detail

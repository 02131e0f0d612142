#include "GMimeLibrary.h"

#include "com/SharedLibrary.h"

namespace gmimelib {

namespace {

// The major version the layer is built against.
constexpr const char* kGMime = "libgmime-3.0.so.0";

struct Loaded {
  Library api;
  std::string error;
};

Loaded Open() {
  Loaded l;
  com::SharedLibrary lib(kGMime);  // stays loaded for the life of the process
#define ZEQO_GMIME_BIND(name) l.api.name = reinterpret_cast<decltype(&::name)>(lib.Symbol(#name));
  ZEQO_GMIME_FUNCTIONS(ZEQO_GMIME_BIND)
#undef ZEQO_GMIME_BIND
  l.error = lib.Error();
  if (l.error.empty()) l.api.g_mime_init();
  return l;
}

const Loaded& Get() {
  static const Loaded loaded = Open();
  return loaded;
}

}  // namespace

const std::string& Load() { return Get().error; }

const Library& GMime() { return Get().api; }

}  // namespace gmimelib

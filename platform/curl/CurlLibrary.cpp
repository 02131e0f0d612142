#include "CurlLibrary.h"

#include "com/SharedLibrary.h"

namespace curllib {

namespace {

// The client library of the major version the layer is built against.
constexpr const char* kLibcurl = "libcurl.so.4";

struct Loaded {
  Library api;
  bool ok = false;
};

Loaded Open() {
  Loaded l;
  com::SharedLibrary lib(kLibcurl);  // stays loaded for the life of the process
#define ZEQO_CURL_BIND(name) l.api.name = reinterpret_cast<decltype(&::name)>(lib.Symbol(#name));
  ZEQO_CURL_FUNCTIONS(ZEQO_CURL_BIND)
#undef ZEQO_CURL_BIND
  l.ok = lib.Error().empty() && l.api.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return l;
}

const Loaded& Get() {
  static const Loaded loaded = Open();
  return loaded;
}

}  // namespace

bool Load() { return Get().ok; }

const Library& Curl() { return Get().api; }

}  // namespace curllib

#include "CurlLibrary.h"

namespace curllib {

namespace {

// The client library of the major version the layer is built against.
constexpr const char* kLibcurl = "libcurl.so.4";

struct Loaded {
  com::Loaded<Library> library;
  bool ok = false;
};

const Loaded& Get() {
  static const Loaded loaded = [] {
    Loaded l{com::LoadClientLibrary<Library>(
        {kLibcurl}, [](com::ClientLibrary& lib, Library& api) { ZEQO_CURL_FUNCTIONS(ZEQO_LIBRARY_BIND) })};
    l.ok = l.library.error.empty() && l.library.api.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return l;
  }();
  return loaded;
}

}  // namespace

bool Load() { return Get().ok; }

const Library& Curl() { return Get().library.api; }

}  // namespace curllib

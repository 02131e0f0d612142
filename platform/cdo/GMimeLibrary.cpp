/*
 * Loads the GMime shared object once, on the first call, and serves both the binding error and the
 * bound entry points from that single load.
 */
#include "GMimeLibrary.h"

namespace gmimelib {

namespace {

// The major version the layer is built against.
constexpr const char* kGMime = "libgmime-3.0.so.0";

const com::Loaded<Library>& Get() {
  static const com::Loaded<Library> loaded = [] {
    auto l = com::LoadClientLibrary<Library>(
        {kGMime}, [](com::ClientLibrary& lib, Library& api) { ZEQO_GMIME_FUNCTIONS(ZEQO_LIBRARY_BIND) });
    // Initialise only a library whose every name was bound.
    if (l.error.empty()) l.api.g_mime_init();
    return l;
  }();
  return loaded;
}

}  // namespace

const std::string& Load() { return Get().error; }

const Library& GMime() { return Get().api; }

}  // namespace gmimelib

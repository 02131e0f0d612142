/*
 * Loads ICU's common and i18n libraries of the built version once, on the first call, and binds
 * the entry points listed in IcuLibrary.h; a load failure is kept, so every later call throws
 * again.
 */
#include "IcuLibrary.h"

#include <unicode/uvernum.h>

#include <stdexcept>
#include <string>

namespace nls::detail {

namespace {

// The libraries of the version the layer is built against.
constexpr const char* kUc = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char* kI18n = "libicui18n.so." U_ICU_VERSION_SHORT;

// The index picks the library by its place in the list given to the loader.
#define ZEQO_ICU_BIND_UC(name) ZEQO_LIBRARY_BIND_IN(0, name)
#define ZEQO_ICU_BIND_I18N(name) ZEQO_LIBRARY_BIND_IN(1, name)

}  // namespace

const IcuLibrary& Icu() {
  static const auto loaded = com::LoadClientLibrary<IcuLibrary>({kUc, kI18n}, [](com::ClientLibrary& lib,
                                                                                 IcuLibrary& api) {
    ZEQO_ICU_UC_FUNCTIONS(ZEQO_ICU_BIND_UC)
    ZEQO_ICU_I18N_FUNCTIONS(ZEQO_ICU_BIND_I18N)
  });
  if (!loaded.error.empty()) throw std::runtime_error("ICU cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace nls::detail

#include "IcuLibrary.h"

#include <unicode/uvernum.h>

#include <stdexcept>
#include <string>

#include "com/SharedLibrary.h"

namespace nls::detail {

namespace {

// The libraries of the version the layer is built against.
constexpr const char* kUc = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char* kI18n = "libicui18n.so." U_ICU_VERSION_SHORT;

// A name as ICU's headers rename it ("u_toupper" is "u_toupper_72").
#define ZEQO_ICU_TEXT2(x) #x
#define ZEQO_ICU_TEXT(x) ZEQO_ICU_TEXT2(x)

struct Loaded {
  IcuLibrary api;
  std::string error;  // why it could not be loaded; empty when it was
};

Loaded Load() {
  Loaded l;
  com::SharedLibrary uc(kUc), i18n(kI18n);  // stay loaded for the life of the process
#define ZEQO_ICU_BIND_UC(name) l.api.name = reinterpret_cast<decltype(&::name)>(uc.Symbol(ZEQO_ICU_TEXT(name)));
#define ZEQO_ICU_BIND_I18N(name) l.api.name = reinterpret_cast<decltype(&::name)>(i18n.Symbol(ZEQO_ICU_TEXT(name)));
  ZEQO_ICU_UC_FUNCTIONS(ZEQO_ICU_BIND_UC)
  ZEQO_ICU_I18N_FUNCTIONS(ZEQO_ICU_BIND_I18N)
#undef ZEQO_ICU_BIND_I18N
#undef ZEQO_ICU_BIND_UC
  l.error = uc.Error().empty() ? i18n.Error() : uc.Error();
  return l;
}

}  // namespace

const IcuLibrary& Icu() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) throw std::runtime_error("ICU cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace nls::detail

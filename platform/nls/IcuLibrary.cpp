#include "IcuLibrary.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <stdexcept>
#include <string>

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

void* Open(const char* file, std::string& error) {
  void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!h && error.empty()) {
    const char* e = ::dlerror();
    error = e ? e : file;
  }
  return h;
}

Loaded Load() {
  Loaded l;
  void* uc = Open(kUc, l.error);
  void* i18n = Open(kI18n, l.error);
  if (!uc || !i18n) return l;
#define ZEQO_ICU_BIND(h, file, name)                                                          \
  l.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(h, ZEQO_ICU_TEXT(name)));        \
  if (!l.api.name && l.error.empty()) l.error = std::string(file) + " has no " ZEQO_ICU_TEXT(name);
#define ZEQO_ICU_BIND_UC(name) ZEQO_ICU_BIND(uc, kUc, name)
#define ZEQO_ICU_BIND_I18N(name) ZEQO_ICU_BIND(i18n, kI18n, name)
  ZEQO_ICU_UC_FUNCTIONS(ZEQO_ICU_BIND_UC)
  ZEQO_ICU_I18N_FUNCTIONS(ZEQO_ICU_BIND_I18N)
#undef ZEQO_ICU_BIND_I18N
#undef ZEQO_ICU_BIND_UC
#undef ZEQO_ICU_BIND
  return l;  // the libraries stay loaded for the life of the process
}

}  // namespace

const IcuLibrary& Icu() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) throw std::runtime_error("ICU cannot be loaded: " + loaded.error);
  return loaded.api;
}

}  // namespace nls::detail

/*
 * Opens a library at construction with all symbols bound at once and kept local, then looks up
 * symbols, keeping the first failure's reason.
 */
#include "com/SharedLibrary.h"

#include <dlfcn.h>

namespace com {

SharedLibrary::SharedLibrary(const char* file) : file_(file), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : file_;
  }
}

void* SharedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  void* p = ::dlsym(handle_, name);
  if (!p && error_.empty()) error_ = file_ + " has no " + name;
  return p;
}

}  // namespace com

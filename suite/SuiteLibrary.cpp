// The four entry points of the stand-in library, over the classes its files registered.
#include "SuiteClasses.h"

namespace suite {

std::vector<com::ClassEntry>& Classes() {
  static std::vector<com::ClassEntry> classes;
  return classes;
}

}  // namespace suite

extern "C" __attribute__((visibility("default"))) int DllGetClassObject(const char* progid, const void** factory) {
  auto& t = suite::Classes();
  return com::LibraryGetClassObject(t.data(), t.size(), progid, factory);
}

extern "C" __attribute__((visibility("default"))) int DllCanUnloadNow() { return com::LibraryCanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {
  auto& t = suite::Classes();
  return com::LibraryRegister(t.data(), t.size(), reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer() {
  return com::LibraryUnregister(reinterpret_cast<const void*>(&DllUnregisterServer));
}

#pragma once
// Classes by programmatic identifier: the registry file, library loading, in-process factories, and the
// four entry points every component library exports.
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/Object.h"
#include "com/TxAttribute.h"

namespace com {

// One creatable class of a library.
struct ClassEntry {
  const char* progid;
  const char* className;
  TxAttribute attribute;
  ObjectPtr (*create)();
  // The names of the interface's members in slot order, ending in nullptr (ZEQO_MEMBER_NAMES); nullptr when
  // the class has no member list. The generic test holds every class's call by name to it.
  const char* const* members = nullptr;
};

struct RegistryEntry {
  std::string progid;
  std::string library;  // absolute path of the shared object
  std::string className;
  TxAttribute attribute = TxAttribute::None;
  std::string threading = "Apartment";
};

// Creates a class directly (no creator context). Unknown identifiers fail with 429.
ObjectPtr CreateObject(std::string_view progid);
// Creates a class from a creator's context (nullptr: as CreateObject). The new object's context is what the
// installed creation hook answers for the class's attribute and the creator (com/ContextHooks.h).
ObjectPtr CreateObjectFrom(std::string_view progid, const ObjectPtr& creator);

// In-process factories, looked up before the registry file (built-in classes and test doubles).
using Factory = std::function<ObjectPtr()>;
void RegisterFactory(const std::string& progid, Factory factory, TxAttribute attribute = TxAttribute::None);
void UnregisterFactory(const std::string& progid);

// The registry file: $ZEQO_REGISTRY, else "registry.json" beside $ZEQO_CONFIG, else ~/.zeqo/registry.json.
std::string RegistryPath();
std::optional<RegistryEntry> LookupClass(std::string_view progid);
std::vector<RegistryEntry> ReadRegistry();
// Adds or replaces entries (by identifier) / removes every entry of a library; the file is locked and
// replaced atomically.
void WriteRegistryEntries(const std::vector<RegistryEntry>& entries);
void RemoveRegistryEntries(const std::string& library);
// Loads a library and calls its DllRegisterServer / DllUnregisterServer.
void RegisterLibrary(const std::string& path);
void UnregisterLibrary(const std::string& path);

// Library side of the entry points.
int LibraryGetClassObject(const ClassEntry* table, size_t n, const char* progid, const void** factory);
int LibraryRegister(const ClassEntry* table, size_t n, const void* addressInLibrary);
int LibraryUnregister(const void* addressInLibrary);
int LibraryCanUnloadNow();

constexpr int kS_OK = 0;
constexpr int kS_FALSE = 1;
constexpr int kClassNotAvailable = static_cast<int>(0x80040111);
constexpr int kSelfRegError = static_cast<int>(0x80040200);

}  // namespace com

// Exports the four entry points of a component library from its class table: an array of ClassEntry, or an
// expression naming a container of them that is filled before the library is asked (std::data, std::size).
#define ZEQO_COMPONENT_LIBRARY(table)                                                                                 \
  extern "C" __attribute__((visibility("default"))) int DllGetClassObject(const char* progid, const void** factory) { \
    return ::com::LibraryGetClassObject(std::data(table), std::size(table), progid, factory);                         \
  }                                                                                                                   \
  extern "C" __attribute__((visibility("default"))) int DllCanUnloadNow() { return ::com::LibraryCanUnloadNow(); }    \
  extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {                                         \
    return ::com::LibraryRegister(std::data(table), std::size(table),                                                 \
                                  reinterpret_cast<const void*>(&DllRegisterServer));                                 \
  }                                                                                                                   \
  extern "C" __attribute__((visibility("default"))) int DllUnregisterServer() {                                       \
    return ::com::LibraryUnregister(reinterpret_cast<const void*>(&DllUnregisterServer));                             \
  }

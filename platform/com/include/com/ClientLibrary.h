#pragma once
// The table of a client library's entry points, filled once per process on first use: the files opened by
// soname in turn (kept for the life of the process), each entry looked up by name in its file. A process maps
// only the libraries its calls need. The first failure is kept: the loader's reason, or the first name a file
// lacks.
//
// A library lists its entry points once, as an X-macro, and declares its table with ZEQO_LIBRARY_ENTRY:
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooLibrary { FOO_FUNCTIONS(ZEQO_LIBRARY_ENTRY) };
//   static const auto loaded = com::LoadClientLibrary<FooLibrary>({"libfoo.so.1"}, [](com::ClientLibrary& lib,
//       FooLibrary& api) { FOO_FUNCTIONS(ZEQO_LIBRARY_BIND) });
#include <initializer_list>
#include <string>
#include <vector>

#include "com/SharedLibrary.h"

#define ZEQO_LIBRARY_ENTRY(name) decltype(&::name) name = nullptr;
// The name is looked up as the headers spell it once expanded: ICU renames its entry points with its version
// ("u_toupper" is "u_toupper_72").
#define ZEQO_LIBRARY_NAME2(name) #name
#define ZEQO_LIBRARY_NAME(name) ZEQO_LIBRARY_NAME2(name)
#define ZEQO_LIBRARY_BIND_IN(file, name) lib.Bind(file, api.name, ZEQO_LIBRARY_NAME(name));
#define ZEQO_LIBRARY_BIND(name) ZEQO_LIBRARY_BIND_IN(0, name)

namespace com {

class ClientLibrary {
 public:
  explicit ClientLibrary(std::initializer_list<const char*> files);
  // Points entry at name of the file-th file; nullptr when that file did not open or lacks the name.
  template <class F>
  void Bind(size_t file, F*& entry, const char* name) {
    entry = reinterpret_cast<F*>(files_[file].Symbol(name));
  }
  // Why a file or one of the names asked for is missing, the first file's reason first; empty when nothing is.
  std::string Error() const;

 private:
  std::vector<SharedLibrary> files_;
};

// A library's table and why it could not be filled (empty when it was).
template <class Api>
struct Loaded {
  Api api;
  std::string error;
};

// Opens the files and fills the table with bind(library, api); the caller keeps the result in a function-local
// static, so that this runs once.
template <class Api, class Bind>
Loaded<Api> LoadClientLibrary(std::initializer_list<const char*> files, Bind bind) {
  Loaded<Api> l;
  ClientLibrary lib(files);
  bind(lib, l.api);
  l.error = lib.Error();
  return l;
}

}  // namespace com

#pragma once
// One file of a client library, opened by its soname and kept for the life of the process, its entry points
// looked up by name (the layers' tables are filled through com/ClientLibrary.h). The first failure (the loader's
// reason, or the first name the file lacks) is kept.
#include <string>

namespace com {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* file);
  // The entry point, or nullptr when the library did not open or lacks the name.
  void* Symbol(const char* name);
  // Why the library or one of the names asked for is missing; empty when nothing is.
  const std::string& Error() const { return error_; }

 private:
  std::string file_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace com

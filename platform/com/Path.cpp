#include "com/Path.h"

#include "com/Error.h"

namespace com {

const char* FilePath(const std::string& path, const std::string& source) {
  if (path.find('\0') != std::string::npos)
    Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": the path holds a NUL character");
  return path.c_str();
}

}  // namespace com

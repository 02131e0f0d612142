#include "com/Path.h"

#include <sys/stat.h>

#include <cerrno>

#include "com/Error.h"

namespace com {

const char* FilePath(const std::string& path, const std::string& source) {
  if (path.find('\0') != std::string::npos)
    Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": the path holds a NUL character");
  return path.c_str();
}

bool CreatePrivateFolders(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    struct stat st {};
    if (!level.empty() && ::stat(level.c_str(), &st) != 0) {
      if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace com

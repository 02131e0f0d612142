#pragma once
// The one door from a caller's path to the file system.
#include <string>

namespace com {

// The path as the system calls take it. A path holding NUL would be cut short at it by every system call and
// name another file, so it is refused with 52 "Bad file name or number", with the source given.
const char* FilePath(const std::string& path, const std::string& source = {});

// Makes the missing folders of path, each readable by its owner only (0700); folders already there keep their
// permissions. False with errno set when one cannot be made.
bool CreatePrivateFolders(const std::string& path);

}  // namespace com

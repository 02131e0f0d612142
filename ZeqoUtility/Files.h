#pragma once
// File-system calls shared by the classes of the library, with failures raised as the scripting runtime's
// file errors (53 file not found, 58 file exists, 61 disk full, 70 permission denied, 75 access error,
// 76 path not found), source "Scripting.FileSystemObject".
#include <string>

#include "com/Variant.h"

namespace ZeqoUtility::files {

[[noreturn]] void RaiseErrno(int err, const std::string& path);

// The path for a system call; one holding NUL fails with 52. Every operation below passes through it first.
const char* Native(const std::string& path);

bool FileExists(const std::string& path);  // a regular file (links followed)
bool FolderExists(const std::string& path);  // a directory (links followed)
// The entry's last modification, local time to the second; 53 when there is none.
com::Date ModificationDate(const std::string& path, bool followLinks = true);
void SetModificationDate(const std::string& path, com::Date when);
// Deletes a file or a link (not what it points to); 53 when there is none.
void RemoveFile(const std::string& path);
// Deletes a folder and all it holds, read-only items included; links inside are removed, not followed.
void RemoveFolderTree(const std::string& path);
// Renames over an existing file in one step.
void Rename(const std::string& from, const std::string& to);

// UTF-8 text as UTF-16 little-endian with its byte-order mark; invalid bytes become U+FFFD.
std::string Utf16LeWithBom(const std::string& utf8);

}  // namespace ZeqoUtility::files

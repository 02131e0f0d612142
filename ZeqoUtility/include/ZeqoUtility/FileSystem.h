#pragma once
// Interface of "ZeqoUtility.FileSystem", file and folder helpers, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IFileSystem in slot order.
#define ZEQO_UTILITY_FILESYSTEM_MEMBERS(X)                                                                  \
  X(Method, bool, CheckIfFileExists, (const std::string& i_sFilePath))                                      \
  X(Method, bool, CheckIfFolderExists, (const std::string& i_sFolderPath))                                  \
  /* A missing source does nothing; an existing destination is replaced. */                                 \
  X(Method, void, CopyFiles, (const com::Variant& i_sSourcePath, const com::Variant& i_sDestinationPath))   \
  /* Writes the content as UTF-16 text with its byte-order mark, creating the folder chain when missing. */ \
  X(Method, void, CreateFileWithFolder,                                                                     \
    (const std::string& i_sFileContent, const std::string& i_sDirPath, const std::string& i_sFileName))     \
  /* Creates every missing folder of the "/"-separated path. */                                             \
  X(Method, void, CreateFolder, (const std::string& i_sFolderPath))                                         \
  X(Method, void, DeleteFile, (const std::string& i_sFilePath))                                             \
  /* A missing folder does nothing. */                                                                      \
  X(Method, void, DeleteFolder, (const std::string& i_sFolderPath))                                         \
  X(Method, com::Date, GetFileModificationDate, (const std::string& i_sFilePath))                           \
  X(Method, void, MakeFilesWritable, (const std::string& i_sFilePath))

namespace ZeqoUtility {

class IFileSystem : public com::Object {
 public:
  ZEQO_UTILITY_FILESYSTEM_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoUtility

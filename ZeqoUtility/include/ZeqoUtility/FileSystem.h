#pragma once
// Interface of "ZeqoUtility.FileSystem", file and folder helpers, in slot order.
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Object.h"

namespace ZeqoUtility {

class IFileSystem : public com::Object {
 public:
  virtual bool CheckIfFileExists(const std::string& i_sFilePath) = 0;
  virtual bool CheckIfFolderExists(const std::string& i_sFolderPath) = 0;
  // A missing source does nothing; an existing destination is replaced.
  virtual void CopyFiles(const com::Variant& i_sSourcePath, const com::Variant& i_sDestinationPath) = 0;
  // Writes the content as UTF-16 text with its byte-order mark, creating the folder chain when missing.
  virtual void CreateFileWithFolder(const std::string& i_sFileContent, const std::string& i_sDirPath,
                                    const std::string& i_sFileName) = 0;
  // Creates every missing folder of the "/"-separated path.
  virtual void CreateFolder(const std::string& i_sFolderPath) = 0;
  virtual void DeleteFile(const std::string& i_sFilePath) = 0;
  // A missing folder does nothing.
  virtual void DeleteFolder(const std::string& i_sFolderPath) = 0;
  virtual com::Date GetFileModificationDate(const std::string& i_sFilePath) = 0;
  virtual void MakeFilesWritable(const std::string& i_sFilePath) = 0;
};

}  // namespace ZeqoUtility

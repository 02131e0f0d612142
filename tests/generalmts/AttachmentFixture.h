#pragma once
// An installation for one attachment test on one engine (the shared installation) whose configuration also
// holds the product parameters the test sets and an installation directory of its own, with helpers that seed
// attachments with SQL and files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "support/Errors.h"
#include "support/Installation.h"

namespace attachment_test {

using zeqo::test::Caught;

com::Variant Arr(std::initializer_list<com::Variant> items);  // 0-based
std::string ReadFile(const std::string& path);  // "" when missing
void WriteFile(const std::string& path, const std::string& content);  // folders made as needed
bool Exists(const std::string& path);  // anything, links not followed
// Every file and link below root, relative to it, sorted.
std::vector<std::string> Walk(const std::string& root);

// What one host process printed (its standard output and errors) and its exit status.
struct ScriptRun {
  int exitCode = -1;
  std::string out;
};
// Runs `<host> script <file>` for each file, all at once, and waits for every one.
std::vector<ScriptRun> RunScriptsAtOnce(const std::string& host, const std::vector<std::string>& scripts);

class AttachmentTest : public zeqo::test::InstallationTest {
 protected:
  void SetUp() override;

  std::shared_ptr<ZeqoGeneralMTS::IAttachment> NewAttachment() const;
  // Replaces the product parameters (CENTRALFILESTORAGE, FILESTORAGEPATH, FTP_*) of the configuration.
  void SetParameters(const std::map<std::string, std::string>& parameters);
  // Configures the installation directory as this text (the same folder, written differently).
  void SetInstallDirectoryText(const std::string& text);

  // An attachment row with its stored name (id, "_", own name) and, unless noFile, its local file holding
  // the own name; line 0 is a header attachment. Returns the new ATTACHMENTID.
  int32_t Seed(int32_t type, int32_t header, int32_t line, const std::string& ownName,
               const std::string& createdOn = "", const std::string& typeCode = "", int internal = 0,
               bool noFile = false);
  // Hands the upload component of this thread a posted form: fields in order, the file field with content.
  void Post(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
            const std::string& content);
  // A draft contract header: the writers of a contract's attachments hold it first.
  void ContractHeader(int32_t id, int32_t status = 5);
  // The physical folder of an attachment, as the class builds it.
  std::string Folder(int32_t type, int32_t header, int32_t line, int32_t id) const;

  // The files the rows of the given headers (an SQL list) name, as header/line/id/FILENAME, sorted: the layout
  // below the Contract level of either tree.
  std::vector<std::string> StoredFiles(const std::string& headers) const;

  const std::string& Install() const { return install_; }  // the installation directory, inside Dir()

 private:
  void WriteConfig();
  std::string install_, installText_;
  int posts_ = 0;
  std::map<std::string, std::string> parameters_;
};

}  // namespace attachment_test

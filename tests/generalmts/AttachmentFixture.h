#pragma once
// An installation for one attachment test on one engine: the product schema in a fresh database, a
// configuration whose installation directory and product parameters the test sets, a private registry with the
// framework, utility, attachment and stand-in libraries, and helpers that seed attachments with SQL and files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "support/TestDatabase.h"

namespace attachment_test {

com::Variant Arr(std::initializer_list<com::Variant> items);  // 0-based
com::Error Caught(const std::function<void()>& f);  // a call that raises nothing fails the test
std::string ReadFile(const std::string& path);  // "" when missing
void WriteFile(const std::string& path, const std::string& content);  // folders made as needed
bool Exists(const std::string& path);  // anything, links not followed
// Every file and link below root, relative to it, sorted.
std::vector<std::string> Walk(const std::string& root);

class AttachmentTest : public zeqo::test::DatabaseTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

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
  // The physical folder of an attachment, as the class builds it.
  std::string Folder(int32_t type, int32_t header, int32_t line, int32_t id) const;

  const std::string& Dir() const { return dir_; }  // the test's folder
  const std::string& Install() const { return install_; }  // the installation directory
  std::vector<std::string> LogLines() const;
  std::string ConfigPath() const { return dir_ + "/config.json"; }

 private:
  void WriteConfig();
  static std::string suiteDir_;
  std::string dir_, install_, installText_;
  std::map<std::string, std::string> parameters_;
};

}  // namespace attachment_test

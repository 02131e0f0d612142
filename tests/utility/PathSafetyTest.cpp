// Paths from callers that would make a file operation act elsewhere: NUL characters, planted links, and the
// permissions of what is written.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "UtilityEnv.h"
#include "ZeqoUtility/FileSystem.h"
#include "ZeqoUtility/FormCache.h"
#include "web/RequestForm.h"
#include "ado/Ado.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"

using namespace utility_test;
using com::Variant;
namespace fs = std::filesystem;

namespace {

class PathSafety : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    fs_ = std::dynamic_pointer_cast<ZeqoUtility::IFileSystem>(Create("ZeqoUtility.FileSystem"));
    ASSERT_TRUE(fs_);
    root_ = dir_ + "/files";
    fs::create_directories(root_ + "/sub");
    std::ofstream(root_ + "/victim") << "victim";
    std::ofstream(root_ + "/sub/inside") << "inside";
  }
  // A table made in memory with one row, as the form cache keeps it.
  static std::shared_ptr<ado::Recordset> Table() {
    auto rs = ado::Recordset::New();
    rs->SetLockType(ado::adLockBatchOptimistic);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Fields()->Append("FIELDNAME", ado::adLongVarWChar, Variant(-1), Variant(ado::adFldKeyColumn));
    rs->Open();
    rs->AddNew();
    rs->SetFieldValue(0, Variant("CITY"));
    rs->Update();
    return rs;
  }
  static int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const com::Error& e) {
      return e.Number();
    }
    return 0;
  }
  std::shared_ptr<ZeqoUtility::IFileSystem> fs_;
  std::string root_;
};

std::string WithNul(const std::string& before, const std::string& after) { return before + std::string(1, '\0') + after; }

TEST_F(PathSafety, APathHoldingNulIsRefusedBeforeItReachesTheFileSystem) {
  const std::string victim = WithNul(root_ + "/victim", ".sca");
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"DeleteFile", [&] { fs_->DeleteFile(victim); }},
      {"CheckIfFileExists", [&] { fs_->CheckIfFileExists(victim); }},
      {"CheckIfFolderExists", [&] { fs_->CheckIfFolderExists(WithNul(root_ + "/sub", "x")); }},
      {"CreateFileWithFolder name", [&] { fs_->CreateFileWithFolder("x", root_, WithNul("made", ".sca")); }},
      {"CreateFileWithFolder folder", [&] { fs_->CreateFileWithFolder("x", WithNul(root_ + "/made", "x"), "f"); }},
      {"CreateFolder", [&] { fs_->CreateFolder(WithNul(root_ + "/made", "/x")); }},
      {"DeleteFolder", [&] { fs_->DeleteFolder(WithNul(root_ + "/sub", "x")); }},
      {"CopyFiles source", [&] { fs_->CopyFiles(Variant(victim), Variant(root_ + "/made")); }},
      {"CopyFiles destination", [&] { fs_->CopyFiles(Variant(root_ + "/victim"), Variant(WithNul(root_ + "/made", "x"))); }},
      {"GetFileModificationDate", [&] { fs_->GetFileModificationDate(victim); }},
      {"MakeFilesWritable", [&] { fs_->MakeFilesWritable(victim); }},
      {"Recordset.Save", [&] { Table()->Save(Variant(WithNul(root_ + "/made", ".sca")), Variant(ado::adPersistXML)); }},
      {"Recordset.Open",
       [&] {
         ado::Recordset::New()->Open(Variant(WithNul(root_ + "/victim", ".sca")), Variant::Missing(),
                                     Variant(ado::adOpenStatic), Variant(ado::adLockBatchOptimistic),
                                     Variant(ado::adCmdFile));
       }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), 52) << c.what;
    EXPECT_TRUE(fs::exists(root_ + "/victim")) << c.what;
    EXPECT_TRUE(fs::exists(root_ + "/sub/inside")) << c.what;
    EXPECT_FALSE(fs::exists(root_ + "/made")) << c.what;
  }
}

// A dangling link where the file would go: the save refuses it and nothing is made where it points.
TEST_F(PathSafety, ASaveRefusesAnyEntryLinksIncluded) {
  const std::string outside = dir_ + "/outside";
  fs::create_symlink(outside, root_ + "/dangling");
  fs::create_symlink(root_ + "/victim", root_ + "/toFile");
  for (const char* name : {"/dangling", "/toFile", "/victim", "/sub"}) {
    EXPECT_EQ(ErrorOf([&] { Table()->Save(Variant(root_ + name), Variant(ado::adPersistXML)); }), ado::errors::FileExists)
        << name;
  }
  EXPECT_FALSE(fs::exists(outside));
  std::ifstream in(root_ + "/victim");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "victim");
}

// Links planted under every name a save could once be predicted to use lead nowhere: the new file gets a name
// of its own, is made exclusively, and replaces the cache file.
TEST_F(PathSafety, TheFormCacheNeverWritesThroughAPlantedLink) {
  auto cache = std::dynamic_pointer_cast<ZeqoUtility::IFormCache>(Create("ZeqoUtility.FormCache"));
  ASSERT_TRUE(cache);
  Variant key;
  cache->InitializeCache(1234, "ORDER", key);
  const std::string folder = install_ + "/Quor/FileStorage/Application/Cache/";
  int y, m, d, h, mi, sec;
  com::Date::Today().ToParts(y, m, d, h, mi, sec);
  const std::string file = folder + std::to_string(m) + std::to_string(d) + std::to_string(y) + "_1234_ORDER_" +
                           key.ToString() + ".sca";
  fs::create_directories(folder);
  const std::string outside = dir_ + "/outside";
  for (int n = 1; n <= 20; ++n)
    fs::create_symlink(outside, file + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
  cache->UpdateCache(Variant(web::RequestForm::FromFields({{"city", "Graz"}})), Variant::Missing());
  cache->UpdateCache(Variant(web::RequestForm::FromFields({{"city", "Linz"}})), Variant::Missing());
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(cache->GetValueFromCache("CITY"), "Linz");
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(folder)) {
    ++entries;
    EXPECT_TRUE(e.path() == file || fs::is_symlink(e.symlink_status())) << e.path();
  }
  EXPECT_EQ(entries, 21u);  // the cache file and the links: no new file is left behind
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the owner's only, as every file of an installation
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A copy keeps the permission bits of its source, also over an existing, more open file.
TEST_F(PathSafety, ACopyKeepsTheSourcesPermissions) {
  for (mode_t mode : {0600, 0640, 0700, 0604}) {
    ::chmod((root_ + "/victim").c_str(), mode);
    fs_->CopyFiles(Variant(root_ + "/victim"), Variant(root_ + "/copy"));
    EXPECT_EQ(Mode(root_ + "/copy"), mode);
    std::ofstream(root_ + "/open") << "old content, longer";
    ::chmod((root_ + "/open").c_str(), 0666);
    fs_->CopyFiles(Variant(root_ + "/victim"), Variant(root_ + "/open"));
    EXPECT_EQ(Mode(root_ + "/open"), mode);
    std::ifstream in(root_ + "/open");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "victim");
    fs::remove(root_ + "/copy");
  }
}

}  // namespace

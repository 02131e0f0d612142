// Paths from callers that would make a file operation act elsewhere: NUL characters, planted links, and the
// permissions of what is written.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "UtilityEnv.h"
#include "ZeqoUtility/FileSystem.h"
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

}  // namespace

// Paths from callers that would make a file operation act elsewhere: NUL characters, planted links, and the
// permissions of what is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "UtilityEnv.h"
#include "ZeqoUtility/FileSystem.h"
#include "ZeqoUtility/FormCache.h"
#include "web/RequestForm.h"
#include "ado/Ado.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "com/SafeArray.h"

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

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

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

// Links planted on the way to the cache folder, or as the folder itself: no operation writes, reads or deletes
// through them; each is refused with 52 and what lies outside stays as it was.
TEST_F(PathSafety, TheFormCacheFollowsNoLinkToItsFolder) {
  const std::string application = install_ + "/Quor/FileStorage/Application";
  const std::string folder = application + "/Cache";
  const std::string outside = dir_ + "/outside";
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(outside)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      out[e.path().string()] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return out;
  };
  auto cache = [&] { return std::dynamic_pointer_cast<ZeqoUtility::IFormCache>(Create("ZeqoUtility.FormCache")); };
  struct Case {
    const char* what;
    std::string link;  // the folder that becomes a link
    std::function<void()> before, call;
  };
  std::shared_ptr<ZeqoUtility::IFormCache> opened;
  Variant key;
  auto openOne = [&] {
    key = Variant();
    opened = cache();
    opened->InitializeCache(1234, "ORDER", key);
    opened->UpdateCache(Variant(web::RequestForm::FromFields({{"city", "Graz"}})), Variant::Missing());
  };
  const Case cases[] = {
      {"a new cache", folder, [] {}, [&] {
         Variant k;
         cache()->InitializeCache(1234, "ORDER", k);
       }},
      {"a new cache, the folder above linked", application, [] {}, [&] {
         Variant k;
         cache()->InitializeCache(1234, "ORDER", k);
       }},
      {"a merge", folder, openOne,
       [&] { opened->UpdateCache(Variant(web::RequestForm::FromFields({{"city", "Linz"}})), Variant::Missing()); }},
      {"an overwrite", folder, openOne,
       [&] { opened->UpdateValueInCache(Variant(com::SafeArray::Vector({Variant("CITY")})),
                                        Variant(com::SafeArray::Vector({Variant("Wels")}))); }},
      {"a deletion", folder, openOne, [&] { opened->DeleteCache(1234, "ORDER", key.ToString()); }},
      {"stale files", folder, [] {}, [&] { cache()->DeleteCacheGarbage(); }},
      {"stale files, the folder above linked", application, [] {}, [&] { cache()->DeleteCacheGarbage(); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(install_ + "/Quor");
    fs::remove_all(outside);
    fs::create_directories(folder);
    c.before();
    // The folder moves outside, with an old file of its own, and a link takes its place.
    fs::rename(c.link, outside);
    const std::string old = outside + (c.link == folder ? "" : "/Cache") + "/old.sca";
    fs::create_directories(fs::path(old).parent_path());
    std::ofstream(old) << "old";
    timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, old.c_str(), t, 0);
    fs::create_directory_symlink(outside, c.link);
    const auto before = files();
    EXPECT_EQ(ErrorOf(c.call), 52) << c.what;
    EXPECT_EQ(files(), before) << c.what;
    opened.reset();
  }
}

// Below the installation the file-system helpers act on what stands in the tree itself: a link on the way is
// refused with 52, a link at the end is no file of it; nothing outside is written, read in or deleted.
TEST_F(PathSafety, BelowTheInstallationNoHelperFollowsALink) {
  const std::string outside = dir_ + "/outside", quor = install_ + "/Quor";
  fs::create_directories(outside + "/sub");
  std::ofstream(outside + "/secret") << "secret";
  ::chmod((outside + "/secret").c_str(), 0400);
  fs::create_directories(quor);
  fs::create_directory_symlink(outside, quor + "/linked");
  fs::create_symlink(outside + "/secret", quor + "/filelink");
  const std::string linked = quor + "/linked";
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"CreateFolder", [&] { fs_->CreateFolder(linked + "/new"); }},
      {"CreateFileWithFolder", [&] { fs_->CreateFileWithFolder("x", linked, "f.txt"); }},
      {"CopyFiles into", [&] { fs_->CopyFiles(Variant(root_ + "/victim"), Variant(linked + "/copy")); }},
      {"CopyFiles from", [&] { fs_->CopyFiles(Variant(linked + "/secret"), Variant(quor + "/copy")); }},
      {"CopyFiles from a file link", [&] { fs_->CopyFiles(Variant(quor + "/filelink"), Variant(quor + "/copy")); }},
      {"DeleteFile", [&] { fs_->DeleteFile(linked + "/secret"); }},
      {"DeleteFolder of the link", [&] { fs_->DeleteFolder(linked); }},
      {"DeleteFolder below it", [&] { fs_->DeleteFolder(linked + "/sub"); }},
      {"GetFileModificationDate", [&] { fs_->GetFileModificationDate(linked + "/secret"); }},
      {"MakeFilesWritable", [&] { fs_->MakeFilesWritable(linked + "/secret"); }},
      {"MakeFilesWritable of a file link", [&] { fs_->MakeFilesWritable(quor + "/filelink"); }},
      {"CheckIfFileExists", [&] { fs_->CheckIfFileExists(linked + "/secret"); }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), 52) << c.what;
    EXPECT_EQ(Mode(outside + "/secret"), 0400u) << c.what;
    EXPECT_TRUE(fs::exists(outside + "/sub")) << c.what;
    EXPECT_FALSE(fs::exists(outside + "/new") || fs::exists(outside + "/f.txt") || fs::exists(outside + "/copy") ||
                 fs::exists(quor + "/copy"))
        << c.what;
  }
  EXPECT_FALSE(fs_->CheckIfFileExists(quor + "/filelink"));
  EXPECT_FALSE(fs_->CheckIfFolderExists(linked));
  fs_->DeleteFile(quor + "/filelink");  // the link goes, its target stays
  EXPECT_FALSE(fs::exists(fs::symlink_status(quor + "/filelink")));
  EXPECT_TRUE(fs::exists(outside + "/secret"));
  // Files the helpers make in the tree are their owner's only.
  fs_->CreateFileWithFolder("x", quor + "/made", "f.txt");
  fs_->CopyFiles(Variant(root_ + "/victim"), Variant(quor + "/made/copy"));
  EXPECT_EQ(Mode(quor + "/made"), 0700u);
  EXPECT_EQ(Mode(quor + "/made/f.txt"), 0600u);
  EXPECT_EQ(Mode(quor + "/made/copy"), 0600u);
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

// File and folder helpers on the paths the callers give.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "UtilityEnv.h"
#include "ZeqoUtility/FileSystem.h"

using namespace utility_test;
namespace fs = std::filesystem;

namespace {

// Fixture for the file system object: each test gets a fresh instance created by its registered
// name and a "files" folder under dir_ to work in.
class FileSystem : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    // A failed cast leaves fs_ null, and the fatal ASSERT_TRUE below then ends SetUp, so no test
    // body runs with a null fs_.
    fs_ = std::dynamic_pointer_cast<ZeqoUtility::IFileSystem>(Create("ZeqoUtility.FileSystem"));
    ASSERT_TRUE(fs_);
    root_ = dir_ + "/files";
    // create_directories makes any missing parents as well and does nothing if root_ already
    // exists.
    fs::create_directories(root_);
  }
  // The temporary stream is closed at the end of the statement, so a Read right after sees the
  // content; an existing file is truncated first.
  static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
  static std::string Read(const std::string& path) {
    // Binary mode returns the zero bytes of the UTF-16 files unchanged; a file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The 07777 mask keeps the permission bits plus setuid, setgid and sticky and drops the file
    // type, so a read-only regular file compares as 0444 and not 0100444.
    return st.st_mode & 07777;
  }
  std::shared_ptr<ZeqoUtility::IFileSystem> fs_;
  std::string root_;
};

// A file check is false for a folder, a missing path and the empty path; a folder check accepts a
// trailing slash and is false for a file.
TEST_F(FileSystem, ExistenceTellsFilesFromFolders) {
  Write(root_ + "/a.txt", "x");
  EXPECT_TRUE(fs_->CheckIfFileExists(root_ + "/a.txt"));
  EXPECT_FALSE(fs_->CheckIfFileExists(root_));
  EXPECT_FALSE(fs_->CheckIfFileExists(root_ + "/none.txt"));
  EXPECT_FALSE(fs_->CheckIfFileExists(""));
  EXPECT_TRUE(fs_->CheckIfFolderExists(root_));
  EXPECT_TRUE(fs_->CheckIfFolderExists(root_ + "/"));
  EXPECT_FALSE(fs_->CheckIfFolderExists(root_ + "/a.txt"));
  EXPECT_FALSE(fs_->CheckIfFolderExists(root_ + "/none"));
}

// The installation directory is read once per call, however many paths the call checks, and afresh on the next
// call: what lies below the installation is judged by the installation the call found.
TEST_F(FileSystem, TheInstallationIsReadOncePerCall) {
  fs::create_directories(install_ + "/Quor");
  Write(install_ + "/Quor/a.txt", "a");
  fs::create_symlink(install_ + "/Quor/a.txt", install_ + "/Quor/link");
  CountedConfiguration config(install_);
  fs_->CopyFiles(com::Variant(install_ + "/Quor/a.txt"), com::Variant(install_ + "/Quor/b.txt"));
  EXPECT_EQ(Read(install_ + "/Quor/b.txt"), "a");
  // CopyFiles checks both its source and its destination, yet the count rises by one.
  EXPECT_EQ(config.Created(), 1);
  // A link below the installation is never followed; once the installation is elsewhere it is a path of the
  // caller's own.
  EXPECT_EQ(ErrorOf([&] { fs_->GetFileModificationDate(install_ + "/Quor/link"); }), 52);
  // The refused call still costs exactly one read.
  EXPECT_EQ(config.Created(), 2);
  // After the move the same link path no longer lies below the installation, so the call that
  // raised 52 is now expected to give 0.
  config.MoveTo(root_);
  EXPECT_EQ(ErrorOf([&] { fs_->GetFileModificationDate(install_ + "/Quor/link"); }), 0);
  EXPECT_EQ(config.Created(), 3);
}

// CreateFolder makes every missing level of the chain, the way mkdir -p does, and leaves existing
// files alone.
TEST_F(FileSystem, CreateFolderMakesTheMissingLevelsAndKeepsTheOthers) {
  Write(root_ + "/kept.txt", "kept");
  fs_->CreateFolder(root_ + "/one/two/three");
  EXPECT_TRUE(fs::is_directory(root_ + "/one/two/three"));
  EXPECT_EQ(Read(root_ + "/kept.txt"), "kept");
  Write(root_ + "/one/two/three/inside.txt", "inside");
  fs_->CreateFolder(root_ + "/one/two/three/");  // all there: nothing changes
  EXPECT_EQ(Read(root_ + "/one/two/three/inside.txt"), "inside");
  // A file where a folder should be is the platform's failure, named by the operation.
  com::Error e = Caught([&] { fs_->CreateFolder(root_ + "/kept.txt/sub"); });
  EXPECT_EQ(e.Number(), 76);
  // The source names the scripting object, while the operation's name appears as a METHOD line in
  // the description.
  EXPECT_EQ(e.Source(), "Scripting.FileSystemObject");
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FileSystem.CreateFolder")) << e.Description();
}

TEST_F(FileSystem, CreateFileWithFolderWritesUtf16AndReplacesTheContent) {
  const std::string folder = root_ + "/x/y";
  // The folder chain is made as needed, and the text is written as little-endian UTF-16 after the
  // FF FE mark: two characters become six bytes.
  fs_->CreateFileWithFolder("A\xC3\xA9", folder, "note.txt");  // "Aé"
  EXPECT_EQ(Read(folder + "/note.txt"), std::string("\xFF\xFE"
                                                    "A\0\xE9\0",
                                                    6));
  // Empty text still writes the two-byte mark, and the six bytes written before are replaced
  // rather than appended to; the trailing slash on the folder is accepted.
  fs_->CreateFileWithFolder("", folder + "/", "note.txt");
  EXPECT_EQ(Read(folder + "/note.txt"), std::string("\xFF\xFE", 2));
  fs_->CreateFileWithFolder("\xF0\x9F\x98\x80", folder, "note.txt");  // one character beyond 16 bits: a pair
  // Four UTF-8 bytes become two 16-bit units, so four bytes follow the mark.
  EXPECT_EQ(Read(folder + "/note.txt"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
}

TEST_F(FileSystem, CopyFilesReplacesTheDestinationAndSkipsAMissingSource) {
  Write(root_ + "/src.txt", "new");
  Write(root_ + "/dst.txt", "old content");
  fs_->CopyFiles(com::Variant(root_ + "/src.txt"), com::Variant(root_ + "/dst.txt"));
  EXPECT_EQ(Read(root_ + "/dst.txt"), "new");
  // A missing source is silently skipped: no error, and no destination is created.
  fs_->CopyFiles(com::Variant(root_ + "/none.txt"), com::Variant(root_ + "/dst2.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/dst2.txt"));
  // A missing source also leaves an existing destination as it was.
  fs_->CopyFiles(com::Variant(root_ + "/none.txt"), com::Variant(root_ + "/dst.txt"));
  EXPECT_EQ(Read(root_ + "/dst.txt"), "new");
  // Onto itself: refused rather than emptied.
  com::Error e = Caught([&] { fs_->CopyFiles(com::Variant(root_ + "/src.txt"), com::Variant(root_ + "/src.txt")); });
  EXPECT_EQ(e.Number(), 70);
  EXPECT_EQ(Read(root_ + "/src.txt"), "new");
}

TEST_F(FileSystem, DeleteFileTakesReadOnlyFilesAndRaisesForAMissingOne) {
  Write(root_ + "/ro.txt", "x");
  ::chmod((root_ + "/ro.txt").c_str(), 0444);
  // The file is 0444, yet DeleteFile removes it.
  fs_->DeleteFile(root_ + "/ro.txt");
  EXPECT_FALSE(fs::exists(root_ + "/ro.txt"));
  // Deleting again raises 53, and the DESC line quotes the path followed by a period.
  com::Error e = Caught([&] { fs_->DeleteFile(root_ + "/ro.txt"); });
  EXPECT_EQ(e.Number(), 53);
  EXPECT_EQ(e.Source(), "Scripting.FileSystemObject");
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FileSystem.DeleteFile")) << e.Description();
  EXPECT_TRUE(HasLine(e, " DESC: File not found: " + root_ + "/ro.txt.")) << e.Description();
}

TEST_F(FileSystem, DeleteFolderWithOrWithoutTheFinalSlash) {
  // Each pass rebuilds the tree, because the pass before deleted it, so both spellings of the
  // folder face the same read-only file, read-only folder and link.
  for (const char* suffix : {"", "/"}) {
    const std::string folder = root_ + "/tree";
    fs::create_directories(folder + "/sub/deeper");
    Write(folder + "/sub/deeper/ro.txt", "x");
    ::chmod((folder + "/sub/deeper/ro.txt").c_str(), 0444);
    ::chmod((folder + "/sub/deeper").c_str(), 0555);  // a read-only folder goes too
    // The link is made before its target exists and the target is written afterwards, so on the
    // second pass outside.txt is simply overwritten.
    fs::create_symlink(root_ + "/outside.txt", folder + "/link");
    Write(root_ + "/outside.txt", "outside");
    fs_->DeleteFolder(folder + suffix);
    EXPECT_FALSE(fs::exists(folder)) << suffix;
    EXPECT_EQ(Read(root_ + "/outside.txt"), "outside");  // a link is removed, not followed
  }
  // A missing folder raises nothing, with or without the slash.
  fs_->DeleteFolder(root_ + "/none");  // missing: no error
  fs_->DeleteFolder(root_ + "/none/");
  EXPECT_TRUE(fs::exists(root_));
}

TEST_F(FileSystem, ModificationDateToTheSecond) {
  const std::string file = root_ + "/dated.txt";
  Write(file, "x");
  std::tm tm{};
  tm.tm_year = 2004 - 1900;
  // tm_mon counts from 0, so 2 is March, matching month 3 in FromParts below.
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  // -1 lets mktime decide daylight saving, so the local 14:07:09 maps to the right instant.
  tm.tm_isdst = -1;
  utimbuf times{std::mktime(&tm), std::mktime(&tm)};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  // The exact comparison of the values requires the date to match to the second.
  EXPECT_EQ(fs_->GetFileModificationDate(file).value, com::Date::FromParts(2004, 3, 5, 14, 7, 9).value);
  // A folder is treated like a missing file: both raise 53.
  for (std::string missing : {root_ + "/none.txt", root_}) {
    com::Error e = Caught([&] { fs_->GetFileModificationDate(missing); });
    EXPECT_EQ(e.Number(), 53);
    EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FileSystem.GetFileModificationDate")) << e.Description();
  }
}

TEST_F(FileSystem, MakeFilesWritableClearsOnlyReadOnly) {
  struct Case {
    mode_t before, after;
  } cases[] = {{0444, 0644}, {0400, 0600}, {0640, 0640}, {0755, 0755}, {04555, 04755}};
  const std::string file = root_ + "/m.txt";
  Write(file, "x");
  for (auto& c : cases) {
    ::chmod(file.c_str(), c.before);
    fs_->MakeFilesWritable(file);
    EXPECT_EQ(Mode(file), c.after) << std::oct << c.before;
  }
  com::Error e = Caught([&] { fs_->MakeFilesWritable(root_ + "/none.txt"); });
  EXPECT_EQ(e.Number(), 53);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.FileSystem.MakeFilesWritable")) << e.Description();
}

// DeleteFile fails while error 13 is still being handled.
TEST_F(FileSystem, AFailureWhileAnErrorIsPendingIsNotWrapped) {
  com::Error e = Caught([&] {
    try {
      com::Raise(13);
    } catch (...) {
      fs_->DeleteFile(root_ + "/none.txt");
    }
  });
  EXPECT_EQ(e.Number(), 53);
  // The bare description, without the METHOD and DESC lines or the final period, shows that the
  // error was passed on unwrapped.
  EXPECT_EQ(e.Description(), "File not found: " + root_ + "/none.txt");
}

// Late-bound calls by method name reach the same operations, and DeleteFolder accepts the trailing
// slash here too.
TEST_F(FileSystem, CalledByName) {
  com::ObjectPtr o = Create("ZeqoUtility.FileSystem");
  com::CallMethod(o, "CreateFolder", {com::Variant(root_ + "/byname")});
  EXPECT_TRUE(com::CallMethod(o, "CheckIfFolderExists", {com::Variant(root_ + "/byname")}).ToBool());
  com::CallMethod(o, "DeleteFolder", {com::Variant(root_ + "/byname/")});
  EXPECT_FALSE(fs::exists(root_ + "/byname"));
}

}  // namespace

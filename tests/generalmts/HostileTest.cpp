// Names and folders from callers that would reach outside the attachment folders, or into FTP commands.
#include <unistd.h>

#include <filesystem>

#include "AttachmentFixture.h"
#include "com/Registry.h"

namespace attachment_test {
namespace {

using com::Variant;

class Hostile : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(Outside() + "/12_secret.txt", "secret");
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  }
  std::string Outside() const { return Dir() + "/outside"; }
  // Nothing was written: no row, and below the test folder only what the test itself laid down.
  void ExpectNothingWritten(const std::vector<std::string>& before) {
    EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
    auto now = Walk(Dir());
    std::erase_if(now, [](const std::string& p) { return p.rfind("log/", 0) == 0; });
    EXPECT_EQ(now, before);
    EXPECT_EQ(ReadFile(Outside() + "/12_secret.txt"), "secret");
  }
  std::vector<std::string> Before() {
    auto b = Walk(Dir());
    std::erase_if(b, [](const std::string& p) { return p.rfind("log/", 0) == 0; });
    return b;
  }
  Variant Row(const std::string& folder, const std::string& name) {
    return Arr({Arr({Variant::Null(), Variant(folder), Variant(name), Variant(0), Variant::Null()})});
  }
};

TEST_P(Hostile, NamesThatWouldLeaveTheirFolderAreRefused) {
  const auto before = Before();
  for (const std::string name : {"12_..\\x", "12_a/../../x", "12_x\r\nDELE y", "12_..", "12_", "..", "12_a\\b"}) {
    com::Error e = Caught([&] { NewAttachment()->InsertAttachments(6, 17, Row(Folder(2, 3, 0, 12), name)); });
    EXPECT_EQ(e.Number(), 5) << name;
    EXPECT_EQ(e.Description().find("\r\nDELE"), std::string::npos);
  }
  ExpectNothingWritten(before);
}

TEST_P(Hostile, SourceFoldersOutsideTheTreeAreRefused) {
  // A folder inside the tree that links out of it, and a file inside it that does.
  std::filesystem::create_directories(Folder(2, 3, 0, 20));
  ASSERT_EQ(::symlink(Outside().c_str(), (Install() + "/Quor/FILESTORAGE/USERDATA/Quotation/3/0/21").c_str()), 0);
  ASSERT_EQ(::symlink((Outside() + "/12_secret.txt").c_str(), (Folder(2, 3, 0, 20) + "12_secret.txt").c_str()), 0);
  const auto before = Before();
  // Outside the tree as written: 70 before any row; through a link inside it: 52 "Bad file name or number".
  const struct {
    std::string folder;
    int32_t number;
  } cases[] = {{Outside() + "/", 70},
               {Folder(2, 3, 0, 12) + "../../../../../../../../outside/", 70},
               {Folder(2, 3, 0, 21), 52},
               {Folder(2, 3, 0, 20), 52}};
  for (const auto& c : cases) {
    com::Error e = Caught([&] { NewAttachment()->InsertAttachments(6, 17, Row(c.folder, "12_secret.txt")); });
    EXPECT_EQ(e.Number(), c.number) << c.folder << e.Description();
  }
  // A good row after a bad one: the whole call is refused before a row is written.
  com::Error e = Caught([&] {
    NewAttachment()->InsertAttachments(
        6, 17,
        Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(0), Variant::Null()}),
             Arr({Variant::Null(), Variant(Outside()), Variant("12_secret.txt"), Variant(0), Variant::Null()})}));
  });
  EXPECT_EQ(e.Number(), 70);
  ExpectNothingWritten(before);
}

// A NUL would cut the path short at the system call and name another folder: refused with 52, nothing written.
TEST_P(Hostile, APathHoldingNulIsRefused) {
  WriteFile(Install() + "/Quor/FILESTORAGE/Incoming/0_ok.txt", "ok");
  const auto before = Before();
  const std::string nul(1, '\0');
  const std::string folder = Install() + "/Quor/FILESTORAGE/Incoming/" + nul + "/../";
  com::Error e = Caught([&] {
    NewAttachment()->InsertAttachments(
        6, 17, Arr({Arr({Variant::Null(), Variant(folder), Variant("0_ok.txt"), Variant(0), Variant("T")})}));
  });
  EXPECT_EQ(e.Number(), 52);
  e = Caught([&] { NewAttachment()->CheckIfFolderExists(Install() + "/Quor" + nul + "x"); });
  EXPECT_EQ(e.Number(), 52);
  const std::string path = Dir() + "/request";
  WriteFile(path, "--b\r\nContent-Disposition: form-data; name=\"TXT_ATTACHFILE\"; filename=\"a.txt\"\r\n\r\nx\r\n--b--\r\n");
  com::CallMethod(com::CreateObject("VylLibrary.Upload"), "SetRequest",
                  {Variant("multipart/form-data; boundary=b"), Variant(path)});
  std::filesystem::remove(path);
  e = Caught([&] { NewAttachment()->Upload(6, 17, Install() + nul + "/x", Variant(2), Variant::Missing()); });
  EXPECT_EQ(e.Number(), 52);
  ExpectNothingWritten(before);
}

TEST_P(Hostile, PostedNamesAreRefusedBeforeAnythingIsWritten) {
  const auto before = Before();
  // The form encodes CR and LF in a file name as %0D and %0A.
  for (const std::string posted : {"C:\\Docs\\..", "x%0D%0ADELE y", "C:\\Docs\\", "a\tb"}) {
    const std::string path = Dir() + "/request";
    WriteFile(path,
              "--b\r\nContent-Disposition: form-data; name=\"TXT_ATTACHFILE\"; filename=\"" + posted + "\"\r\n\r\nx\r\n--b--\r\n");
    com::CallMethod(com::CreateObject("VylLibrary.Upload"), "SetRequest",
                    {Variant("multipart/form-data; boundary=b"), Variant(path)});
    std::filesystem::remove(path);
    com::Error e = Caught([&] { NewAttachment()->Upload(6, 17, Install(), Variant(2), Variant::Missing()); });
    EXPECT_EQ(e.Number(), 5) << posted;
  }
  ExpectNothingWritten(before);
}

TEST_P(Hostile, ASyncNameOtherThanTheRowsIsRefused) {
  const int32_t id = Seed(6, 17, 0, "terms.doc", "", "", 0, true);
  SetParameters({{"CENTRALFILESTORAGE", "2"}, {"FILESTORAGEPATH", Dir() + "/central/"}});
  WriteFile(Dir() + "/central/Quor/FILESTORAGE/USERDATA/Contract/17/0/" + std::to_string(id) + "/other.doc", "x");
  for (const std::string& name : {std::string("other.doc"), std::string("../../../../outside/12_secret.txt")}) {
    com::Error e = Caught([&] { NewAttachment()->SyncFile(6, 17, id, name, Variant::Missing(), Variant::Missing()); });
    EXPECT_EQ(e.Number(), 5) << name;
  }
  EXPECT_FALSE(Exists(Folder(6, 17, 0, id)));
}

ZEQO_INSTANTIATE_DATABASE_TEST(Hostile);

}  // namespace
}  // namespace attachment_test

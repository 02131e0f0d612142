// A refused InsertAttachments leaves no folder it made behind, and the clean-up of its central copy that fails
// in turn is one log entry, not one per member it goes through.
#include <unistd.h>

#include <filesystem>

#include "AttachmentFixture.h"

namespace attachment_test {
namespace {

namespace fs = std::filesystem;
using com::Variant;

class RefusedInsert : public AttachmentTest {
 protected:
  std::string Contract(const std::string& root, int32_t header) const {
    return root + "/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(header);
  }
  // The folder at path moves to outside and a link takes its place.
  void LinkOut(const std::string& path) {
    fs::create_directories(path);
    fs::create_directories(Dir() + "/outside");
    fs::rename(path, Dir() + "/outside/moved");
    ASSERT_EQ(::symlink((Dir() + "/outside/moved").c_str(), path.c_str()), 0) << path;
  }
  void Insert(int32_t header) {
    NewAttachment()->InsertAttachments(6, header, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)),
                                                            Variant("12_terms.doc"), Variant(0), Variant::Null()})}));
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_P(RefusedInsert, ASourceFolderBehindALinkLeavesNoFolder) {
  for (const char* mode : {"0", "2"}) {
    SCOPED_TRACE(std::string("CENTRALFILESTORAGE ") + mode);
    for (const auto& d : {Install() + "/Quor", Dir() + "/central", Dir() + "/outside"}) fs::remove_all(d);
    SetParameters({{"CENTRALFILESTORAGE", mode}, {"FILESTORAGEPATH", Dir() + "/central/"}});
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
    LinkOut(Install() + "/Quor/FILESTORAGE/USERDATA/Quotation/3/0/12");
    {
    const com::Error e = Caught([&] { Insert(19); });
    EXPECT_EQ(e.Number(), 52) << e.Description();
  }
    EXPECT_FALSE(fs::exists(Contract(Install(), 19)));
    EXPECT_FALSE(fs::exists(Contract(Dir() + "/central", 19)));
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), std::vector<std::string>{});
  }
}

TEST_P(RefusedInsert, AFailedCleanUpOfTheCentralCopyIsLoggedOnce) {
  SetParameters({{"CENTRALFILESTORAGE", "2"}, {"FILESTORAGEPATH", Dir() + "/central/"}});
  WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  LinkOut(Contract(Dir() + "/central", 17));  // the copy and its removal both meet the link
  const size_t before = LogLines().size();
  {
    const com::Error e = Caught([&] { Insert(17); });
    EXPECT_EQ(e.Number(), 52) << e.Description();
  }
  std::string log;
  size_t cleanUps = 0;  // entries, each of which names its INFO twice (the description and the entry)
  const auto lines = LogLines();
  for (size_t i = before; i < lines.size(); ++i) {
    log += lines[i] + "\n";
    cleanUps += lines[i].find("INFO: clean-up after the transaction aborted.") != std::string::npos;
  }
  EXPECT_EQ(cleanUps, 1u) << log;
  EXPECT_EQ(Count(log, " METHOD: ZeqoGeneralMTS.Attachment.DeleteFileUsingFileSystem"), 0u) << log;
  EXPECT_EQ(Count(log, " METHOD: ZeqoGeneralMTS.Attachment.DeleteFolder"), 0u) << log;
  EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Contract(Install(), 17)));  // the local folders it made went with the abort
}

ZEQO_INSTANTIATE_DATABASE_TEST(RefusedInsert);

}  // namespace
}  // namespace attachment_test

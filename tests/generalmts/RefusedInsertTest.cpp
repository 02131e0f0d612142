// A refused InsertAttachments leaves no folder it made behind, and the clean-up of its central copy that fails
// in turn is one log entry, not one per member it goes through.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "AttachmentFixture.h"
#include "FtpServer.h"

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

// The copy to the central storage fails, and so does its removal: a link on the share, an FTP server out of reach.
TEST_P(RefusedInsert, AFailedCleanUpOfTheCentralCopyIsLoggedOnce) {
  const std::string closedPort = std::to_string(ClosedPort());
  const struct {
    const char* mode;
    std::function<void()> plant;
    const char* error;
  } cases[] = {
      {"2", [&] { LinkOut(Contract(Dir() + "/central", 17)); }, "is a link, which the storage never follows"},
      {"3", [&] { SetParameters({{"CENTRALFILESTORAGE", "3"}, {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                                 {"FTP_PORT", closedPort}, {"FTP_USERID", "u"}, {"FTP_PASSWORD", "p"}}); },
       "FTP Connection failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("CENTRALFILESTORAGE ") + c.mode);
    for (const auto& d : {Install() + "/Quor", Dir() + "/central", Dir() + "/outside"}) fs::remove_all(d);
    SetParameters({{"CENTRALFILESTORAGE", c.mode}, {"FILESTORAGEPATH", Dir() + "/central/"}});
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
    c.plant();
    const size_t before = LogLines().size();
    const com::Error e = Caught([&] { Insert(17); });
    EXPECT_NE(e.Description().find(c.error), std::string::npos) << e.Description();
    std::string log;
    size_t cleanUps = 0;  // entries; each names its INFO twice (in the description and the entry)
    const auto lines = LogLines();
    for (size_t i = before; i < lines.size(); ++i) {
      log += lines[i] + "\n";
      cleanUps += lines[i].find("INFO: clean-up after the transaction aborted.") != std::string::npos;
    }
    EXPECT_EQ(cleanUps, 1u) << log;
    for (const char* member : {"DeleteFileUsingFileSystem", "DeleteFileUsingFTP", "DeleteFolder"})
      EXPECT_EQ(Count(log, std::string(" METHOD: ZeqoGeneralMTS.Attachment.") + member), 0u) << log;
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Contract(Install(), 17)));  // the local folders it made went with the abort
  }
}

// Sixteen processes at once on one new quotation (whose writers hold no header): half store files, half have
// every insert refused after its folders were made (the source file is a link). Each store succeeds and keeps
// its folder, whichever process made or took away a level; the refused ones leave no folder.
TEST_P(RefusedInsert, RefusedAndStoringInsertsInSixteenProcesses) {
  WriteFile(Dir() + "/outside/secret.txt", "secret");
  std::vector<std::string> scripts;
  for (int p = 0; p < 16; ++p) {
    const int32_t source = 100 + p;
    std::string lines;
    for (int i = 0; i < 3; ++i) {
      const std::string name = std::to_string(source) + "_p" + std::to_string(p) + "f" + std::to_string(i) + ".doc";
      if (p % 2) {
        fs::create_directories(Folder(2, 3, 0, source));
        fs::create_symlink(Dir() + "/outside/secret.txt", Folder(2, 3, 0, source) + name);
      } else {
        WriteFile(Folder(2, 3, 0, source) + name, name);
      }
      lines += R"({"call": "ZeqoGeneralMTS.Attachment", "member": "InsertAttachments", "args": [2, 50, {"$array": )"
               R"({"lbound": [0], "shape": [1], "items": [{"$array": {"lbound": [0], "shape": [5], "items": [null, ")" +
               Folder(2, 3, 0, source) + R"(", ")" + name + R"(", 0, null]}}]}}]})" + "\n";
    }
    scripts.push_back(Dir() + "/script" + std::to_string(p) + ".jsonl");
    WriteFile(scripts.back(), lines);
  }
  const std::vector<ScriptRun> runs = RunScriptsAtOnce(ZEQO_EXE, scripts);
  for (size_t p = 0; p < runs.size(); ++p) {
    if (p % 2) {
      EXPECT_NE(runs[p].exitCode, 0) << runs[p].out;
      EXPECT_EQ(Count(runs[p].out, "is a link, which the storage never follows"), 3u) << runs[p].out;
    } else {
      EXPECT_EQ(runs[p].exitCode, 0) << runs[p].out;
      EXPECT_EQ(runs[p].out.find("error"), std::string::npos) << runs[p].out;
    }
  }
  const auto rows = Rows("SELECT ATTACHMENTID, FILENAME FROM ATTACHMENT WHERE OBJECTTYPE = 2 AND HEADERID = 50");
  ASSERT_EQ(rows.size(), 24u);
  std::set<std::string> ids, folders;
  for (const auto& row : rows) {
    const std::string id = row.substr(0, row.find('|')), name = row.substr(row.find('|') + 1);
    ids.insert(id);
    const std::string local = ReadFile(Folder(2, 50, 0, std::stoi(id)) + name);
    EXPECT_EQ(local.substr(local.find('_') + 1), name.substr(name.find('_') + 1)) << row;
  }
  for (const auto& e : fs::directory_iterator(Install() + "/Quor/FILESTORAGE/USERDATA/Quotation/50/0"))
    folders.insert(e.path().filename().string());
  EXPECT_EQ(folders, ids);  // no folder of a refused insert is left
}

ZEQO_INSTANTIATE_DATABASE_TEST(RefusedInsert);

}  // namespace
}  // namespace attachment_test

// What another database or an interrupted call left in the storage tree: a new attachment never writes over a
// file it does not know, and the folders of a process killed in the middle of a copy go with the next call.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "AttachmentFixture.h"
#include "com/Registry.h"

namespace attachment_test {
namespace {

namespace fs = std::filesystem;
using com::Variant;

class Strays : public AttachmentTest {
 protected:
  Variant Row(const std::string& name) {
    return Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant(name), Variant(0), Variant::Null()});
  }
  // The identifier the next attachment gets.
  int32_t NextId() {
    const int32_t probe = Seed(6, 99, 0, "probe", "", "", 0, true);
    Exec("DELETE FROM ATTACHMENT WHERE ATTACHMENTID = " + std::to_string(probe));
    return probe + 1;
  }
  // Every entry below root, folders included, and what the rows of a header make of it.
  static std::set<std::string> Entries(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      out.insert(fs::relative(it->path(), root).string());
    return out;
  }
  std::vector<std::string> OfRows(int32_t header) const { return StoredFiles(std::to_string(header)); }
  std::set<std::string> EntriesOfRows(int32_t header) {
    std::set<std::string> out;
    for (const auto& file : OfRows(header))
      for (fs::path p = file; !p.empty(); p = p.parent_path()) out.insert(p.string());
    return out;
  }
  std::string Contracts() const { return Install() + "/Quor/FILESTORAGE/USERDATA/Contract"; }
  std::string Document(int32_t header) const { return Contracts() + "/" + std::to_string(header); }
  // A zeqo process storing forty large files into contract 77 in one call; its process id.
  pid_t StartLargeCopy() {
    const std::string big(4 << 20, 'x');
    std::string items;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "12_part" + std::to_string(i) + ".bin";
      WriteFile(Folder(2, 3, 0, 12) + name, big);
      items += std::string(i ? "," : "") + R"({"$array": {"lbound": [0], "shape": [5], "items": [null, ")" +
               Folder(2, 3, 0, 12) + R"(", ")" + name + R"(", 0, null]}})";
    }
    const std::string script = Dir() + "/copy.jsonl";
    WriteFile(script, R"({"call": "ZeqoGeneralMTS.Attachment", "member": "InsertAttachments", "args": [6, 77, )"
                      R"({"$array": {"lbound": [0], "shape": [40], "items": [)" + items + "]}}]}\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(ZEQO_EXE, ZEQO_EXE, "script", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
};

// The folder of the new attachment already holds a file of an attachment of another database (a tree kept
// across an engine switch): the call is refused, the file stays as it was, no row is written. What an
// interrupted copy of this tree left there goes instead.
TEST_P(Strays, ANewAttachmentNeverWritesOverAFileItDoesNotKnow) {
  WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "new terms");
  const int32_t id = NextId();
  const std::string theirs = Folder(6, 17, 0, id) + std::to_string(id) + "_terms.doc";
  WriteFile(theirs, "their contract's terms");
  com::Error e = Caught([&] { NewAttachment()->InsertAttachments(6, 17, Arr({Row("12_terms.doc")})); });
  EXPECT_EQ(e.Number(), 58);
  EXPECT_NE(e.Description().find("of the new attachment " + std::to_string(id) + " already holds '" +
                                 std::to_string(id) + "_terms.doc'"),
            std::string::npos)
      << e.Description();
  EXPECT_EQ(ReadFile(theirs), "their contract's terms");
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT WHERE HEADERID = 17").empty());

  // A stray copy alone is no attachment's file.
  fs::remove_all(Folder(6, 17, 0, id));
  const int32_t next = NextId();
  WriteFile(Folder(6, 17, 0, next) + ".copy-x1y2z3", "half");
  NewAttachment()->InsertAttachments(6, 17, Arr({Row("12_terms.doc")}));
  ASSERT_EQ(OfRows(17).size(), 1u);
  EXPECT_EQ(Entries(Contracts()), EntriesOfRows(17));
  EXPECT_EQ(ReadFile(Contracts() + "/" + OfRows(17)[0]), "new terms");
}

TEST_P(Strays, AProcessKilledDuringACopyLeavesNothingOnceTheNextCallRuns) {
  WriteFile(Folder(2, 3, 0, 12) + "12_small.txt", "small");
  const pid_t pid = StartLargeCopy();
  ASSERT_GE(pid, 0);
  // Killed once the first attachment's folder is there.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (fs::exists(Document(77) + "/0", ec) && !fs::is_empty(Document(77) + "/0", ec)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the kill";
  EXPECT_FALSE(Entries(Document(77)).empty());  // what the killed process left
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT WHERE HEADERID = 77").empty());

  NewAttachment()->InsertAttachments(6, 77, Arr({Row("12_small.txt")}));
  ASSERT_EQ(OfRows(77).size(), 1u);
  EXPECT_EQ(Entries(Contracts()), EntriesOfRows(77));  // no stray folder, no temporary file
  EXPECT_TRUE(Entries(Install() + "/Quor/FILESTORAGE/PENDING").empty());
  // What the class makes is its owner's only.
  for (const auto& entry : Entries(Document(77))) {
    const auto st = fs::status(Document(77) + "/" + entry);
    EXPECT_EQ(st.permissions(), st.type() == fs::file_type::directory ? fs::perms::owner_all
                                                                       : fs::perms::owner_read | fs::perms::owner_write)
        << entry;
  }
}

// The folders of a writer that is still at work are its own: the calls of another process on the same document
// meanwhile leave them alone, and every row of both ends with its file.
TEST_P(Strays, ALiveWritersFoldersAreLeftAlone) {
  // A source name no stored name of this test can equal.
  WriteFile(Folder(2, 3, 0, 99999) + "99999_small.txt", "small");
  const pid_t pid = StartLargeCopy();
  ASSERT_GE(pid, 0);
  int status = 0, calls = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    NewAttachment()->InsertAttachments(
        6, 77, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 99999)), Variant("99999_small.txt"), Variant(0),
                         Variant::Null()})}));
    ++calls;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OfRows(77).size(), 40u + calls);
  EXPECT_EQ(Entries(Contracts()), EntriesOfRows(77));
  for (const auto& file : OfRows(77))
    EXPECT_EQ(ReadFile(Contracts() + "/" + file).size(), file.find("part") != std::string::npos ? 4u << 20 : 5u)
        << file;
}

ZEQO_INSTANTIATE_DATABASE_TEST(Strays);

}  // namespace
}  // namespace attachment_test

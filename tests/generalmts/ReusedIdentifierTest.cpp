// An aborted insert's clean-up and a later insert that gets the same identifier (an engine that hands a rolled
// back identifier out again): the clean-up takes away only the folder of the call that made it, never the
// file of the one that came after.
#include <dirent.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "AttachmentFixture.h"

namespace {

// The clean-up reads a folder before it removes it: armed, this program's fdopendir pauses there once, starts
// the later insert and gives it a moment, as a scheduler could.
std::string g_pauseBelow;
pid_t g_later = -1;
std::string g_laterScript;

bool Below(int fd, const std::string& folder) {
  char path[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  const std::string p(path, static_cast<size_t>(n));
  return p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0;
}

}  // namespace

extern "C" DIR* fdopendir(int fd) {
  using Open = DIR* (*)(int);
  static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fdopendir"));
  if (!g_pauseBelow.empty() && Below(fd, g_pauseBelow)) {
    g_pauseBelow.clear();
    g_later = ::fork();
    if (g_later == 0) {
      ::execl(ZEQO_EXE, ZEQO_EXE, "script", g_laterScript.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(g_later, &status, WNOHANG) == g_later) {
        g_later = WIFEXITED(status) ? -(100 + WEXITSTATUS(status)) : -99;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return next(fd);
}

namespace attachment_test {
namespace {

using com::Variant;

class ReusedIdentifier : public AttachmentTest {};

TEST_P(ReusedIdentifier, TheAbortedCallsCleanUpLeavesTheLaterInsertsFile) {
  // The refused call: its first file is stored, its second is a link, so it aborts after its folders were made.
  WriteFile(Folder(2, 3, 0, 12) + "12_first.doc", "first");
  std::filesystem::create_symlink(Dir() + "/nowhere", Folder(2, 3, 0, 12) + "12_link.doc");
  WriteFile(Folder(2, 3, 0, 13) + "13_later.doc", "later");
  g_later = -1;
  g_laterScript = Dir() + "/later.jsonl";
  WriteFile(g_laterScript,
            R"({"call": "ZeqoGeneralMTS.Attachment", "member": "InsertAttachments", "args": [2, 50, {"$array": )"
            R"({"lbound": [0], "shape": [1], "items": [{"$array": {"lbound": [0], "shape": [5], "items": [null, ")" +
                Folder(2, 3, 0, 13) + R"(", "13_later.doc", 0, null]}}]}}]})" + "\n");
  g_pauseBelow = Install() + "/Quor/FILESTORAGE/USERDATA/Quotation/50/0/";
  const auto row = [&](const char* name) {
    return Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant(name), Variant(0), Variant::Null()});
  };
  const com::Error e = Caught([&] { NewAttachment()->InsertAttachments(2, 50, Arr({row("12_first.doc"), row("12_link.doc")})); });
  g_pauseBelow.clear();
  EXPECT_NE(e.Number(), 0);
  ASSERT_NE(g_later, -1) << "the clean-up never read the folder it made";
  if (g_later > 0) {
    int status = 0;
    ASSERT_EQ(::waitpid(g_later, &status, 0), g_later);
    g_later = WIFEXITED(status) ? -(100 + WEXITSTATUS(status)) : -99;
  }
  EXPECT_EQ(g_later, -100) << "the later insert failed";
  const auto rows = Rows("SELECT ATTACHMENTID, FILENAME FROM ATTACHMENT WHERE OBJECTTYPE = 2 AND HEADERID = 50");
  ASSERT_EQ(rows.size(), 1u);
  const std::string id = rows[0].substr(0, rows[0].find('|')), name = rows[0].substr(rows[0].find('|') + 1);
  EXPECT_EQ(ReadFile(Folder(2, 50, 0, std::stoi(id)) + name), "later") << rows[0];
}

ZEQO_INSTANTIATE_DATABASE_TEST(ReusedIdentifier);

}  // namespace
}  // namespace attachment_test

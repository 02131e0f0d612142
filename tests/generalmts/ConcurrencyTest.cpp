// Two processes storing into the same new header at once, each through the command-line host: both succeed,
// locally and on the FTP server, whichever makes a shared folder first.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "AttachmentFixture.h"
#include "FtpServer.h"

namespace attachment_test {
namespace {

class Concurrency : public AttachmentTest {};

TEST_P(Concurrency, TwoProcessesStoringIntoOneNewHeaderBothSucceed) {
  FtpServer server(Dir() + "/ftproot");
  SetParameters({{"CENTRALFILESTORAGE", "3"},
                 {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                 {"FTP_PORT", std::to_string(server.Port())},
                 {"FTP_USERID", server.User()},
                 {"FTP_PASSWORD", server.Password()}});
  std::vector<std::string> scripts;
  for (int p = 0; p < 2; ++p) {
    std::string lines;
    for (int i = 0; i < 5; ++i) {
      // For p 1 and i 3 this gives "11_p1f3.doc"; each process reads from quotation 3's folder 10
      // + p.
      const std::string name = std::to_string(10 + p) + "_p" + std::to_string(p) + "f" + std::to_string(i) + ".doc";
      WriteFile(Folder(2, 3, 0, 10 + p) + name, name);
      // One JSON call per line: InsertAttachments onto contract 77 with one copy row (header
      // level, source folder, source name, 0, null).
      std::string line = R"({"call": "ZeqoGeneralMTS.Attachment", "member": "InsertAttachments", "args": [6, 77, {"$array":
        {"lbound": [0], "shape": [1], "items": [{"$array": {"lbound": [0], "shape": [5], "items": [null, ")" +
               Folder(2, 3, 0, 10 + p) + R"(", ")" + name + R"(", 0, null]}}]}}]})";
      // The raw string holds a newline, which would split the call across two lines of the .jsonl
      // script.
      line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
      lines += line + "\n";
    }
    scripts.push_back(Dir() + "/script" + std::to_string(p) + ".jsonl");
    WriteFile(scripts.back(), lines);
  }
  for (const ScriptRun& run : RunScriptsAtOnce(ZEQO_EXE, scripts)) {
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Output containing "error" fails the run even when the exit code is 0.
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
  }
  const auto rows = Rows("SELECT ATTACHMENTID, FILENAME FROM ATTACHMENT WHERE HEADERID = 77 ORDER BY ATTACHMENTID");
  // Two processes of five files each give ten rows.
  ASSERT_EQ(rows.size(), 10u);
  for (const auto& row : rows) {
    // Each row comes back as "id|FILENAME".
    const std::string id = row.substr(0, row.find('|')), name = row.substr(row.find('|') + 1);
    const std::string rel = "/Quor/FILESTORAGE/USERDATA/Contract/77/0/" + id + "/" + name;
    // Each file holds its source's stored name.
    const std::string local = ReadFile(Install() + rel);
    // Both sides drop everything up to the first '_', the id prefix, so a file is matched to the
    // name it was copied from.
    EXPECT_EQ(local.substr(local.find('_') + 1), name.substr(name.find('_') + 1)) << row;
    // The FTP server's copy must equal the local one.
    EXPECT_EQ(ReadFile(server.Root() + rel), local) << row;
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(Concurrency);

}  // namespace
}  // namespace attachment_test

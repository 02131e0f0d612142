// Central storage on an FTP server that fails: one that stops answering in the middle of a call (SIGSTOP keeps
// its connections and answers nothing), one that refuses the login or active mode, one that is not there or is
// killed half way. Each call ends within its time-out with its step's error, followed by the reason.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AttachmentFixture.h"
#include "FtpServer.h"
#include "Lib/Lib_Enum.h"
#include "ado/Diagnostics.h"

namespace attachment_test {
namespace {

using com::Variant;

constexpr int kTimeout = 2;  // FTP_TIMEOUT of these tests, in seconds
constexpr int kWatchdog = 25;  // a call still running by then hangs

// How a call run in a child process ended.
struct Ended {
  bool hung = true;  // killed by the watchdog, or died without a word
  int32_t number = 0;  // 0: it succeeded
  std::string description;
  double seconds = 0;
};

size_t Count(const std::string& log, const std::string& command) {
  size_t n = 0;
  for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1))
    if (at == 0 || log[at - 1] == '\n') ++n;
  return n;
}

class FtpFailure : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start("");
  }
  void TearDown() override {
    server_.reset();  // continued, then ended
    AttachmentTest::TearDown();
  }
  // A new server with the behaviours of ftpserver.py, and the parameters that use it.
  void Start(const std::string& options) {
    server_.reset();
    server_ = std::make_unique<FtpServer>(Dir() + "/ftproot", options);
    SetParameters({{"CENTRALFILESTORAGE", "3"},
                   {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                   {"FTP_PORT", std::to_string(server_->Port())},
                   {"FTP_USERID", server_->User()},
                   {"FTP_PASSWORD", server_->Password()},
                   {"FTP_TRANSFERTYPE", ""},
                   {"FTP_TIMEOUT", std::to_string(kTimeout)}});
  }
  // A copy row of a new quotation file holding content.
  Variant CopyRow(const std::string& own, const std::string& content) {
    const int32_t n = ++source_;
    WriteFile(Folder(2, 3, 0, n) + std::to_string(n) + "_" + own, content);
    return Arr({Variant::Null(), Variant(Folder(2, 3, 0, n)), Variant(std::to_string(n) + "_" + own), Variant(0),
                Variant::Null()});
  }
  // Runs call in a child process under a watchdog; meanwhile runs in this process while the child works.
  Ended InChild(const std::function<void()>& call, const std::function<void()>& meanwhile = {}) {
    ado::ClosePooledSessions();  // the child opens sessions of its own
    int out[2];
    if (::pipe(out) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      ::alarm(kWatchdog);
      std::string said = "0\n";
      try {
        call();
      } catch (const com::Error& e) {
        said = std::to_string(e.Number()) + "\n" + e.Description();
      }
      for (size_t at = 0; at < said.size();) {
        const ssize_t n = ::write(out[1], said.data() + at, said.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(out[1]);
    if (meanwhile) meanwhile();
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Ended e;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t cut = said.find('\n');
    e.hung = !WIFEXITED(status) || cut == std::string::npos;
    if (!e.hung) {
      e.number = static_cast<int32_t>(std::stoll(said.substr(0, cut)));
      e.description = said.substr(cut + 1);
    }
    return e;
  }
  // The step's error: its number, then its own text followed at once by the reason; never a password.
  void ExpectStepError(const Ended& e, int32_t error, const std::string& text, const std::string& reason) {
    const std::string log = server_->Commands();
    SCOPED_TRACE("the server's last commands:\n" + log.substr(log.size() > 1200 ? log.size() - 1200 : 0));
    ASSERT_FALSE(e.hung) << "the call did not end within " << kWatchdog << " s";
    EXPECT_EQ(e.number, Lib::ProductErrorNumber(error)) << e.description;
    EXPECT_NE(e.description.find(" DESC: " + text), std::string::npos) << e.description;
    const size_t why = e.description.find(". Reason: ", e.description.find(" DESC: "));
    ASSERT_NE(why, std::string::npos) << e.description;
    EXPECT_NE(e.description.find(reason, why), std::string::npos) << e.description;
    for (const std::string& secret : {server_->Password(), std::string("wrong-") + server_->Password()}) {
      EXPECT_EQ(e.description.find(secret), std::string::npos) << e.description;
      for (const auto& line : LogLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  std::unique_ptr<FtpServer> server_;
  int source_ = 10;
};

// The server stops answering: while a large file is being stored, while one is being fetched, and between the
// two files of one InsertAttachments. Each call fails within a few time-outs (the stall, then the clean-up's one
// attempt to connect), leaves no row and, for the fetch, no file in the local folder.
TEST_P(FtpFailure, AFrozenServerFailsTheCallWithinItsTimeOut) {
  const std::string big(32u << 20, 'b');
  const struct {
    const char* what;
    const char* options;
    int32_t header;  // the contract whose local folders the call writes
    std::function<void()> prepare;
    std::function<void()> call;
    int32_t error;
    std::string text;
  } cases[] = {
      {"a store under way", "freeze-stor", 17, [] {},
       [&] { NewAttachment()->InsertAttachments(6, 17, Arr({CopyRow("big.bin", big)})); },
       EProductError::FtpUploadFailed, "The file '"},
      {"a fetch under way", "freeze-retr", 19,
       [&] {
         const int32_t id = Seed(6, 19, 0, "big.bin", "", "", 0, true);
         WriteFile(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/19/0/" + std::to_string(id) + "/" +
                       std::to_string(id) + "_big.bin",
                   big);
       },
       [&] {
         const std::string id = Rows("SELECT ATTACHMENTID FROM ATTACHMENT").at(0);
         NewAttachment()->SyncFile(6, 19, std::stoi(id), id + "_big.bin", Variant::Missing(), Variant::Missing());
       },
       EProductError::FtpFileNotRetrieved, "File '/Quor/FILESTORAGE/USERDATA/Contract/19/0/"},
      {"between two files", "freeze-next", 18, [] {},
       [&] {
         NewAttachment()->InsertAttachments(6, 18, Arr({CopyRow("one.doc", "one"), CopyRow("two.doc", "two")}));
       },
       EProductError::FtpUploadFailed, "The directory '/Quor/FILESTORAGE/USERDATA/Contract/18/0/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.options);
    c.prepare();
    const size_t rows = Rows("SELECT ATTACHMENTID FROM ATTACHMENT").size();
    const Ended e = InChild(c.call);
    EXPECT_TRUE(server_->Stopped()) << "the server never froze";
    ExpectStepError(e, c.error, c.text, "");
    EXPECT_LT(e.seconds, 3 * kTimeout + 4) << e.description;
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT").size(), rows);
    EXPECT_EQ(Walk(Install() + "/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(c.header)),
              std::vector<std::string>{});
  }
}

// A wrong password, an unknown user, a port where nothing listens, a server that refuses active mode: the
// step's number and text as they are, then the client library's and the server's words. A refused login costs
// the call one login: its clean-up has nothing to take back and does not log in again.
TEST_P(FtpFailure, EachStepsErrorSaysWhy) {
  const auto connectionFailed = [&](const std::string& port, const std::string& user) {
    return "FTP Connection failed. \r\nServer : 127.0.0.1\r\nPort : " + port + "\r\nUser Id : " + user;
  };
  const std::string closedPort = std::to_string(ClosedPort());
  const auto port = [&] { return std::to_string(server_->Port()); };
  const struct {
    const char* what;
    const char* options;
    std::function<std::map<std::string, std::string>()> parameters;
    int32_t error;
    std::function<std::string()> text;  // the step's own text (the file's names the new attachment: its start)
    std::string reason;
    size_t logins;  // USER commands the server receives
  } cases[] = {
      {"a wrong password", "", [&] { return std::map<std::string, std::string>{{"FTP_PASSWORD", "wrong-" + server_->Password()}}; },
       EProductError::FtpConnectionFailed, [&] { return connectionFailed(port(), server_->User()); },
       "530 Authentication failed", 1},
      {"an unknown user", "", [] { return std::map<std::string, std::string>{{"FTP_USERID", "nobody"}}; },
       EProductError::FtpConnectionFailed, [&] { return connectionFailed(port(), "nobody"); },
       "530 Authentication failed", 1},
      {"a closed port", "", [&] { return std::map<std::string, std::string>{{"FTP_PORT", closedPort}}; },
       EProductError::FtpConnectionFailed, [&] { return connectionFailed(closedPort, server_->User()); },
       "Connection refused", 0},
      {"refused active mode", "refuse-active", [] { return std::map<std::string, std::string>{}; },
       EProductError::FtpUploadFailed, [] { return std::string("The file '"); }, "550 Permission denied", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.options);
    SetParameters(c.parameters());
    const std::string text = c.text();
    const size_t before = server_->Commands().size();  // the log goes on from the server before
    const Ended e = InChild([&] { NewAttachment()->InsertAttachments(6, 17, Arr({CopyRow("terms.doc", "terms")})); });
    ExpectStepError(e, c.error, text, c.reason);
    if (c.error == EProductError::FtpUploadFailed) {
      EXPECT_NE(e.description.find("' could not be uploaded on to the file server. Reason: "), std::string::npos)
          << e.description;
    }
    const std::string log = server_->Commands().substr(before);
    EXPECT_EQ(Count(log, "USER "), c.logins) << log;
    EXPECT_TRUE(Rows("SELECT ATTACHMENTID FROM ATTACHMENT").empty());
  }
}

// The server dies between two files of one call: the step that met the dead connection fails with its reason,
// and the clean-up, which finds nothing listening, ends at once.
TEST_P(FtpFailure, AServerKilledHalfWayGivesTheStepsErrorWithItsReason) {
  Start("freeze-next");
  const Ended e = InChild(
      [&] { NewAttachment()->InsertAttachments(6, 18, Arr({CopyRow("one.doc", "one"), CopyRow("two.doc", "two")})); },
      [&] {
        for (int i = 0; i < 20000 && !server_->Stopped(); ++i) ::usleep(1000);
        ::kill(server_->Pid(), SIGKILL);
      });
  ExpectStepError(e, EProductError::FtpUploadFailed, "The directory '/Quor/FILESTORAGE/USERDATA/Contract/18/0/", "");
  EXPECT_LT(e.seconds, kTimeout + 4) << e.description;
  EXPECT_TRUE(Rows("SELECT ATTACHMENTID FROM ATTACHMENT").empty());
}

// The removals after a deletion's commit, against a server that stopped answering before the call: the call's
// removals share one attempt to connect, so four attachments cost one time-out, not four. The rows go, the
// server's files stay, and each removal that could not be done is logged.
TEST_P(FtpFailure, TheRemovalsOfADeletionWaitForAFrozenServerOnce) {
  for (const char* own : {"a.doc", "b.doc", "c.doc", "d.doc"})
    NewAttachment()->InsertAttachments(6, 17, Arr({CopyRow(own, own)}));
  const std::string tree = server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17";
  const std::vector<std::string> stored = Walk(tree);
  ASSERT_EQ(stored.size(), 4u);
  ::kill(server_->Pid(), SIGSTOP);
  const size_t before = LogLines().size();
  const Ended e = InChild([&] { NewAttachment()->DeleteDocument(6, 17, Variant::Missing()); });
  ::kill(server_->Pid(), SIGCONT);
  ASSERT_FALSE(e.hung);
  EXPECT_EQ(e.number, 0) << e.description;
  EXPECT_LT(e.seconds, 2 * kTimeout + 3);
  EXPECT_TRUE(Rows("SELECT ATTACHMENTID FROM ATTACHMENT").empty());
  EXPECT_EQ(Walk(tree), stored);
  size_t failed = 0;
  const auto lines = LogLines();
  for (size_t i = before; i < lines.size(); ++i)
    failed += lines[i].find("INFO: removal after the transaction committed.") != std::string::npos;
  EXPECT_GE(failed, 4u);
}

ZEQO_INSTANTIATE_DATABASE_TEST(FtpFailure);

}  // namespace
}  // namespace attachment_test

// Central storage on a real FTP server on loopback: the directory walk, replacement, deletion, fetches, and
// refused or unreachable servers, whose errors never hold the password.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AttachmentFixture.h"
#include "FtpServer.h"
#include "ftp/Ftp.h"
#include "Lib/Lib_Enum.h"

namespace attachment_test {
namespace {

using com::Variant;

// Each test gets a fresh FtpServer rooted in Dir() + "/ftproot", and the storage parameters point
// at it; the tests run once per database that ZEQO_INSTANTIATE_DATABASE_TEST instantiates.
class Ftp : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    // When the base setup skipped or failed fatally, no server is started, and server_ stays null.
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<FtpServer>(Dir() + "/ftproot");
    UseServer(server_->Port(), server_->Password());
  }
  void TearDown() override {
    // The server child is killed and reaped before the base fixture's teardown runs.
    server_.reset();
    AttachmentTest::TearDown();
  }
  void UseServer(int port, const std::string& password, const std::string& type = "") {
    // Tests call this again to swap in a wrong password or a transfer type; the user always comes
    // from the running server.
    SetParameters({{"CENTRALFILESTORAGE", "3"},
                   {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                   {"FTP_PORT", std::to_string(port)},
                   {"FTP_USERID", server_->User()},
                   {"FTP_PASSWORD", password},
                   {"FTP_TRANSFERTYPE", type}});
  }
  // Stores a copy row of a quotation file as an attachment of contract 17's header (or of the line).
  void Store(const std::string& own, const std::string& content, const Variant& line = Variant::Null()) {
    // source_ starts at 10, so the first Store writes source file "11_terms.doc" into Folder(2, 3,
    // 0, 11); the uploaded copy is named after the attachment's own id instead, e.g.
    // "1_terms.doc".
    const int32_t n = ++source_;
    WriteFile(Folder(2, 3, 0, n) + std::to_string(n) + "_" + own, content);
    NewAttachment()->InsertAttachments(
        6, 17,
        Arr({Arr({line, Variant(Folder(2, 3, 0, n)), Variant(std::to_string(n) + "_" + own), Variant(0),
                  Variant::Null()})}));
  }
  // The changes of directory and the folders made since the log held before characters.
  std::vector<std::string> FolderCommands(size_t before) const {
    std::vector<std::string> out;
    // Only log text after the offset "before" is looked at, so commands of earlier calls are not
    // counted.
    std::istringstream in(server_->Commands().substr(before));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("CWD ", 0) == 0 || line.rfind("MKD ", 0) == 0) out.push_back(line);
    return out;
  }
  std::string Remote(const std::string& path) const { return ReadFile(server_->Root() + path); }
  // The password appears in no error, log entry or captured standard error.
  void ExpectNoSecret(const com::Error& e, const std::string& stderrText) {
    const std::string& pw = server_->Password();
    EXPECT_EQ(e.Description().find(pw), std::string::npos);
    EXPECT_EQ(stderrText.find(pw), std::string::npos);
    for (const auto& line : LogLines()) EXPECT_EQ(line.find(pw), std::string::npos) << line;
    // A non-empty log is required so that the checks above cannot pass merely because nothing was
    // logged.
    EXPECT_FALSE(LogLines().empty());
  }
  std::unique_ptr<FtpServer> server_;
  // The first Store uses source 11; the InsertAttachments case of a later test reuses sources 11
  // to 13, which the first three Stores wrote.
  int source_ = 10;
};

// Attachment 1 of contract 17 on no line lands under folder 0/1. Nothing exists yet, so every
// level is tried with CWD and then made with MKD.
TEST_P(Ftp, AFirstUploadWalksTheDirectoriesThenStores) {
  Store("terms.doc", "terms");
  const std::string dir = "/Quor/FILESTORAGE/USERDATA/Contract/17/0/1";
  EXPECT_EQ(Remote(dir + "/1_terms.doc"), "terms");
  const std::string log = server_->Commands();
  std::string walk;
  for (const char* level : {"/Quor", "/Quor/FILESTORAGE", "/Quor/FILESTORAGE/USERDATA",
                            "/Quor/FILESTORAGE/USERDATA/Contract", "/Quor/FILESTORAGE/USERDATA/Contract/17",
                            "/Quor/FILESTORAGE/USERDATA/Contract/17/0", "/Quor/FILESTORAGE/USERDATA/Contract/17/0/1"})
    walk += std::string("CWD ") + level + "\nMKD " + level + "\n";
  // The walk must appear in the log as one uninterrupted run of commands, level by level from the
  // top.
  EXPECT_NE(log.find(walk), std::string::npos) << log;
  EXPECT_NE(log.find("TYPE I\nSTOR " + dir + "/1_terms.doc\n"), std::string::npos) << log;
  // The server logs the password as asterisks, so only the masked form is checked.
  EXPECT_NE(log.find("PASS ******"), std::string::npos);
}

TEST_P(Ftp, ASecondUploadMakesOnlyTheMissingDirectoryAndReplacesTheFile) {
  Store("terms.doc", "terms");
  // A file of the second attachment's name already on the server is replaced.
  WriteFile(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/2/2_terms.doc", "old");
  const size_t before = server_->Commands().size();
  Store("terms.doc", "new terms");
  const std::string log = server_->Commands().substr(before);
  EXPECT_EQ(Remote("/Quor/FILESTORAGE/USERDATA/Contract/17/0/2/2_terms.doc"), "new terms");
  // A folder that already exists costs one CWD and no MKD at all.
  EXPECT_EQ(log.find("MKD"), std::string::npos) << log;
  EXPECT_NE(log.find("CWD /Quor/FILESTORAGE/USERDATA/Contract/17/0/2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TYPE I\nSTOR /Quor/FILESTORAGE/USERDATA/Contract/17/0/2/2_terms.doc\n"), std::string::npos) << log;
}

// The expected commands show the search order. The target folder is tried first, then its parent.
// When both fail, the levels from /Quor down to the document are entered one by one, and each
// missing level is entered, fails, and is made.
TEST_P(Ftp, AFolderCostsOneChangeOfDirectoryWhenItExistsAndOnlyItsMissingLevelsAreMade) {
  const std::string doc = "/Quor/FILESTORAGE/USERDATA/Contract/17";
  Store("terms.doc", "terms");  // attachment 1: the whole walk
  // The folder of attachment 2 is made beforehand, so the first case finds it.
  std::filesystem::create_directories(server_->Root() + doc + "/0/2");
  // The levels down to the document, entered one by one on the walk.
  std::vector<std::string> walkToDocument;
  for (const char* level : {"/Quor", "/Quor/FILESTORAGE", "/Quor/FILESTORAGE/USERDATA",
                            "/Quor/FILESTORAGE/USERDATA/Contract", "/Quor/FILESTORAGE/USERDATA/Contract/17"})
    walkToDocument.push_back(std::string("CWD ") + level);
  std::vector<std::string> newLine = {"CWD " + doc + "/4/4", "CWD " + doc + "/4"};
  newLine.insert(newLine.end(), walkToDocument.begin(), walkToDocument.end());
  newLine.insert(newLine.end(),
                 {"CWD " + doc + "/4", "MKD " + doc + "/4", "CWD " + doc + "/4/4", "MKD " + doc + "/4/4"});
  const struct {
    const char* what;
    Variant line;
    std::string file;
    std::vector<std::string> commands;
  } cases[] = {
      {"an existing folder", Variant::Null(), doc + "/0/2/2_terms.doc", {"CWD " + doc + "/0/2"}},
      {"a new folder in an existing one",
       Variant::Null(),
       doc + "/0/3/3_terms.doc",
       {"CWD " + doc + "/0/3", "CWD " + doc + "/0", "MKD " + doc + "/0/3"}},
      {"a new folder two levels deep", Variant(4), doc + "/4/4/4_terms.doc", newLine},
  };
  for (const auto& c : cases) {
    const size_t before = server_->Commands().size();
    // The content is the case name, so the Remote check proves that this case's upload landed at
    // c.file.
    Store("terms.doc", c.what, c.line);
    EXPECT_EQ(FolderCommands(before), c.commands) << c.what;
    EXPECT_EQ(Remote(c.file), c.what);
  }
}

TEST_P(Ftp, ALevelThatCanBeNeitherMadeNorEnteredFailsTheUploadAndEndsTheConnection) {
  const std::string doc = "/Quor/FILESTORAGE/USERDATA/Contract/17";
  Store("terms.doc", "terms");
  // A file where a folder of the walk must be: the folder itself, or a level above it.
  const struct {
    Variant line;
    std::string blocked;
  } cases[] = {{Variant::Null(), doc + "/0/2"}, {Variant(5), doc + "/5"}};
  for (const auto& c : cases) {
    // A plain file at the folder's path makes both MKD and CWD fail there.
    WriteFile(server_->Root() + c.blocked, "a file");
    const size_t before = server_->Commands().size();
    com::Error e = Caught([&] { Store("terms.doc", "terms", c.line); });
    EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FtpUploadFailed)) << c.blocked;
    EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.FTPUtility.PutFile"), std::string::npos);
    EXPECT_NE(e.Description().find(" DESC: The directory '" + c.blocked + "' could not be created on the file server."),
              std::string::npos)
        << e.Description();
    // Made again, then entered again, then the connection is closed.
    const std::string log = server_->Commands().substr(before);
    // After a failed MKD, the upload tries CWD once more and then ends the session with QUIT.
    EXPECT_NE(log.find("MKD " + c.blocked + "\nCWD " + c.blocked + "\nQUIT\n"), std::string::npos) << log;
    // The leading newline keeps a path that merely contains "STOR" from matching; no file is sent
    // once a level fails.
    EXPECT_EQ(log.find("\nSTOR "), std::string::npos) << log;
  }
}

// How often a command was received in a piece of the log.
size_t Count(const std::string& log, const std::string& command) {
  size_t n = 0;
  // Searching again from at + 1 finds every occurrence. Only matches at the start of a line count,
  // so for "USER u\nPASS ******\n" the count of "PASS " is 1.
  for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1))
    if (at == 0 || log[at - 1] == '\n') ++n;
  return n;
}

// The commands of a piece of the log, one list per file, each ending with its STOR; the address of a data
// connection (EPRT, PORT) left out.
std::vector<std::vector<std::string>> CommandsPerFile(const std::string& log) {
  // The list starts with one empty entry, and each STOR closes the current entry and opens the
  // next. "USER\nSTOR a\nSTOR b\nQUIT\n" gives [[USER, STOR a], [STOR b]] once the trailing [QUIT]
  // is dropped.
  std::vector<std::vector<std::string>> files(1);
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // Cutting the line to four characters keeps "EPRT" or "PORT" but drops the per-connection
    // address, so lists compare equal across runs.
    if (line.rfind("EPRT ", 0) == 0 || line.rfind("PORT ", 0) == 0) line.resize(4);
    files.back().push_back(line);
    if (line.rfind("STOR ", 0) == 0) files.emplace_back();
  }
  files.pop_back();  // what follows the last STOR
  return files;
}

// CopyDocument copies attachments 1 to 3 of contract 17 to contract 40 as 4 to 6. Its first file
// makes folder 0 there, so later folders are only made. InsertAttachments then adds 7 to 9 under
// that existing folder, so each later folder is tried with CWD before the MKD.
TEST_P(Ftp, TheFilesOfOneCallShareOneLoginAndAFolderUnderOneTheCallMadeCostsOnlyItsMaking) {
  const std::string target = "/Quor/FILESTORAGE/USERDATA/Contract/40/0/";
  const struct {
    const char* what;
    std::function<void()> call;
    std::vector<int32_t> ids;  // the attachments the call stores, in order
    bool parentMadeByTheCall;  // whether the call's connection made the line's folder, or found it there
  } cases[] = {
      {"CopyDocument",
       [&] { NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing()); },
       {4, 5, 6},
       true},
      {"InsertAttachments",
       [&] {
         std::vector<Variant> rows;
         for (int32_t n = 11; n <= 13; ++n)
           rows.push_back(Arr({Variant::Null(), Variant(Folder(2, 3, 0, n)), Variant(std::to_string(n) + "_terms.doc"),
                               Variant(0), Variant::Null()}));
         NewAttachment()->InsertAttachments(6, 40, Variant(com::SafeArray::Vector(std::move(rows))));
       },
       {7, 8, 9},
       false},
  };
  // These also write sources 11, 12 and 13, which the InsertAttachments case reads.
  for (int i = 0; i < 3; ++i) Store("terms.doc", "terms " + std::to_string(i));  // attachments 1-3 of contract 17
  for (const auto& c : cases) {
    const size_t before = server_->Commands().size();
    c.call();
    const std::string log = server_->Commands().substr(before);
    EXPECT_EQ(Count(log, "USER "), 1u) << c.what << ": " << log;
    EXPECT_EQ(Count(log, "PASS "), 1u) << c.what;
    EXPECT_EQ(Count(log, "STOR "), 3u) << c.what;
    EXPECT_EQ(Count(log, "QUIT"), 1u) << c.what;
    // The session must end with QUIT as the very last command of the call.
    EXPECT_EQ(log.substr(log.size() - 5), "QUIT\n") << c.what << ": " << log;
    // After the first file the line's folder is known: a folder under it that the call made itself cannot be
    // there yet and is only made; one under a folder found there is tried first.
    const auto files = CommandsPerFile(log);
    // ASSERT stops the case here, so files[k] below is never out of range.
    ASSERT_EQ(files.size(), c.ids.size()) << c.what << ": " << log;
    // The first file is skipped because its walk depends on which folders already existed.
    for (size_t k = 1; k < c.ids.size(); ++k) {
      const std::string dir = target + std::to_string(c.ids[k]);
      std::vector<std::string> expected;
      if (!c.parentMadeByTheCall) expected.push_back("CWD " + dir);
      expected.insert(expected.end(),
                      {"MKD " + dir, "EPRT", "STOR " + dir + "/" + std::to_string(c.ids[k]) + "_terms.doc"});
      EXPECT_EQ(files[k], expected) << c.what << " " << c.ids[k];
    }
    for (int32_t id : c.ids)
      EXPECT_EQ(Remote(target + std::to_string(id) + "/" + std::to_string(id) + "_terms.doc").rfind("terms", 0), 0u)
          << c.what << " " << id;
  }
}

TEST_P(Ftp, AFailureHalfWayThroughACopyEndsItsConnectionAndReportsTheUploadError) {
  // Copies 4, 5 and 6 are made in order, so blocking the folder of 5 lets copy 4 upload and then
  // fails the second copy.
  for (int i = 0; i < 3; ++i) Store("terms.doc", "terms");  // attachments 1-3; the copies get 4-6
  const std::string blocked = "/Quor/FILESTORAGE/USERDATA/Contract/40/0/5";
  WriteFile(server_->Root() + blocked, "a file where the folder of the second copy must be");
  const size_t before = server_->Commands().size();
  com::Error e = Caught([&] { NewAttachment()->CopyDocument(6, 17, 40, Variant::Missing(), Variant::Missing()); });
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FtpUploadFailed));
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.CopyDocument"), std::string::npos);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.FTPUtility.PutFile"), std::string::npos);
  EXPECT_NE(e.Description().find(" DESC: The directory '" + blocked + "' could not be created on the file server."),
            std::string::npos)
      << e.Description();
  // One login for the copy, ended right after the failing folder; the first copy's central file goes with the
  // aborted transaction, on a connection of its own as every removal after the outcome.
  const std::string log = server_->Commands().substr(before);
  // The failure pattern is the same as for a single upload: MKD, a repeated CWD, then QUIT.
  const size_t failed = log.find("MKD " + blocked + "\nCWD " + blocked + "\nQUIT\n");
  ASSERT_NE(failed, std::string::npos) << log;
  // USER is counted only up to the failure, because the removal afterwards logs in on its own
  // connection.
  EXPECT_EQ(Count(log.substr(0, failed), "USER "), 1u) << log;
  EXPECT_EQ(Count(log, "STOR "), 1u) << log;
  // The DELE is searched from the failure onward, since the removal follows the aborted copy.
  EXPECT_NE(log.find("DELE /Quor/FILESTORAGE/USERDATA/Contract/40/0/4/4_terms.doc\n", failed), std::string::npos) << log;
  EXPECT_FALSE(Exists(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/40/0/4"));
  // The rolled-back transaction leaves no rows for contract 40.
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT WHERE HEADERID = 40").empty());
}

TEST_P(Ftp, ASCIITransfersWhenTheTransferTypeIsOne) {
  // Only "1" selects ASCII; "2", "0", an empty value and non-numeric text all give binary.
  for (const auto& [type, expected] : std::vector<std::pair<std::string, std::string>>{
           {"1", "TYPE A"}, {"2", "TYPE I"}, {"0", "TYPE I"}, {"", "TYPE I"}, {"x", "TYPE I"}}) {
    UseServer(server_->Port(), server_->Password(), type);
    const size_t before = server_->Commands().size();
    Store("t.txt", "text");
    const std::string log = server_->Commands().substr(before);
    EXPECT_NE(log.find(expected + "\nSTOR"), std::string::npos) << type << ": " << log;
  }
}

// Deleting attachment 2, whose file was removed from the server, must not fail the call. Both
// attachment folders go, but the line folder 0 stays.
TEST_P(Ftp, DeletionRemovesTheFileAndItsDirectoryAndToleratesAMissingFile) {
  Store("terms.doc", "terms");
  Store("gone.doc", "gone");
  std::filesystem::remove(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/2/2_gone.doc");
  NewAttachment()->DeleteDocument(6, 17, Variant::Missing());
  EXPECT_FALSE(Exists(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/1"));
  EXPECT_FALSE(Exists(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/2"));
  EXPECT_TRUE(Exists(server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0"));
  const std::string log = server_->Commands();
  EXPECT_NE(log.find("DELE /Quor/FILESTORAGE/USERDATA/Contract/17/0/1/1_terms.doc\n"
                     "RMD /Quor/FILESTORAGE/USERDATA/Contract/17/0/1\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
}

TEST_P(Ftp, AMissingLocalFileIsFetchedAndAMissingRemoteFileIsAnError) {
  const int32_t id = Seed(6, 17, 2, "terms.doc", "", "", 0, true);
  const std::string remoteDir = "/Quor/FILESTORAGE/USERDATA/Contract/17/2/" + std::to_string(id);
  const std::string name = std::to_string(id) + "_terms.doc";
  auto a = NewAttachment();
  com::Error e = Caught([&] { a->SyncFile(6, 17, id, name, Variant(2), Variant::Missing()); });
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FtpFileNotRetrieved));
  EXPECT_NE(e.Description().find(" DESC: File '" + remoteDir + "/" + name + "' could not be retrieved."),
            std::string::npos)
      << e.Description();
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.FTPUtility.GetFile"), std::string::npos);
  EXPECT_TRUE(a->CheckIfFolderExists(Folder(6, 17, 2, id)));
  // The local folder exists after the failed fetch but holds no file.
  EXPECT_TRUE(Walk(Folder(6, 17, 2, id)).empty());  // no half-written file left behind

  WriteFile(server_->Root() + remoteDir + "/" + name, "from the server");
  a->SyncFile(6, 17, id, name, Variant(2), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, id) + name), "from the server");
}

// A process killed in the middle of a fetch leaves nothing beside the file it was fetching: no half file
// and no temporary one, whether the file was new or is being replaced.
TEST_P(Ftp, AFetchKilledHalfWayLeavesNothingInTheFolder) {
  // 48u << 20 is 50,331,648 bytes, large enough that the transfer is still running when the server
  // is frozen.
  WriteFile(server_->Root() + "/big.bin", std::string(48u << 20, 'x'));
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing);
    const std::string folder = Dir() + "/fetch" + std::to_string(replacing);
    std::filesystem::create_directories(folder);
    if (replacing) WriteFile(folder + "/big.bin", "the previous copy");
    const size_t before = server_->Commands().size();
    // The fetch runs in a child so that it can be killed. _exit ends the child without running the
    // parent process's exit handlers or destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto session = ftp::InternetOpen("test");
      auto c = ftp::InternetConnect(session, "127.0.0.1", static_cast<uint16_t>(server_->Port()), server_->User(),
                                    server_->Password());
      ::_exit(c && ftp::FtpGetFile(c, "/big.bin", folder + "/big.bin") ? 0 : 1);
    }
    // Once the server has the RETR, the child has its local file open: freeze the server mid-transfer.
    for (int i = 0; i < 5000 && server_->Commands().find("RETR", before) == std::string::npos; ++i) ::usleep(1000);
    ::kill(server_->Pid(), SIGSTOP);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::kill(server_->Pid(), SIGCONT);
    // A normal exit means the fetch finished before the kill, and the folder check below would
    // then prove nothing.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the fetch ended before the kill";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    // The folder must hold nothing when the file was new, and exactly "big.bin" when it was being
    // replaced.
    EXPECT_EQ(names, std::vector<std::string>(replacing ? 1 : 0, "big.bin"));
    if (replacing) {
      EXPECT_EQ(ReadFile(folder + "/big.bin"), "the previous copy");
    }
  }
}

TEST_P(Ftp, ACurrentLocalFileStaysAndAnOutdatedOneIsFetched) {
  Store("terms.doc", "stored");
  const std::string remote = server_->Root() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/1/1_terms.doc";
  WriteFile(remote, "changed on the server");
  auto a = NewAttachment();
  // The local copy was written by Store just before the server file was rewritten, so it counts as
  // current, and no RETR is sent.
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant::Missing(), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 0, 1) + "1_terms.doc"), "stored");
  EXPECT_EQ(server_->Commands().find("RETR"), std::string::npos);
  utimbuf t{};
  // Setting the time an hour back makes the local copy older than the server's file, so the next
  // SyncFile fetches it.
  t.actime = t.modtime = std::time(nullptr) - 3600;
  ASSERT_EQ(::utime((Folder(6, 17, 0, 1) + "1_terms.doc").c_str(), &t), 0);
  a->SyncFile(6, 17, 1, "1_terms.doc", Variant::Missing(), Variant::Missing());
  EXPECT_EQ(ReadFile(Folder(6, 17, 0, 1) + "1_terms.doc"), "changed on the server");
  EXPECT_NE(server_->Commands().find("RETR /Quor/FILESTORAGE/USERDATA/Contract/17/0/1/1_terms.doc"), std::string::npos);
}

TEST_P(Ftp, AMissingLocalSourceIsNotMirrored) {
  // Source 99 was never written, so the row is still inserted (as attachment 1) but nothing is
  // uploaded.
  NewAttachment()->InsertAttachments(
      6, 17, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 99)), Variant("99_none.doc"), Variant(0),
                       Variant::Null()})}));
  EXPECT_EQ(Rows("SELECT FILENAME FROM ATTACHMENT"), (std::vector<std::string>{"1_none.doc"}));
  EXPECT_EQ(server_->Commands().find("STOR"), std::string::npos);
}

TEST_P(Ftp, ARefusedLoginNamesServerPortAndUserButNotThePassword) {
  // A prefixed password fails the login while the real password stays the one ExpectNoSecret
  // searches for.
  UseServer(server_->Port(), "wrong-" + server_->Password());
  // Standard error is captured so that any password the client prints there can be detected.
  testing::internal::CaptureStderr();
  com::Error e = Caught([&] { Store("terms.doc", "terms"); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FtpConnectionFailed));
  EXPECT_NE(e.Description().find(" DESC: FTP Connection failed. \r\nServer : 127.0.0.1\r\nPort : " +
                                 std::to_string(server_->Port()) + "\r\nUser Id : " + server_->User() + "."),
            std::string::npos)
      << e.Description();
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.FTPUtility.InitializeConnection"), std::string::npos);
  ExpectNoSecret(e, err);
  // The rows of the failed call are gone with its transaction.
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
}

TEST_P(Ftp, AnUnreachablePortFailsTheConnection) {
  const int closedPort = ClosedPort();
  for (const auto& [text, port] : std::vector<std::pair<std::string, int>>{
           {std::to_string(closedPort), closedPort}, {"", 21}, {"port", 21}}) {
    SetParameters({{"FTP_PORT", text}});
    testing::internal::CaptureStderr();
    com::Error e = Caught([&] { Store("terms.doc", "terms"); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FtpConnectionFailed)) << text;
    EXPECT_NE(e.Description().find("\r\nPort : " + std::to_string(port) + "\r\n"), std::string::npos) << text;
    ExpectNoSecret(e, err);
  }
}

// Each test of the fixture runs once for every database that the macro instantiates.
ZEQO_INSTANTIATE_DATABASE_TEST(Ftp);

}  // namespace
}  // namespace attachment_test

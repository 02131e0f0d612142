// The attachments of a contract against its header and against a process that dies: a writer holds the
// header (one that does not exist writes nothing; a deletion of the header either waits for the writer or
// the writer finds the header gone), and what a killed process leaves in either tree goes with the next call
// that writes there.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "AttachmentFixture.h"
#include "FtpServer.h"
#include "Lib/Lib_Enum.h"
#include "Suite/WorkflowSetup.h"
#include "ZeqoContractMTS/Contract.h"
#include "ZeqoHost.h"
#include "ado/Diagnostics.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "mts/Transaction.h"
#include "support/Transaction.h"

namespace attachment_test {
namespace {

namespace fs = std::filesystem;
using com::Variant;
using Files = std::vector<std::string>;

const int32_t kHeaderNotFound = Lib::ProductErrorNumber(EProductError::ContractHeaderNotFound);

template <class I>
std::shared_ptr<I> Joined(const char* progId) {
  auto o = std::dynamic_pointer_cast<I>(mts::GetObjectContext()->CreateInstance(progId));
  if (!o) throw std::runtime_error(std::string(progId) + " does not offer its interface");
  return o;
}

class ContractDocuments : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<FtpServer>(Dir() + "/ftproot");
    suite::CreateWorkflowSchema(ConnectionString());  // a header deletion removes the contract's routing too
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  }
  void TearDown() override {
    server_.reset();
    AttachmentTest::TearDown();
  }
  // Central storage 0 (none), 2 (the folder Dir()/central) or 3 (the FTP server).
  void Use(int mode) {
    SetParameters({{"CENTRALFILESTORAGE", std::to_string(mode)},
                   {"FILESTORAGEPATH", Central()},
                   {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                   {"FTP_PORT", std::to_string(server_->Port())},
                   {"FTP_USERID", server_->User()},
                   {"FTP_PASSWORD", server_->Password()}});
  }
  std::string Central() const { return Dir() + "/central"; }
  // Every file below the Contract level of the local tree, the central folder and the FTP server, each named
  // after its tree.
  Files Stored() const {
    Files out;
    for (const auto& [tree, root] : {std::pair<std::string, std::string>{"local", Install()},
                                     {"central", Central()}, {"ftp", server_->Root()}})
      for (const auto& f : Walk(root + "/Quor/FILESTORAGE/USERDATA/Contract")) out.push_back(tree + ":" + f);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The same for the attachments of rows (an SQL list of headers) in the trees named.
  Files OfRows(const std::string& headers, const std::vector<std::string>& trees) const {
    Files out;
    for (const auto& tree : trees)
      for (const auto& f : StoredFiles(headers)) out.push_back(tree + ":" + f);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> Trees(int mode) {
    if (mode == 2) return {"central", "local"};
    if (mode == 3) return {"ftp", "local"};
    return {"local"};
  }
  // The quotation's file as a copy row of the line (Null: of the header), and as the only row of a call.
  Variant CopyRow(const Variant& line) const {
    return Arr({line, Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(0), Variant::Null()});
  }
  Variant Row(const Variant& line) const { return Arr({CopyRow(line)}); }
  // Empties the Contract level of every tree and the attachment rows.
  void Clear() {
    Exec("DELETE FROM ATTACHMENT WHERE OBJECTTYPE = 6");
    for (const auto& root : {Install(), Central(), server_->Root()})
      fs::remove_all(root + "/Quor/FILESTORAGE/USERDATA/Contract");
  }
  // An attachment of contract header with its copy in the central tree of the mode.
  int32_t SeedStored(int mode, int32_t header, int32_t line, const std::string& own) {
    const int32_t id = Seed(6, header, line, own);
    const std::string rel = "/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(header) + "/" +
                            std::to_string(line) + "/" + std::to_string(id) + "/" + std::to_string(id) + "_" + own;
    if (mode == 2) WriteFile(Central() + rel, own);
    if (mode == 3) WriteFile(server_->Root() + rel, own);
    return id;
  }
  // Runs body as the root of a transaction in a child process, which ends as body says (a kill is _exit, so
  // nothing after it runs); the child's exit code.
  int InChild(const std::function<void()>& body) {
    ado::ClosePooledSessions();  // the child opens sessions of its own
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        zeqo::test::RunInTransaction(body);
      } catch (const com::Error& e) {
        std::fprintf(stderr, "child: %s\n", e.Description().c_str());
        ::_exit(2);
      }
      ::_exit(3);  // the transaction ended without the kill
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The next call that writes into the tree: a header attachment of contract 17.
  void NextWriter() { NewAttachment()->InsertAttachments(6, 17, Row(Variant::Null())); }
  std::unique_ptr<FtpServer> server_;
};

// Each writer of a contract's attachments, for a contract header that does not exist: 2528 and nothing in
// any tree or table. The documents of other types are not held.
TEST_P(ContractDocuments, AWriterForAContractThatDoesNotExistWritesNothing) {
  Use(2);
  const int32_t source = Seed(6, 17, 0, "source.doc");
  WriteFile(Central() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/" + std::to_string(source) + "/" +
                std::to_string(source) + "_source.doc",
            "source.doc");
  const Files before = Stored();
  struct Case {
    const char* writer;
    std::function<void()> call;
  } cases[] = {
      {"InsertAttachments", [&] { NewAttachment()->InsertAttachments(6, 4242, Row(Variant::Null())); }},
      {"InsertAttachments of a line", [&] { NewAttachment()->InsertAttachments(6, 4242, Row(Variant(2))); }},
      {"InsertAttachments of nothing", [&] { NewAttachment()->InsertAttachments(6, 4242, com::ArrayOf(std::vector<Variant>{})); }},
      {"CopyDocument", [&] { NewAttachment()->CopyDocument(6, 17, 4242, Variant::Missing(), Variant::Missing()); }},
      {"CopyDocument of a line", [&] { NewAttachment()->CopyDocument(6, 17, 4242, Variant(0), Variant(3)); }},
      {"Upload",
       [&] {
         Post({}, "terms.doc", "terms");
         NewAttachment()->Upload(6, 4242, Install(), Variant::Missing(), Variant::Missing());
       }},
      {"UpdateBatch",
       [&] {
         auto d = com::Dictionary::New();
         d->Add(Variant(source), Arr({Variant("T"), Variant(1)}));
         NewAttachment()->UpdateBatch(6, 4242, d, Variant::Missing());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    const com::Error e = Caught(c.call);
    EXPECT_EQ(e.Number(), kHeaderNotFound) << e.Description();
    EXPECT_NE(e.Description().find("Contract Header does not exist"), std::string::npos) << e.Description();
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), Files{std::to_string(source)});
    EXPECT_EQ(Stored(), before);
    for (const auto& root : {Install(), Central()})
      EXPECT_FALSE(Exists(root + "/Quor/FILESTORAGE/USERDATA/Contract/4242")) << root;
  }
  // A request for quotation of that number is no contract's.
  NewAttachment()->InsertAttachments(1, 4242, Row(Variant::Null()));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT WHERE OBJECTTYPE = 1 AND HEADERID = 4242"), Files{"1"});
}

// Sixteen processes, round after round: twelve store attachments into a draft contract and three copy its
// attachments to contracts of their own while one deletes it. Each store either comes before the deletion, and
// goes with it, or after it and fails with 2528; each copy comes before the deletion, with every file, or after
// it and copies nothing: no row and no file outlives its header, and every copied row has its file.
TEST_P(ContractDocuments, StoringWhileTheContractIsDeletedLeavesNothingWithoutItsHeader) {
  constexpr int kProcesses = 16, kRounds = 5, kDeleter = 5;
  auto copies = [](int p) { return p == 3 || p == 9 || p == 14; };
  std::vector<std::unique_ptr<zeqo_test::Session>> run;
  for (int p = 0; p < kProcesses; ++p)
    run.push_back(std::make_unique<zeqo_test::Session>(std::vector<std::string>{"script"}));
  for (int p = 0; p < kProcesses; ++p) {
    WriteFile(Folder(2, 3, 0, 12) + "12_p" + std::to_string(p) + ".doc", "p");
    if (copies(p)) ContractHeader(100 + p);
  }
  const std::string notFound = R"({"error":{"number":"0x800409E0")";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ContractHeader(1);
    Seed(6, 1, 0, "header.doc");
    Seed(6, 1, 2, "line.doc");
    for (int p = 0; p < kProcesses; ++p) {
      const std::string line =
          p == kDeleter
              ? R"({"call": "ZeqoContractMTS.Contract", "member": "DeleteHeader", "args": [{"$array": {"lbound": [0],)"
                R"( "shape": [1], "items": [1]}}, {"$empty": true}]})"
          : copies(p)
              ? R"({"call": "ZeqoGeneralMTS.Attachment", "member": "CopyDocument", "args": [6, 1, )" +
                    std::to_string(100 + p) + "]}"
              : R"({"call": "ZeqoGeneralMTS.Attachment", "member": "InsertAttachments", "args": [6, 1, {"$array":)"
                R"( {"lbound": [0], "shape": [1], "items": [{"$array": {"lbound": [0], "shape": [5], "items": [)" +
                    std::string(p % 2 ? "null" : "2") + R"(, ")" + Folder(2, 3, 0, 12) + R"(", "12_p)" +
                    std::to_string(p) + R"(.doc", 0, null]}}]}}]})";
      run[p]->WriteLine(line);
    }
    for (int p = 0; p < kProcesses; ++p) {
      const std::string a = run[p]->ReadLine().value_or("no answer");
      const bool failed = a.rfind(R"({"error")", 0) == 0;
      EXPECT_TRUE(!failed || (p != kDeleter && !copies(p) && a.rfind(notFound, 0) == 0)) << p << ": " << a;
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1"), Files{"0"});
    EXPECT_EQ(Rows("SELECT HEADERID, ATTACHMENTID FROM ATTACHMENT WHERE HEADERID = 1"), Files{});
    EXPECT_EQ(Walk(Install() + "/Quor/FILESTORAGE/USERDATA/Contract"), StoredFiles("1, 103, 109, 114"));
    Clear();
  }
  for (auto& s : run) {
    s->CloseInput();
    s->Wait();
  }
}

// A process killed right after a deletion commits, before the files went: the next call that writes into
// the tree removes them, locally and centrally.
TEST_P(ContractDocuments, FilesOfADeletionKilledAfterItsCommitGoWithTheNextWriter) {
  struct Case {
    const char* deletion;
    std::function<void(int32_t id)> call;
  } cases[] = {
      {"DeleteHeader",
       [](int32_t) {
         Variant errors;
         Joined<ZeqoContractMTS::IContract>("ZeqoContractMTS.Contract")->DeleteHeader(com::ArrayOf({Variant(1)}), errors);
       }},
      {"DeleteBatch",
       [](int32_t id) {
         Joined<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment")
             ->DeleteBatch(6, 1, com::ArrayOf({Variant(id)}), Variant::Missing());
       }},
  };
  for (int mode : {0, 2, 3})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.deletion) + " with central storage " + std::to_string(mode));
      Use(mode);
      ContractHeader(1);
      const int32_t id = SeedStored(mode, 1, 2, "line.doc");
      SeedStored(mode, 1, 0, "header.doc");
      SeedStored(mode, 17, 0, "kept.doc");
      const int exit = InChild([&] {
        mts::CurrentTransaction()->OnOutcome([](bool committed) {
          if (committed) ::_exit(0);  // killed before any other effect of the commit
        });
        c.call(id);
      });
      ASSERT_EQ(exit, 0) << "the child did not stop after the commit";
      EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT WHERE ATTACHMENTID = " + std::to_string(id)), Files{"0"});
      EXPECT_NE(Stored(), OfRows("1, 17", Trees(mode)));  // what the kill left

      NextWriter();
      EXPECT_EQ(Stored(), OfRows("1, 17", Trees(mode)));
      EXPECT_TRUE(Walk(Install() + "/Quor/FILESTORAGE/PENDING").empty());
      Exec("DELETE FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1");
      Clear();
    }
}

// A process killed in a copy, its files written and its transaction not ended: the next call that writes into
// the tree removes them, locally and centrally.
TEST_P(ContractDocuments, ACopyKilledBeforeItsTransactionEndsLeavesNoFileForGood) {
  struct Case {
    const char* copy;
    std::function<void()> call;
  } cases[] = {
      {"InsertAttachments",
       [&] {
         Joined<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment")
             ->InsertAttachments(6, 40, Arr({CopyRow(Variant::Null()), CopyRow(Variant(2))}));
       }},
      {"CopyDocument",
       [&] {
         Joined<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment")
             ->CopyDocument(6, 18, 40, Variant::Missing(), Variant::Missing());
       }},
  };
  for (int mode : {2, 3})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.copy) + " with central storage " + std::to_string(mode));
      Use(mode);
      SeedStored(mode, 18, 0, "a.doc");
      SeedStored(mode, 18, 2, "b.doc");
      const int exit = InChild([&] {
        c.call();
        ::_exit(0);  // killed before the transaction ends
      });
      ASSERT_EQ(exit, 0) << "the child did not stop in its copy";
      EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT WHERE HEADERID = 40"), Files{"0"});
      EXPECT_NE(Stored(), OfRows("18", Trees(mode)));  // what the kill left

      NextWriter();
      EXPECT_EQ(Stored(), OfRows("17, 18", Trees(mode)));
      EXPECT_TRUE(Walk(Install() + "/Quor/FILESTORAGE/PENDING").empty());
      Clear();
    }
}

ZEQO_INSTANTIATE_DATABASE_TEST(ContractDocuments);

}  // namespace
}  // namespace attachment_test

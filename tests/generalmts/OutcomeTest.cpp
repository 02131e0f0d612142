// Files follow the transaction they are written or deleted in: a caller's transaction that aborts takes the
// new files away locally and centrally and keeps the deleted ones; one that commits keeps the new files and
// deletes the others; a removal that fails after the commit is logged, never raised.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "AttachmentFixture.h"
#include "FtpServer.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace attachment_test {
namespace {

using com::Variant;
using Files = std::vector<std::string>;

// The caller: runs its body as the root of a transaction of its own and votes as told.
class Root final : public com::Object {
 public:
  std::function<void()> body;
  bool commit = true;
  void Run() {
    body();
    if (commit)
      mts::GetObjectContext()->SetComplete();
    else
      mts::GetObjectContext()->SetAbort();
  }
  const char* ClassName() const override { return "ZeqoGeneralMTSTest.Root"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Root>().Method("Run", &Root::Run).Build();
    return &t;
  }
};

void InTransaction(bool commit, const std::function<void()>& body) {
  com::RegisterFactory(
      "ZeqoGeneralMTSTest.Root", [] { return std::make_shared<Root>(); }, mts::TxAttribute::Required);
  auto root = std::static_pointer_cast<Root>(com::CreateObject("ZeqoGeneralMTSTest.Root"));
  root->body = body;
  root->commit = commit;
  std::vector<Variant> none;
  root->Invoke("Run", com::DispKind::Method, none);
}

class Outcome : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<FtpServer>(Dir() + "/ftproot");
  }
  void TearDown() override {
    server_.reset();
    AttachmentTest::TearDown();
  }
  // Central storage 2 (the folder Dir()/central) or 3 (the FTP server), on empty tables and trees.
  void Use(const std::string& mode, int port = 0) {
    SetParameters({{"CENTRALFILESTORAGE", mode},
                   {"FILESTORAGEPATH", Central()},
                   {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                   {"FTP_PORT", std::to_string(port ? port : server_->Port())},
                   {"FTP_USERID", server_->User()},
                   {"FTP_PASSWORD", server_->Password()}});
    mode_ = mode;
    Exec("DELETE FROM ATTACHMENT");
    for (const std::string& root : {Install() + "/Quor/FILESTORAGE/USERDATA/Contract", Central() + "/Quor",
                                    server_->Root() + "/Quor"})
      std::filesystem::remove_all(root);
  }
  // The attachment class as the running caller creates it: it joins the caller's transaction.
  static std::shared_ptr<ZeqoGeneralMTS::IAttachment> Joined() {
    auto a = std::dynamic_pointer_cast<ZeqoGeneralMTS::IAttachment>(
        mts::GetObjectContext()->CreateInstance("ZeqoGeneralMTS.Attachment"));
    if (!a) throw std::runtime_error("ZeqoGeneralMTS.Attachment does not offer its interface");
    return a;
  }
  std::string Central() const { return Dir() + "/central"; }
  Files Local() const { return Walk(Install() + "/Quor/FILESTORAGE/USERDATA/Contract"); }
  Files CentralFiles() const {
    return Walk((mode_ == "2" ? Central() : server_->Root()) + "/Quor/FILESTORAGE/USERDATA/Contract");
  }
  // The files the rows of the contracts name, in the layout of either tree.
  Files OfRows() const { return StoredFiles("17, 40"); }
  // A quotation file copied in as a header and a line attachment of contract 17, and contract 18's attachment
  // copied to contract 40.
  void Write() {
    WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
    const Variant source(Folder(2, 3, 0, 12));
    Joined()->InsertAttachments(
        6, 17,
        Arr({Arr({Variant::Null(), source, Variant("12_terms.doc"), Variant(0), Variant::Null()}),
             Arr({Variant(2), source, Variant("12_terms.doc"), Variant(1), Variant("TERMS")})}));
    Joined()->CopyDocument(6, 18, 40, Variant::Missing(), Variant::Missing());
  }
  std::unique_ptr<FtpServer> server_;
  std::string mode_;
};

TEST_P(Outcome, FilesWrittenInATransactionThatAbortsAreRemovedLocallyAndCentrally) {
  for (const char* mode : {"2", "3"}) {
    SCOPED_TRACE(mode);
    Use(mode);
    const int32_t own = Seed(6, 18, 0, "own.doc");
    const Files sources = Local();
    ASSERT_EQ(sources.size(), 1u);
    InTransaction(false, [&] {
      Write();
      // Until the outcome, the files are where the calls put them.
      EXPECT_EQ(Local().size(), 4u);
      EXPECT_EQ(CentralFiles().size(), 3u);
    });
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), (Files{std::to_string(own)}));
    EXPECT_EQ(Local(), sources);
    EXPECT_EQ(CentralFiles(), Files{});

    // The same calls in a transaction that commits keep every file in both trees.
    InTransaction(true, [&] { Write(); });
    const Files stored = OfRows();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(CentralFiles(), stored);
    Files local = stored;
    local.push_back("18/0/" + std::to_string(own) + "/" + std::to_string(own) + "_own.doc");
    std::sort(local.begin(), local.end());
    EXPECT_EQ(Local(), local);
  }
}

TEST_P(Outcome, DeletedFilesGoOnlyWhenTheTransactionCommits) {
  for (const char* mode : {"2", "3"}) {
    SCOPED_TRACE(mode);
    Use(mode);
    const int32_t own = Seed(6, 18, 0, "own.doc");
    const Files sources = Local();
    InTransaction(true, [&] { Write(); });
    const Files rows = Rows("SELECT * FROM ATTACHMENT ORDER BY ATTACHMENTID");
    const Files local = Local(), central = CentralFiles();
    ASSERT_EQ(central.size(), 3u);
    const int32_t copy = std::stoi(Rows("SELECT ATTACHMENTID FROM ATTACHMENT WHERE HEADERID = 40").at(0));
    InTransaction(false, [&] {
      Joined()->DeleteDocument(6, 17, Variant::Missing());
      Joined()->DeleteBatch(6, 40, Arr({Variant(copy)}), Variant::Missing());
      EXPECT_EQ(Local(), local);
      EXPECT_EQ(CentralFiles(), central);
    });
    EXPECT_EQ(Rows("SELECT * FROM ATTACHMENT ORDER BY ATTACHMENTID"), rows);
    EXPECT_EQ(Local(), local);
    EXPECT_EQ(CentralFiles(), central);

    InTransaction(true, [&] {
      Joined()->DeleteDocument(6, 17, Variant::Missing());
      Joined()->DeleteDocument(6, 40, Variant::Missing());
    });
    EXPECT_EQ(Rows("SELECT ATTACHMENTID FROM ATTACHMENT"), (Files{std::to_string(own)}));
    EXPECT_EQ(Local(), sources);
    EXPECT_EQ(CentralFiles(), Files{});
  }
}

TEST_P(Outcome, ARemovalThatFailsAfterTheCommitIsLoggedNotRaised) {
  Use("3");
  Seed(6, 18, 0, "own.doc");
  InTransaction(true, [&] { Write(); });
  const Files central = CentralFiles();
  ASSERT_EQ(central.size(), 3u);
  SetParameters({{"FTP_PORT", std::to_string(ClosedPort())}});
  // Without a caller, the call's own transaction commits when the object goes.
  NewAttachment()->DeleteDocument(6, 17, Variant::Missing());
  EXPECT_EQ(Rows("SELECT HEADERID FROM ATTACHMENT ORDER BY HEADERID"), (Files{"18", "40"}));
  EXPECT_EQ(Local().size(), 2u);
  EXPECT_EQ(CentralFiles(), central);  // the server was out of reach
  std::string log;
  for (const auto& line : LogLines()) log += line + "\n";
  EXPECT_NE(log.find("FTP Connection failed."), std::string::npos) << log;
  EXPECT_NE(log.find(" METHOD: ZeqoGeneralMTS.Attachment.DeleteFileFromCentralStorage"), std::string::npos) << log;
  EXPECT_EQ(log.find(server_->Password()), std::string::npos);
}

ZEQO_INSTANTIATE_DATABASE_TEST(Outcome);

}  // namespace
}  // namespace attachment_test

// Deletion by document, line and list, and batch changes of type code and internal flag.
#include "AttachmentFixture.h"
#include "support/FaultSweep.h"

namespace attachment_test {
namespace {

using com::Variant;

class Deletion : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h1_ = Seed(6, 17, 0, "a.doc");
    h2_ = Seed(6, 17, 0, "b.doc");
    l2_ = Seed(6, 17, 2, "c.doc");
    other_ = Seed(6, 18, 0, "d.doc");
  }
  // Sorted ascending, so the seeded ids compare in seeding order.
  std::vector<std::string> Ids() const { return Rows("SELECT ATTACHMENTID FROM ATTACHMENT ORDER BY ATTACHMENTID"); }
  int32_t h1_ = 0, h2_ = 0, l2_ = 0, other_ = 0;
};

TEST_P(Deletion, AWholeDocumentGoesWithItsRowsAndFolders) {
  // A missing line means the whole document, lines included.
  NewAttachment()->DeleteDocument(6, 17, Variant::Missing());
  EXPECT_EQ(Ids(), (std::vector<std::string>{std::to_string(other_)}));
  for (auto [line, id] : {std::pair{0, h1_}, {0, h2_}, {2, l2_}}) EXPECT_FALSE(Exists(Folder(6, 17, line, id)));
  EXPECT_TRUE(Exists(Folder(6, 18, 0, other_)));
}

TEST_P(Deletion, ALineTakesOnlyItsOwnAttachments) {
  NewAttachment()->DeleteDocument(6, 17, Variant(2));
  EXPECT_EQ(Ids(), (std::vector<std::string>{std::to_string(h1_), std::to_string(h2_), std::to_string(other_)}));
  EXPECT_FALSE(Exists(Folder(6, 17, 2, l2_)));
  EXPECT_TRUE(Exists(Folder(6, 17, 0, h1_) + std::to_string(h1_) + "_a.doc"));
}

TEST_P(Deletion, ADocumentWithoutAttachmentsIsLeftAlone) {
  // Header 99 has no rows: the call neither fails nor changes anything.
  NewAttachment()->DeleteDocument(6, 99, Variant::Missing());
  EXPECT_EQ(Ids().size(), 4u);
}

TEST_P(Deletion, ABatchSkipsIdentifiersOfOtherDocumentsAndLines) {
  // other_ belongs to contract 18 and 12345 to nothing, so only h2_ goes.
  NewAttachment()->DeleteBatch(6, 17, Arr({Variant(other_), Variant(h2_), Variant(12345)}), Variant::Missing());
  EXPECT_EQ(Ids(), (std::vector<std::string>{std::to_string(h1_), std::to_string(l2_), std::to_string(other_)}));
  // With a line, header attachments of the same document stay.
  NewAttachment()->DeleteBatch(6, 17, Arr({Variant(h1_), Variant(l2_)}), Variant(2));
  EXPECT_EQ(Ids(), (std::vector<std::string>{std::to_string(h1_), std::to_string(other_)}));
  EXPECT_TRUE(Exists(Folder(6, 18, 0, other_)));
  EXPECT_FALSE(Exists(Folder(6, 17, 2, l2_)));
}

TEST_P(Deletion, ABatchChangeSetsTypeAndFlagOfTheHeaderLevelOnly) {
  // Every row starts as OLD, so a row the call skipped shows up unchanged.
  Exec("UPDATE ATTACHMENT SET ATTACHMENTTYPECODE = 'OLD'");
  auto d = com::Dictionary::New();
  // An empty type code is stored as NULL, giving h1_ "|NULL|1".
  d->Add(Variant(h1_), Arr({Variant(""), Variant(1)}));
  d->Add(Variant(h2_), Arr({Variant("TERMS"), Variant(0)}));
  d->Add(Variant(l2_), Arr({Variant("LINE"), Variant(1)}));  // a line attachment: not at the header level
  NewAttachment()->UpdateBatch(6, 17, d, Variant::Missing());
  EXPECT_EQ(Rows("SELECT ATTACHMENTID, ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT ORDER BY ATTACHMENTID"),
            (std::vector<std::string>{std::to_string(h1_) + "|NULL|1", std::to_string(h2_) + "|TERMS|0",
                                      std::to_string(l2_) + "|OLD|0", std::to_string(other_) + "|OLD|0"}));
  auto line = com::Dictionary::New();
  line->Add(Variant(l2_), Arr({Variant("LINE"), Variant(1)}));
  NewAttachment()->UpdateBatch(6, 17, line, Variant(2));
  EXPECT_EQ(Rows("SELECT ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT WHERE ATTACHMENTID = " + std::to_string(l2_)),
            (std::vector<std::string>{"LINE|1"}));
}

TEST_P(Deletion, ABatchChangeThatFailsAtAnyStatementChangesNothing) {
  int32_t a = 0, b = 0;
  // a and b are captured by reference, so each run of the call uses the ids of the latest setup
  // run.
  const uint64_t n = zeqo::test::FaultSweep(
      ConnectionString(),
      [&] {
        ContractHeader(17);
        a = Seed(6, 17, 0, "a.doc");
        b = Seed(6, 17, 0, "b.doc");
      },
      [&] {
        auto d = com::Dictionary::New();
        d->Add(Variant(a), Arr({Variant("X"), Variant(1)}));
        d->Add(Variant(b), Arr({Variant("Y"), Variant(1)}));
        NewAttachment()->UpdateBatch(6, 17, d, Variant::Missing());
      });
  EXPECT_GT(n, 2u);
}

TEST_P(Deletion, AnEmptyBatchChangeChangesNothing) {
  // Every column is taken as it was before, to show nothing changes.
  const auto before = Rows("SELECT * FROM ATTACHMENT ORDER BY ATTACHMENTID");
  NewAttachment()->UpdateBatch(6, 17, com::Dictionary::New(), Variant::Missing());
  EXPECT_EQ(Rows("SELECT * FROM ATTACHMENT ORDER BY ATTACHMENTID"), before);
}

ZEQO_INSTANTIATE_DATABASE_TEST(Deletion);

}  // namespace
}  // namespace attachment_test

// The storage tree, folders, and attachments copied in from another document.
#include <sys/stat.h>

#include "AttachmentFixture.h"
#include "Lib/Lib_Enum.h"
#include "support/FaultSweep.h"

namespace attachment_test {
namespace {

using com::Variant;

// Adds nothing to AttachmentTest; ZEQO_INSTANTIATE_DATABASE_TEST at the end instantiates each
// TEST_P below with the fixture's parameters.
class Storage : public AttachmentTest {};

TEST_P(Storage, TheFolderOfAnAttachmentInBothForms) {
  auto a = NewAttachment();
  struct Case {
    int32_t type, header, id;
    bool physical;
    Variant line;
    std::string expected;
  };
  const Case cases[] = {
      {6, 17, 345, false, Variant(2), "Quor/FILESTORAGE/USERDATA/Contract/17/2/345/"},
      {6, 17, 345, false, Variant::Missing(), "Quor/FILESTORAGE/USERDATA/Contract/17/0/345/"},
      {6, 17, 345, false, Variant(-3), "Quor/FILESTORAGE/USERDATA/Contract/17/0/345/"},
      {1, 5, 7, false, Variant(1), "Quor/FILESTORAGE/USERDATA/RFQ/5/1/7/"},
      {2, 5, 7, false, Variant(0), "Quor/FILESTORAGE/USERDATA/Quotation/5/0/7/"},
      {4, 17, 345, false, Variant::Missing(), "Quor/FILESTORAGE/USERDATA//17/0/345/"},
      {6, 17, 345, true, Variant::Missing(), Install() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/345/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a->GetAttachmentDir(c.type, c.header, c.id, c.physical, c.line), c.expected) << c.expected;
  // An installation directory configured with its separator gets no second one.
  SetInstallDirectoryText(Install() + "/");
  // The configured trailing separator is kept as the only one, so the result matches the physical
  // case in the table.
  EXPECT_EQ(a->GetAttachmentDir(6, 17, 345, true, Variant::Missing()),
            Install() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/345/");
  // Nothing has made Quor under the installation in this test, so only the installation directory
  // itself is found.
  EXPECT_FALSE(a->CheckIfFolderExists(Install() + "/Quor"));
  EXPECT_TRUE(a->CheckIfFolderExists(Install()));
}

TEST_P(Storage, CopyRowsBecomeAttachmentsUnderTheirNewIdentifiers) {
  const std::string src = Folder(2, 3, 0, 12);
  WriteFile(src + "12_terms.doc", "terms");
  WriteFile(Folder(2, 3, 0, 13) + "13_terms_v2.doc", "terms");
  auto a = NewAttachment();
  // Each row reads as line, source folder, stored name, internal flag and type code, as the
  // expected table rows below show. The third row reuses the first row's source file.
  a->InsertAttachments(6, 17,
                       Arr({Arr({Variant::Null(), Variant(src), Variant("12_terms.doc"), Variant(1), Variant("TERMS")}),
                            Arr({Variant::Null(), Variant(Folder(2, 3, 0, 13)), Variant("13_terms_v2.doc"), Variant(0),
                                 Variant::Null()}),
                            Arr({Variant(2), Variant(src), Variant("12_terms.doc"), Variant(0), Variant::Null()})}));
  const auto rows = Rows(
      "SELECT ATTACHMENTID, OBJECTTYPE, HEADERID, LINEID, FILENAME, ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT "
      "ORDER BY ATTACHMENTID");
  ASSERT_EQ(rows.size(), 3u);
  // Identifiers go out 1, 2, 3 in row order, and the text before the first underscore becomes the
  // new identifier: 12_terms.doc becomes 1_terms.doc.
  EXPECT_EQ(rows[0], "1|6|17|NULL|1_terms.doc|TERMS|1");
  EXPECT_EQ(rows[1], "2|6|17|NULL|2_terms_v2.doc|NULL|0");
  EXPECT_EQ(rows[2], "3|6|17|2|3_terms.doc|NULL|0");
  EXPECT_EQ(ReadFile(Folder(6, 17, 0, 1) + "1_terms.doc"), "terms");
  EXPECT_EQ(ReadFile(Folder(6, 17, 0, 2) + "2_terms_v2.doc"), "terms");
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 3) + "3_terms.doc"), "terms");
  // The new rows carry the time of the call, not the source's.
  const auto created = Rows("SELECT CREATEDON FROM ATTACHMENT WHERE ATTACHMENTID = 1");
  const com::Date now = com::Date::Now();
  // Date values count days, so a five-second tolerance is 5/86400.
  EXPECT_NEAR(com::ParseDate(created.at(0))->value, now.value, 5.0 / 86400);
}

TEST_P(Storage, OnlyTheTextBeforeTheFirstUnderscoreIsReplacedAndAMissingSourceIsSkipped) {
  auto a = NewAttachment();
  a->InsertAttachments(6, 17, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 13)), Variant("13_terms_v2.doc"),
                                        Variant(0), Variant::Null()}),
                                   Arr({Variant::Null(), Variant(Folder(2, 3, 0, 14)), Variant("plain.doc"), Variant(0),
                                        Variant::Null()})}));
  // 13_terms_v2.doc keeps "_terms_v2" whole, and plain.doc, with no underscore, gets "2_" put in
  // front.
  EXPECT_EQ(Rows("SELECT FILENAME FROM ATTACHMENT ORDER BY ATTACHMENTID"),
            (std::vector<std::string>{"1_terms_v2.doc", "2_plain.doc"}));
  // Neither source file was written, yet the rows and the folder are there: a missing source skips
  // the copy without failing the call.
  EXPECT_TRUE(a->CheckIfFolderExists(Folder(6, 17, 0, 1)));
  EXPECT_FALSE(Exists(Folder(6, 17, 0, 1) + "1_terms_v2.doc"));
}

TEST_P(Storage, AFileAlreadyLinkedIsRefusedAndNothingIsWritten) {
  // The seeded row takes identifier 1 and is renamed so that the second inserted row's name equals
  // it.
  Seed(6, 17, 0, "x.doc");
  Exec("UPDATE ATTACHMENT SET FILENAME = '12_terms.doc'");
  WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  auto a = NewAttachment();
  com::Error e = Caught([&] {
    a->InsertAttachments(6, 17, Arr({Arr({Variant::Null(), Variant(Folder(2, 3, 0, 13)), Variant("13_other.doc"),
                                          Variant(0), Variant::Null()}),
                                     Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"),
                                          Variant(0), Variant::Null()})}));
  });
  // The error carries a DESC entry and a METHOD entry for each member it passed through,
  // InsertBatch and then InsertAttachments.
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FileAlreadyLinked));
  EXPECT_EQ(e.Source(), "Vask Kelto Quor");
  EXPECT_NE(e.Description().find(" DESC: The file '12_terms.doc' is already linked to the object."), std::string::npos);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.InsertBatch"), std::string::npos);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.InsertAttachments"), std::string::npos);
  EXPECT_EQ(Rows("SELECT FILENAME FROM ATTACHMENT"), (std::vector<std::string>{"12_terms.doc"}));
  // The first row would have become attachment 2; its folder is absent too, so the refusal of the
  // second row also takes back what the first did.
  EXPECT_FALSE(Exists(Install() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/2"));
}

TEST_P(Storage, AFailureAtAnyStatementLeavesTheTableUnchanged) {
  WriteFile(Folder(2, 3, 0, 12) + "12_terms.doc", "terms");
  const Variant rows = Arr(
      {Arr({Variant::Null(), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(0), Variant::Null()}),
       Arr({Variant(2), Variant(Folder(2, 3, 0, 12)), Variant("12_terms.doc"), Variant(1), Variant("TERMS")})});
  const uint64_t n = zeqo::test::FaultSweep(
      ConnectionString(),
      [&] {
        ContractHeader(17);
        // A row under another header means that "unchanged" cannot simply mean an empty table.
        Seed(6, 9, 0, "keep.doc");
      },
      [&] { NewAttachment()->InsertAttachments(6, 17, rows); });
  // The returned count is expected to exceed three.
  EXPECT_GT(n, 3u);  // the sweep reached the statements of the call
}

TEST_P(Storage, AnEmptyListStoresNothing) {
  // An array with no elements stores nothing and raises no error.
  NewAttachment()->InsertAttachments(6, 17, Variant(com::SafeArray::Vector(0, -1)));
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
}

ZEQO_INSTANTIATE_DATABASE_TEST(Storage);

}  // namespace
}  // namespace attachment_test

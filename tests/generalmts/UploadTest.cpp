// Upload of a posted file through the stand-in upload component.
#include "AttachmentFixture.h"
#include "Lib/Lib_Enum.h"
#include "com/Registry.h"

namespace attachment_test {
namespace {

using com::Variant;

class Uploads : public AttachmentTest {};

TEST_P(Uploads, APostedFileWithAClientPathBecomesAStoredAttachment) {
  // The posted form sends the type code TERMS, the internal box ticked and a file named with a
  // Windows client path.
  Post({{"LST_ATTACHMENTTYPE", "TERMS"}, {"CHK_INTERNAL", "on"}}, "C:\\Docs\\terms.doc", "the terms");
  NewAttachment()->Upload(6, 17, Install(), Variant(2), Variant(4));
  // The stored name drops the client folder and takes the new attachment identifier as prefix
  // ("terms.doc" becomes "1_terms.doc"), and the ticked box "on" is stored as INTERNAL 1.
  EXPECT_EQ(Rows("SELECT ATTACHMENTID, OBJECTTYPE, HEADERID, LINEID, FILENAME, ATTACHMENTTYPECODE, INTERNAL FROM "
                 "ATTACHMENT"),
            (std::vector<std::string>{"1|6|17|2|1_terms.doc|TERMS|1"}));
  // Dates count in days, so 5.0 / 86400 lets the creation time differ from now by at most five
  // seconds.
  EXPECT_NEAR(com::ParseDate(Rows("SELECT CREATEDON FROM ATTACHMENT").at(0))->value, com::Date::Now().value,
              5.0 / 86400);
  EXPECT_EQ(ReadFile(Folder(6, 17, 2, 1) + "1_terms.doc"), "the terms");
  // After the rename, only the prefixed file is left in the folder of object type, header, line
  // and attachment.
  EXPECT_EQ(Walk(Folder(6, 17, 2, 1)), (std::vector<std::string>{"1_terms.doc"}));  // terms.doc is gone
}

TEST_P(Uploads, ANameWithoutAPathIsUsedWholeAndEmptyFieldsGiveNullAndZero) {
  // Empty form fields give a NULL type code and INTERNAL 0.
  Post({{"LST_ATTACHMENTTYPE", ""}, {"CHK_INTERNAL", ""}}, "plain name.txt", "x");
  // The installation directory given with its separator names the same tree.
  NewAttachment()->Upload(6, 17, Install() + "/", Variant::Missing(), Variant::Missing());
  // A missing line gives LINEID NULL in the row, while the folder below uses 0 for it.
  EXPECT_EQ(Rows("SELECT LINEID, FILENAME, ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT"),
            (std::vector<std::string>{"NULL|1_plain name.txt|NULL|0"}));
  EXPECT_EQ(ReadFile(Folder(6, 17, 0, 1) + "1_plain name.txt"), "x");
}

TEST_P(Uploads, NoPostedFileIsMandatory) {
  Post({}, "", "");
  // No posted file fails before any row is written.
  com::Error e = Caught([&] { NewAttachment()->Upload(6, 17, Install(), Variant(2), Variant::Missing()); });
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::AttachmentMandatory));
  EXPECT_NE(e.Description().find(" DESC: Attachment Document is Mandatory."), std::string::npos);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.Upload"), std::string::npos);
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
}

// Two uploads of the same file get identifiers 1 and 2, so their prefixed names differ and neither
// clashes; only a row holding the bare name "terms.doc" makes the check refuse.
TEST_P(Uploads, ANameAlreadyLinkedIsRefusedButASecondUploadOfTheSameFileIsNew) {
  Post({}, "terms.doc", "one");
  auto a = NewAttachment();
  a->Upload(6, 17, Install(), Variant(2), Variant::Missing());
  a->Upload(6, 17, Install(), Variant(2), Variant::Missing());
  EXPECT_EQ(Rows("SELECT FILENAME FROM ATTACHMENT ORDER BY ATTACHMENTID"),
            (std::vector<std::string>{"1_terms.doc", "2_terms.doc"}));
  Exec("INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL) VALUES (6, 17, 2, 'terms.doc', 0)");
  // This refusal comes from Insert, not Upload, and the row count stays at the three already
  // there.
  com::Error e = Caught([&] { a->Upload(6, 17, Install(), Variant(2), Variant::Missing()); });
  EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::FileAlreadyLinked));
  EXPECT_NE(e.Description().find(" DESC: The file 'terms.doc' is already linked to the object."), std::string::npos);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.Insert"), std::string::npos);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ATTACHMENT"), (std::vector<std::string>{"3"}));
}

TEST_P(Uploads, AnotherInstallationDirectoryIsRefused) {
  Post({}, "terms.doc", "one");
  // An installation directory other than the configured one fails with error 5, leaving no row and
  // creating no folder.
  com::Error e = Caught([&] { NewAttachment()->Upload(6, 17, Dir() + "/elsewhere", Variant(2), Variant::Missing()); });
  EXPECT_EQ(e.Number(), 5);
  EXPECT_NE(e.Description().find("is not the one configured for the attachments"), std::string::npos);
  EXPECT_TRUE(Rows("SELECT * FROM ATTACHMENT").empty());
  EXPECT_FALSE(Exists(Dir() + "/elsewhere"));
}

// Runs every TEST_P of the suite with the fixture's parameters.
ZEQO_INSTANTIATE_DATABASE_TEST(Uploads);

}  // namespace
}  // namespace attachment_test

// Properties, stored names, counts and the header and line attachments of a document.
#include "AttachmentFixture.h"

namespace attachment_test {
namespace {

using com::Variant;
using zeqo::test::Text;

// Adds nothing to the fixture; each test seeds the rows it reads.
class Queries : public AttachmentTest {};

TEST_P(Queries, PropertiesOfOneAttachment) {
  const int32_t id = Seed(6, 17, 0, "terms.doc", "", "TERMS", 1);
  auto a = NewAttachment();
  Variant v = a->GetAttachmentProperties(id, Arr({Variant("FILENAME"), Variant("INTERNAL"), Variant("LINEID")}),
                                         Variant::Missing(), Variant::Missing(), Variant::Missing());
  ASSERT_TRUE(v.IsArray());
  ASSERT_EQ(v.Arr().UBound(), 2);
  EXPECT_EQ(Text(v.Arr().At(0)), std::to_string(id) + "_terms.doc");
  EXPECT_EQ(Text(v.Arr().At(1)), "1");
  EXPECT_EQ(Text(v.Arr().At(2)), "NULL");
  // Another header matches nothing; header and line 0 ignore the type; a header without the type matches nothing.
  EXPECT_TRUE(a->GetAttachmentProperties(id, Arr({Variant("FILENAME")}), Variant(6), Variant(18), Variant(0)).IsEmpty());
  EXPECT_TRUE(a->GetAttachmentProperties(id, Arr({Variant("FILENAME")}), Variant(2), Variant(0), Variant(0)).IsArray());
  EXPECT_TRUE(
      a->GetAttachmentProperties(id, Arr({Variant("FILENAME")}), Variant::Missing(), Variant(17), Variant(0)).IsEmpty());
  // A name that is not a column of the table never reaches the statement.
  com::Error e = Caught([&] {
    a->GetAttachmentProperties(id, Arr({Variant("FILENAME FROM ATTACHMENT; --")}), Variant::Missing(),
                               Variant::Missing(), Variant::Missing());
  });
  // Number 5 comes before any statement runs, and the description names the method.
  EXPECT_EQ(e.Number(), 5);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.GetAttachmentProperties"), std::string::npos);
}

TEST_P(Queries, TheStoredNameOfAnAttachmentAndOfAMissingOne) {
  const int32_t id = Seed(6, 17, 2, "terms.doc");
  auto a = NewAttachment();
  EXPECT_EQ(a->GetFileName(6, 17, id, Variant(2)), std::to_string(id) + "_terms.doc");
  com::Error e = Caught([&] { a->GetFileName(6, 17, id + 1, Variant::Missing()); });
  EXPECT_EQ(e.Number(), 9);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneralMTS.Attachment.GetFileName"), std::string::npos);
}

TEST_P(Queries, CountsWithTheirFilters) {
  Seed(6, 17, 0, "a.doc", "", "TERMS", 0);
  Seed(6, 17, 0, "b.doc", "", "", 1);
  Seed(6, 17, 0, "c.doc", "", "DRAW", 0);
  Seed(6, 17, 2, "d.doc", "", "TERMS", 0);
  Seed(6, 18, 0, "e.doc");
  Seed(2, 17, 0, "f.doc");
  auto a = NewAttachment();
  const Variant M = Variant::Missing();
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, M, M), 3);
  EXPECT_EQ(a->GetAttachmentCount(6, 17, Variant(2), M, M), 1);
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, Arr({Variant("TERMS")}), M), 2);  // TERMS and those without a type
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, Arr({Variant("TERMS"), Variant("DRAW")}), M), 3);
  // false counts a and c, the rows seeded with 0. true counts b alone. Null counts like false.
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, M, Variant(false)), 2);
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, M, Variant(true)), 1);
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, M, Variant::Null()), 2);
  // With TERMS and false, b drops out because it is internal, leaving a.
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, Arr({Variant("TERMS")}), Variant(false)), 1);
  EXPECT_EQ(a->GetAttachmentCount(6, 17, M, Variant("TERMS"), M), 3);  // not an array: no type filter
}

TEST_P(Queries, HeaderAndLineAttachmentsWithTheirFolders) {
  const int32_t h = Seed(6, 17, 0, "terms.doc", "", "TERMS", 1);
  const int32_t l3 = Seed(6, 17, 3, "three.doc");
  auto a = NewAttachment();
  auto only = a->GetHeaderLineAttachments(6, 17, 2);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->Count(), 1);
  const Variant& header = only->Item(Variant("HEADERATTACHMENTS"));
  ASSERT_TRUE(header.IsArray());
  // Four columns by one row, read as At(column, row): stored name, folder with trailing slash,
  // type, internal flag.
  EXPECT_EQ(header.Arr().Count(1), 4);
  EXPECT_EQ(header.Arr().Count(2), 1);
  EXPECT_EQ(Text(header.Arr().At(0, 0)), std::to_string(h) + "_terms.doc");
  EXPECT_EQ(Text(header.Arr().At(1, 0)), Install() + "/Quor/FILESTORAGE/USERDATA/Contract/17/0/" + std::to_string(h) + "/");
  EXPECT_EQ(Text(header.Arr().At(2, 0)), "TERMS");
  EXPECT_EQ(Text(header.Arr().At(3, 0)), "1");

  auto both = a->GetHeaderLineAttachments(6, 17, 3);
  ASSERT_TRUE(both);
  const Variant& line = both->Item(Variant("LINEATTACHMENTS"));
  ASSERT_TRUE(line.IsArray());
  EXPECT_EQ(line.Arr().Count(2), 1);
  EXPECT_EQ(Text(line.Arr().At(1, 0)), Folder(6, 17, 3, l3));
  // l3 was seeded without a type, so its type column is NULL.
  EXPECT_EQ(Text(line.Arr().At(2, 0)), "NULL");
  // A header with no attachments, or the wrong object type, returns no collection at all.
  EXPECT_FALSE(a->GetHeaderLineAttachments(6, 99, 1));
  EXPECT_FALSE(a->GetHeaderLineAttachments(2, 17, 3));
}

ZEQO_INSTANTIATE_DATABASE_TEST(Queries);

}  // namespace
}  // namespace attachment_test

// Recordsets saved to and opened from a file in the XML rowset persistence format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;
using zeqo::test::DatabaseTest;
using zeqo::test::Text;
using V = com::Variant;

// Creates a uniquely named directory under the system temporary directory and removes it, with all
// its contents, when destroyed. mkdtemp fills in the trailing XXXXXX in the buffer itself, which
// is why t.data() is passed and t is then kept. If it fails, path_ stays empty.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "zeqo-ado-xml-XXXXXX").string();
    path_ = ::mkdtemp(t.data()) ? t : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads every row from the first one. Each row is its fields joined by "|", then "#" and the
// record's Status: a three-field row might read "CITY|Graz|ORDER#1". The recordset is left at EOF.
std::vector<std::string> Dump(ado::Recordset& rs) {
  std::vector<std::string> out;
  rs.MoveFirst();
  while (!rs.EOF_()) {
    std::string line;
    for (int32_t i = 0; i < rs.FieldCount(); ++i) line += (i ? "|" : "") + Text(rs.FieldValue(i));
    out.push_back(line + "#" + std::to_string(rs.Status()));
    rs.MoveNext();
  }
  return out;
}

// A table made in memory, as a cache of posted form fields keeps it.
std::shared_ptr<ado::Recordset> FormTable() {
  // The fields are appended before Open, which then opens an empty recordset with no source. Each
  // long text field is given a defined size of -1, and only FIELDNAME is marked as a key column.
  auto rs = ado::Recordset::New();
  rs->SetLockType(ado::adLockBatchOptimistic);
  rs->SetCursorLocation(ado::adUseClient);
  auto f = rs->Fields();
  f->Append("FIELDNAME", ado::adLongVarWChar, V(-1), V(ado::adFldKeyColumn));
  f->Append("FIELDVALUE", ado::adLongVarWChar, V(-1), V(ado::adFldUpdatable));
  f->Append("FORMVALUE", ado::adLongVarWChar, V(-1), V(ado::adFldUpdatable));
  rs->Open();
  return rs;
}

TEST(Persistence, ATableMadeInMemoryRoundTrips) {
  TempDir dir;
  auto rs = FormTable();
  EXPECT_TRUE(rs->EOF_());
  // The second row holds every XML-special character and the third an empty string. The round trip
  // therefore shows the escaping, and that an empty value comes back empty rather than as NULL,
  // which Text prints as "NULL".
  const char* rows[][3] = {{"CITY", "Graz", "ORDER"}, {"NOTE", "a & b <c> 'q' \"d\"", ""}, {"EMPTY", "", "ORDER"}};
  for (auto& r : rows) {
    rs->AddNew();
    for (int i = 0; i < 3; ++i) rs->SetFieldValue(i, V(r[i]));
    rs->Update();
  }
  std::string file = dir.File("cache.sca");
  rs->Save(V(file), V(ado::adPersistXML));
  std::string text = ReadAll(file);
  // The saved file is checked as plain text: the rowset namespace, columns numbered from 1 in the
  // schema, rows added in memory written as insertions, and values written as single-quoted
  // attributes.
  EXPECT_NE(text.find("xmlns:rs='urn:schemas-microsoft-com:rowset'"), std::string::npos);
  EXPECT_NE(text.find("<s:AttributeType name='FIELDNAME' rs:number='1'"), std::string::npos);
  EXPECT_NE(text.find("<rs:insert>"), std::string::npos);
  EXPECT_NE(text.find("FIELDVALUE='Graz'"), std::string::npos);

  auto back = ado::Recordset::New();
  // The lock type passed here is the one the reopened recordset reports.
  back->Open(V(file), V::Missing(), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic), V(ado::adCmdFile));
  EXPECT_EQ(back->LockType(), ado::adLockBatchOptimistic);
  EXPECT_EQ(back->RecordCount(), 3);
  EXPECT_EQ(back->Fields(V(0))->Type(), ado::adLongVarWChar);
  EXPECT_EQ(Dump(*back),
            (std::vector<std::string>{"CITY|Graz|ORDER#1", "NOTE|a & b <c> 'q' \"d\"|#1", "EMPTY||ORDER#1"}));
  // Edited, saved again over a removed file, and read once more.
  back->MoveFirst();
  // Find starts at the current row, so the MoveFirst before it makes the search cover all three
  // rows.
  back->Find("FIELDNAME = 'NOTE'");
  back->SetFieldValue(1, V("changed"));
  back->Update();
  // The file is removed first because Save to an existing path fails with FileExists, as the end
  // of this test shows.
  fs::remove(file);
  back->Save(V(file), V(ado::adPersistXML));
  auto third = ado::Recordset::New();
  // Only the source is given, and the file is still read as a rowset.
  third->Open(V(file));
  // Rows keep their saved order, so index 1 is the NOTE row, now holding its new value.
  EXPECT_EQ(Dump(*third)[1], "NOTE|changed|#1");
  // Save does not replace a file.
  try {
    third->Save(V(file), V(ado::adPersistXML));
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), ado::errors::FileExists);
  }
}

// A well-formed XML document with no rowset schema or data is rejected with Unspecified and the
// quoted description, and Open leaves the recordset closed.
TEST(Persistence, AFileThatIsNotARowsetFails) {
  TempDir dir;
  std::string file = dir.File("bad.xml");
  std::ofstream(file) << "<xml><nothing/></xml>";
  auto rs = ado::Recordset::New();
  try {
    rs->Open(V(file), V::Missing(), V::Missing(), V::Missing(), V(ado::adCmdFile));
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), ado::errors::Unspecified);
    EXPECT_NE(e.Description().find("Source XML is incomplete or invalid"), std::string::npos);
  }
  EXPECT_EQ(rs->State(), ado::adStateClosed);
}

class PersistenceTest : public DatabaseTest {};

// A query's rows keep their types, their pending changes and where they are written back.
TEST_P(PersistenceTest, AQueryRecordsetSavedAndOpenedIsWrittenBack) {
  Exec(
      "CREATE TABLE ITEMS (CODE VARCHAR(10) NOT NULL, SEQ INTEGER NOT NULL, QTY FLOAT, DUE DATETIME, "
      "PRIMARY KEY (CODE, SEQ))");
  Exec("INSERT INTO ITEMS (CODE, SEQ, QTY, DUE) VALUES ('A', 1, 1.5, TIMESTAMP '2026-01-02 03:04:05')");
  Exec("INSERT INTO ITEMS (CODE, SEQ, QTY, DUE) VALUES ('A', 2, NULL, NULL)");
  Exec("INSERT INTO ITEMS (CODE, SEQ, QTY, DUE) VALUES ('B', 1, 7, TIMESTAMP '2026-12-31 23:59:59')");
  TempDir dir;
  std::string file = dir.File("items.xml");
  {
    auto c = Connect();
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(ado::adUseClient);
    // The query leaves out CODE although the key is (CODE, SEQ); only the two 'A' rows are read,
    // ordered by SEQ, so MoveLast lands on SEQ 2, whose QTY is NULL before the edit.
    rs->Open(V("SELECT SEQ, QTY, DUE FROM ITEMS WHERE CODE = 'A' ORDER BY SEQ"), V(c), V(ado::adOpenStatic),
             V(ado::adLockBatchOptimistic));
    // Detached before the edit, so Update only marks the row as changed in the recordset; the
    // connection is released when the block ends, before the file is opened again.
    rs->SetActiveConnection(V::Nothing());
    rs->MoveLast();
    rs->SetFieldValue(1, V(2.25));
    rs->Update();
    rs->Save(V(file), V(ado::adPersistXML));
  }
  auto rs = ado::Recordset::New();
  rs->Open(V(file), V::Missing(), V::Missing(), V::Missing(), V(ado::adCmdFile));
  EXPECT_EQ(rs->FieldCount(), 3);
  // The number after "#" is Status: the untouched row and the edited one report different values.
  // The NULL date of SEQ 2 comes back as NULL, not as an empty or zero date.
  EXPECT_EQ(Dump(*rs), (std::vector<std::string>{"1|1.5|2026-01-02T03:04:05#8", "2|2.25|NULL#2"}));
  rs->MoveFirst();
  EXPECT_EQ(rs->FieldValue(0).Type(), com::VT::Long);
  EXPECT_EQ(rs->FieldValue(1).Type(), com::VT::Double);
  EXPECT_EQ(rs->FieldValue(2).Type(), com::VT::Date);
  // A fresh connection is attached to the recordset read from the file. UpdateBatch writes only
  // the pending change, so A|2 becomes 2.25 while A|1 and B|1 keep their values.
  rs->SetActiveConnection(V(Connect()));
  rs->UpdateBatch();
  EXPECT_EQ(Rows("SELECT CODE, SEQ, QTY FROM ITEMS ORDER BY CODE, SEQ"),
            (std::vector<std::string>{"A|1|1.5", "A|2|2.25", "B|1|7"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(PersistenceTest);

}  // namespace

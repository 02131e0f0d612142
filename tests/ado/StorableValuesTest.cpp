// Values that no column stores as given: a number that is not finite and a text holding NUL are refused by the
// field they are given to, by the write-back of a row that holds one already (a saved recordset read back) and,
// for NUL, in a literal of a statement's text, with the same numbers on both engines; the table is unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/Errors.h"
#include "support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;
using zeqo::test::DatabaseTest;
using V = com::Variant;

class StorableValues : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE ITEMS (ID INTEGER NOT NULL, QTY FLOAT, NAME VARCHAR(20), N INTEGER, DUE DATETIME, "
         "PRIMARY KEY (ID))");
    Exec("INSERT INTO ITEMS (ID, QTY, NAME, N) VALUES (1, 1.5, 'one', 1)");
  }
  std::shared_ptr<ado::Recordset> Open(int32_t lock) const {
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(V("SELECT ID, QTY, NAME, N, DUE FROM ITEMS ORDER BY ID"), V(Connect()), V(ado::adOpenStatic), V(lock));
    return rs;
  }
};

TEST_P(StorableValues, AFieldRefusesWhatNoColumnStores) {
  const std::string nul("x\0y", 3);
  struct Case {
    const char* field;
    V value;
    int32_t error;
  } cases[] = {
      {"QTY", V("1e999"), com::err::Overflow},
      {"QTY", V("-1e999"), com::err::Overflow},
      {"QTY", V(double(HUGE_VAL)), com::err::Overflow},
      {"QTY", V(-double(HUGE_VAL)), com::err::Overflow},
      {"QTY", V(std::nan("")), com::err::Overflow},
      {"QTY", V(std::numeric_limits<float>::infinity()), com::err::Overflow},
      {"QTY", V("inf"), ado::errors::MultipleStep},  // no number, as "abc"
      {"QTY", V("nan"), ado::errors::MultipleStep},
      {"N", V(double(HUGE_VAL)), com::err::Overflow},
      {"NAME", V(double(HUGE_VAL)), com::err::Overflow},  // not even as the text "Infinity"
      {"DUE", V(std::nan("")), com::err::Overflow},
      {"NAME", V(nul), com::err::InvalidCall},
      {"NAME", V(std::string("\0", 1)), com::err::InvalidCall},
      {"N", V(nul), com::err::InvalidCall},
  };
  for (int32_t lock : {ado::adLockOptimistic, ado::adLockBatchOptimistic}) {
    auto rs = Open(lock);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + (lock == ado::adLockOptimistic ? " at once" : " in a batch"));
      EXPECT_EQ(zeqo::test::ErrorOf([&] { rs->SetCollect(V(c.field), c.value); }), c.error);
      EXPECT_EQ(rs->EditMode(), ado::adEditNone);
      rs->AddNew();
      EXPECT_EQ(zeqo::test::ErrorOf([&] { rs->SetCollect(V(c.field), c.value); }), c.error);
      rs->CancelUpdate();
    }
    if (lock == ado::adLockBatchOptimistic) rs->UpdateBatch();
  }
  EXPECT_EQ(Rows("SELECT ID, QTY, NAME, N, DUE FROM ITEMS"), std::vector<std::string>{"1|1.5|one|1|NULL"});
  // What is finite and has no NUL is written as before.
  auto rs = Open(ado::adLockOptimistic);
  rs->SetCollect(V("QTY"), V("1.7976931348623157e308"));
  rs->SetCollect(V("NAME"), V("x y"));
  rs->Update();
  EXPECT_EQ(Rows("SELECT NAME FROM ITEMS"), std::vector<std::string>{"x y"});
  EXPECT_EQ(Connect()->Execute("SELECT QTY FROM ITEMS")->Collect(V(0)).ToDouble(), 1.7976931348623157e308);
}

// A statement the caller wrote itself: a literal holding NUL would reach either engine cut at the NUL.
TEST_P(StorableValues, ALiteralWithNulIsRefused) {
  const std::string nul("x\0y", 3);
  auto c = Connect();
  for (const std::string& sql : {"INSERT INTO ITEMS (ID, NAME) VALUES (2, '" + nul + "')",
                                 "UPDATE ITEMS SET NAME = '" + nul + "' WHERE ID = 1",
                                 "SELECT ID FROM ITEMS WHERE NAME = '" + nul + "'"}) {
    SCOPED_TRACE(sql.substr(0, 6));
    EXPECT_EQ(zeqo::test::ErrorOf([&] { c->Execute(sql); }), com::err::InvalidCall);
  }
  EXPECT_EQ(Rows("SELECT ID, QTY, NAME, N FROM ITEMS"), std::vector<std::string>{"1|1.5|one|1"});
}

// A saved recordset read back holds the values of its file as they stand; its write-back refuses them.
TEST_P(StorableValues, TheWriteBackRefusesARowThatHoldsOne) {
  std::string t = (fs::temp_directory_path() / "zeqo-ado-storable-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(t.data()));
  const std::string file = t + "/items.xml";
  {
    auto rs = Open(ado::adLockBatchOptimistic);
    rs->SetActiveConnection(V::Nothing());
    rs->SetCollect(V("QTY"), V(2.25));
    rs->Update();
    rs->AddNew();
    rs->SetCollect(V("ID"), V(2));
    rs->SetCollect(V("QTY"), V(3.25));
    rs->Update();
    rs->Save(V(file), V(ado::adPersistXML));
  }
  std::stringstream s;
  s << std::ifstream(file).rdbuf();
  const std::string saved = s.str();
  for (const char* from : {"2.25", "3.25"}) {
    SCOPED_TRACE(from);
    std::string text = saved;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, 4, "1e999");
    fs::remove(file);
    std::ofstream(file) << text;
    auto rs = ado::Recordset::New();
    rs->Open(V(file), V::Missing(), V::Missing(), V::Missing(), V(ado::adCmdFile));
    rs->SetActiveConnection(V(Connect()));
    EXPECT_EQ(zeqo::test::ErrorOf([&] { rs->UpdateBatch(); }), com::err::Overflow);
  }
  fs::remove_all(t);
  EXPECT_EQ(Rows("SELECT ID, QTY, NAME, N FROM ITEMS"), std::vector<std::string>{"1|1.5|one|1"});
}

ZEQO_INSTANTIATE_DATABASE_TEST(StorableValues);

}  // namespace

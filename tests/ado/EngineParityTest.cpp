// A value written into a typed column gets one answer on both engines, whether it comes as a literal of a
// statement's text (as the SQL-literal formatter writes it) or through a recordset: converted by the column's
// type as the platform converts it, or refused by that column with one number and nothing written. A reader
// has one limit on its number of fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/Errors.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using V = com::Variant;

class EngineParity : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The columns of the alert table that the alerts write, and a number column.
    Exec(
        "CREATE TABLE ALERT (ALERTERID INTEGER NOT NULL, REVISION INTEGER, ACTIVATIONDATE DATE, "
        "DOCUMENTHEADERID VARCHAR(255), SUBJECT TEXT, QTY FLOAT, PRIMARY KEY (ALERTERID))");
  }
};

enum class Path { InsertText, UpdateText, AddNew, Edit };
const char* PathName(Path p) {
  switch (p) {
    case Path::InsertText: return "INSERT text";
    case Path::UpdateText: return "UPDATE text";
    case Path::AddNew: return "AddNew";
    case Path::Edit: return "Edit";
  }
  return "";
}

TEST_P(EngineParity, AValueIsConvertedOrRefusedByItsColumnTheSameOnBothEngines) {
  constexpr int32_t kRefused = ado::errors::MultipleStep;
  const std::string longText(256, 'x');
  std::string wide;  // 255 characters of two bytes each: within VARCHAR(255)
  for (int i = 0; i < 255; ++i) wide += "\xC3\xA9";
  const std::string badUtf8 = "ab\xFF\xFE";
  const com::Date newYear = com::Date::FromParts(2026, 1, 1);
  const com::Date morning = com::Date::FromParts(2026, 1, 1, 10, 30);
  struct Case {
    const char* column;
    V value;  // through a recordset
    std::string literal;  // in a statement's text, as the formatter writes the value
    std::string stored;  // read back; empty when refused
  } cases[] = {
      // A whole number: round half to even, as CLng.
      {"REVISION", V(2.5), "2.5", "2"},
      {"REVISION", V(3.5), "3.5", "4"},
      {"REVISION", V(-2.5), "-2.5", "-2"},
      {"REVISION", V("2.5"), "'2.5'", "2"},
      {"REVISION", V("abc"), "'abc'", ""},
      {"REVISION", V(1e10), "10000000000.0", ""},
      {"REVISION", V(newYear), ado::FormatDateLiteral(newYear), "46023"},
      // A date.
      {"ACTIVATIONDATE", V(newYear), ado::FormatDateLiteral(newYear), "2026-01-01T00:00:00"},
      {"ACTIVATIONDATE", V("2026-01-01 10:30:00"), "'2026-01-01 10:30:00'", "2026-01-01T10:30:00"},
      {"ACTIVATIONDATE", V("not a date"), "'not a date'", ""},
      {"ACTIVATIONDATE", V(46023), "46023", "2026-01-01T00:00:00"},
      // Text: a date and a number become the platform's text of them; the declared length counts characters.
      {"DOCUMENTHEADERID", V(newYear), ado::FormatDateLiteral(newYear), "2026-01-01"},
      {"DOCUMENTHEADERID", V(morning), ado::FormatDateLiteral(morning), "2026-01-01 10:30:00"},
      {"DOCUMENTHEADERID", V(100000.0), "100000.0", "100000"},
      {"DOCUMENTHEADERID", V(2.5), "2.5", "2.5"},
      {"DOCUMENTHEADERID", V(-12), "-12", "-12"},
      {"DOCUMENTHEADERID", V(longText), "'" + longText + "'", ""},
      {"DOCUMENTHEADERID", V(wide), "'" + wide + "'", wide},
      {"DOCUMENTHEADERID", V(badUtf8), "'" + badUtf8 + "'", ""},
      {"SUBJECT", V(longText), "'" + longText + "'", longText},
      {"SUBJECT", V(badUtf8), "'" + badUtf8 + "'", ""},
      // A fractional number.
      {"QTY", V("1.5"), "'1.5'", "1.5"},
      {"QTY", V("abc"), "'abc'", ""},
  };
  for (const Case& c : cases) {
    for (Path path : {Path::InsertText, Path::UpdateText, Path::AddNew, Path::Edit}) {
      SCOPED_TRACE(std::string(c.column) + " = " + c.literal.substr(0, 40) + " by " + PathName(path));
      Exec("DELETE FROM ALERT");
      const bool update = path == Path::UpdateText || path == Path::Edit;
      if (update) Exec("INSERT INTO ALERT (ALERTERID) VALUES (1)");
      const int32_t error = zeqo::test::ErrorOf([&] {
        switch (path) {
          case Path::InsertText:
            Exec(std::string("INSERT ALERT(ALERTERID,") + c.column + ") VALUES (1," + c.literal + ")");
            break;
          case Path::UpdateText:
            Exec(std::string("UPDATE ALERT SET ") + c.column + "=" + c.literal + " WHERE ALERTERID=1");
            break;
          case Path::AddNew:
          case Path::Edit: {
            auto rs = ado::Recordset::New();
            rs->SetCursorLocation(ado::adUseClient);
            rs->Open(V(update ? "SELECT * FROM ALERT" : "SELECT * FROM ALERT WHERE 0=1"), V(Connect()),
                     V(ado::adOpenStatic), V(ado::adLockOptimistic));
            if (!update) {
              rs->AddNew();
              rs->SetCollect(V("ALERTERID"), V(1));
            }
            rs->SetCollect(V(c.column), c.value);
            rs->Update();
            break;
          }
        }
      });
      if (c.stored.empty()) {
        EXPECT_EQ(error, kRefused);
        EXPECT_EQ(Rows(std::string("SELECT ALERTERID, ") + c.column + " FROM ALERT"),
                  update ? std::vector<std::string>{"1|NULL"} : std::vector<std::string>{});
      } else {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Rows(std::string("SELECT ") + c.column + " FROM ALERT"), std::vector<std::string>{c.stored});
      }
    }
  }
}

// The message names the column that refused the value.
TEST_P(EngineParity, TheRefusalNamesTheColumn) {
  auto c = Connect();
  for (const std::string& sql :
       {std::string("INSERT ALERT(ALERTERID,DOCUMENTHEADERID) VALUES (1,'") + std::string(300, 'y') + "')",
        std::string("INSERT ALERT(ALERTERID,ACTIVATIONDATE) VALUES (1,'not a date')")}) {
    try {
      c->Execute(sql);
      ADD_FAILURE() << "accepted: " << sql.substr(0, 60);
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), ado::errors::MultipleStep);
      EXPECT_NE(e.Description().find(sql.find("DOCUMENTHEADERID") != std::string::npos ? "ALERT.DOCUMENTHEADERID"
                                                                                       : "ALERT.ACTIVATIONDATE"),
                std::string::npos)
          << e.Description();
    }
  }
}

// Statements of one shape, before and after their table is made anew with another type for the column they
// write: the literal goes by the column as it is now.
TEST_P(EngineParity, ALiteralGoesByItsColumnAsItIsNow) {
  auto make = [&](const char* type, const char* value) {
    Exec(std::string("CREATE TABLE KEPT (ID INTEGER NOT NULL PRIMARY KEY, V ") + type + ")");
    Exec(std::string("INSERT INTO KEPT (ID, V) VALUES (1, ") + value + ")");
  };
  auto c = Connect();
  make("INTEGER", "0");
  c->Execute("UPDATE KEPT SET V = '12' WHERE ID = 1");
  EXPECT_EQ(Rows("SELECT V + 1 FROM KEPT"), std::vector<std::string>{"13"});
  Exec("DROP TABLE KEPT");
  make("VARCHAR(1)", "'a'");
  EXPECT_EQ(zeqo::test::ErrorOf([&] { c->Execute("UPDATE KEPT SET V = '34' WHERE ID = 1"); }),
            ado::errors::MultipleStep);
  c->Execute("UPDATE KEPT SET V = '5' WHERE ID = 1");
  EXPECT_EQ(Rows("SELECT V FROM KEPT"), std::vector<std::string>{"5"});
}

// Text that is not valid UTF-8 is refused wherever it stands, also where no column takes it.
TEST_P(EngineParity, TextThatIsNotUtf8IsRefusedInAnyPlace) {
  Exec("INSERT INTO ALERT (ALERTERID, DOCUMENTHEADERID) VALUES (1, 'a')");
  auto c = Connect();
  for (const std::string& sql :
       {std::string("SELECT ALERTERID FROM ALERT WHERE DOCUMENTHEADERID = 'a\xC0\xAF'"),
        std::string("UPDATE ALERT SET REVISION = 1 WHERE SUBJECT = '\xED\xA0\x80'"),
        std::string("INSERT INTO ALERT (ALERTERID, SUBJECT) VALUES (2, 'x'), (3, '\xF4\x90\x80\x80')")}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(zeqo::test::ErrorOf([&] { c->Execute(sql); }), ado::errors::MultipleStep);
  }
  EXPECT_EQ(Rows("SELECT ALERTERID, REVISION, DOCUMENTHEADERID FROM ALERT"), std::vector<std::string>{"1|NULL|a"});
}

// A reader returns at most 1664 fields on either engine; beyond that both refuse it with one error.
TEST_P(EngineParity, AReaderHasOneFieldLimit) {
  Exec("INSERT INTO ALERT (ALERTERID) VALUES (1)");
  auto list = [](int n) {
    std::string sql = "SELECT ";
    for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", ALERTERID AS C" : "ALERTERID AS C") + std::to_string(i);
    return sql + " FROM ALERT";
  };
  auto c = Connect();
  EXPECT_EQ(c->Execute(list(1664))->FieldCount(), 1664);
  std::string wide = "CREATE TABLE WIDE (ID INTEGER NOT NULL";
  for (int i = 1; i < 900; ++i) wide += ", C" + std::to_string(i) + " INTEGER";
  Exec(wide + ", PRIMARY KEY (ID))");
  for (const std::string& sql : {list(1665), list(2000), list(2001), std::string("SELECT * FROM WIDE A, WIDE B")}) {
    SCOPED_TRACE(sql.size() > 80 ? sql.substr(sql.size() - 30) : sql);
    try {
      c->Execute(sql);
      ADD_FAILURE() << "accepted";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), ado::errors::Unspecified);
      EXPECT_EQ(e.Description(), "A query returns at most 1664 fields.");
    }
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(EngineParity);

}  // namespace

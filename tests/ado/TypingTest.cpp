// Values come back typed by the declared column type on both engines, and dates compare right at the edges
// of a day.
#include <gtest/gtest.h>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;

class TypingTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The base SetUp can skip or fail before a database exists, so the table is made only when the
    // test will actually run.
    Exec(
        "CREATE TABLE TYPED (ID INTEGER IDENTITY PRIMARY KEY, L INTEGER, S SMALLINT, FLAG BIT, D FLOAT, "
        "T VARCHAR(20), DT DATETIME)");
    // Three rows are inserted: the first row's values are the ones checked by name below, the
    // second gives L and T a second value to sort and sum, and the third is all NULL except ID.
    Exec("INSERT INTO TYPED (L, S, FLAG, D, T, DT) VALUES (7, 3, 1, 2, '00123', TIMESTAMP '2026-03-05 09:30:12')");
    Exec("INSERT INTO TYPED (L, S, FLAG, D, T, DT) VALUES (-5, 0, 0, 0.25, 'abc', TIMESTAMP '2026-03-06 00:00:00')");
    Exec("INSERT INTO TYPED (L, S, FLAG, D, T, DT) VALUES (NULL, NULL, NULL, NULL, NULL, NULL)");
  }
};

// One column's expectation: the variant type of its value, the ADO type code of its field, and its
// value in the first row as zeqo::test::Text renders it.
struct Expect {
  const char* field;
  com::VT vt;
  int32_t adoType;
  std::string text;  // of the first row
};

// SMALLINT and BIT are both expected back as Long/adInteger, and VARCHAR text '00123' must stay a
// string with its leading zeros rather than become a number.
TEST_P(TypingTest, ColumnsComeBackAsTheirDeclaredType) {
  auto c = Connect();
  auto rs = c->Execute("SELECT * FROM TYPED ORDER BY ID");
  const Expect cases[] = {
      {"ID", com::VT::Long, ado::adInteger, "1"},
      {"L", com::VT::Long, ado::adInteger, "7"},
      {"S", com::VT::Long, ado::adInteger, "3"},
      {"FLAG", com::VT::Long, ado::adInteger, "1"},
      {"D", com::VT::Double, ado::adDouble, "2"},
      {"T", com::VT::String, ado::adVarWChar, "00123"},
      {"DT", com::VT::Date, ado::adDBTimeStamp, "2026-03-05T09:30:12"},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.field);
    auto f = rs->Fields(com::Variant(e.field));
    EXPECT_EQ(f->Value().Type(), e.vt);
    EXPECT_EQ(f->Type(), e.adoType);
    EXPECT_EQ(zeqo::test::Text(f->Value()), e.text);
  }
  // The defined size comes from the declared VARCHAR(20).
  EXPECT_EQ(rs->Fields(com::Variant("T"))->DefinedSize(), 20);
  // Two moves reach the third, all-NULL row; ID is skipped there because it is the only column the
  // insert did not set to NULL.
  rs->MoveNext();
  rs->MoveNext();
  for (const Expect& e : cases) {
    if (std::string(e.field) == "ID") continue;
    EXPECT_TRUE(rs->Fields(com::Variant(e.field))->Value().IsNull()) << e.field;
  }
}

TEST_P(TypingTest, AggregatesHaveOneTypeOnBothEngines) {
  auto c = Connect();
  auto rs = c->Execute(
      "SELECT COUNT(*) N, COUNT(L) NL, SUM(L) SL, SUM(D) SD, AVG(L) AL, MAX(DT) MDT, MIN(T) MT, MAX(L) ML FROM TYPED");
  // Worked from the three rows: COUNT(*) is 3 but COUNT(L) is 2 since NULL is not counted; SUM(L)
  // is 7 + -5 = 2 and AVG(L) is 2 / 2 = 1, both expected as Double; SUM(D) is 2 + 0.25 = 2.25;
  // MIN(T) is '00123' because '0' sorts before 'a'. MT is expected as adLongVarWChar, unlike the
  // column T itself.
  const Expect cases[] = {
      {"N", com::VT::Long, ado::adInteger, "3"},
      {"NL", com::VT::Long, ado::adInteger, "2"},
      {"SL", com::VT::Double, ado::adDouble, "2"},
      {"SD", com::VT::Double, ado::adDouble, "2.25"},
      {"AL", com::VT::Double, ado::adDouble, "1"},
      {"MDT", com::VT::Date, ado::adDBTimeStamp, "2026-03-06T00:00:00"},
      {"MT", com::VT::String, ado::adLongVarWChar, "00123"},
      {"ML", com::VT::Long, ado::adInteger, "7"},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.field);
    auto f = rs->Fields(com::Variant(e.field));
    EXPECT_EQ(f->Value().Type(), e.vt);
    EXPECT_EQ(f->Type(), e.adoType);
    EXPECT_EQ(zeqo::test::Text(f->Value()), e.text);
  }
}

TEST_P(TypingTest, SumOfNoRowsIsNull) {
  // The WHERE clause matches no row, so SUM has nothing to add and must be NULL, while COUNT still
  // gives a Long 0.
  auto rs = Connect()->Execute("SELECT SUM(D) S, COUNT(*) N FROM TYPED WHERE 0=1");
  EXPECT_TRUE(rs->Fields(com::Variant("S"))->Value().IsNull());
  EXPECT_EQ(rs->Fields(com::Variant("N"))->Value().Type(), com::VT::Long);
  EXPECT_EQ(rs->Fields(com::Variant("N"))->Value().ToLong(), 0);
}

// NULL comes first in ascending order and last in descending order, for numbers, text and dates
// alike.
TEST_P(TypingTest, NullsSortLowest) {
  EXPECT_EQ(Rows("SELECT L FROM TYPED ORDER BY L"), (std::vector<std::string>{"NULL", "-5", "7"}));
  EXPECT_EQ(Rows("SELECT L FROM TYPED ORDER BY L DESC"), (std::vector<std::string>{"7", "-5", "NULL"}));
  EXPECT_EQ(Rows("SELECT T FROM TYPED ORDER BY T ASC"), (std::vector<std::string>{"NULL", "00123", "abc"}));
  EXPECT_EQ(Rows("SELECT DT FROM TYPED ORDER BY DT DESC"),
            (std::vector<std::string>{"2026-03-06T00:00:00", "2026-03-05T09:30:12", "NULL"}));
}

class DateTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE DATES (NAME VARCHAR(20) PRIMARY KEY, EXPIRYDATE DATETIME)");
    // The rows sit on either side of the 2026/2027 year change, plus a leap day, so each
    // comparison below tests an exact boundary.
    const char* rows[][2] = {
        {"last second", "2026-12-31 23:59:59"}, {"midnight", "2027-01-01 00:00:00"},
        {"one after", "2027-01-01 00:00:01"},   {"noon", "2026-12-31 12:00:00"},
        {"leap", "2028-02-29 00:00:00"},
    };
    // Each row goes in through FormatDateLiteral, the same literal form whose output DateLiteral
    // checks.
    for (auto& r : rows)
      Exec(std::string("INSERT INTO DATES (NAME, EXPIRYDATE) VALUES ('") + r[0] + "', " +
           ado::FormatDateLiteral(*com::ParseDate(r[1])) + ")");
  }
  // Ordering by EXPIRYDATE makes each expected list run in date order.
  std::vector<std::string> Names(const std::string& where) {
    return Rows("SELECT NAME FROM DATES WHERE " + where + " ORDER BY EXPIRYDATE");
  }
};

TEST_P(DateTest, ComparisonsAtTheDayBoundary) {
  struct Case {
    const char* where;
    std::vector<std::string> names;
  };
  // Worked: last second minus 30 days is 2026-12-01 23:59:59, equal to the bound and so included;
  // midnight minus 30 is 2026-12-02 00:00:00, which only the next case admits. Leap minus 365 days
  // is 2027-03-01, since 2028 has 29 February. Noon plus 1 is 2027-01-01 12:00.
  const Case cases[] = {
      {"EXPIRYDATE < TIMESTAMP '2027-01-01 00:00:00'", {"noon", "last second"}},
      {"EXPIRYDATE >= TIMESTAMP '2027-01-01 00:00:00'", {"midnight", "one after", "leap"}},
      {"EXPIRYDATE = TIMESTAMP '2026-12-31 23:59:59'", {"last second"}},
      {"EXPIRYDATE <> TIMESTAMP '2027-01-01 00:00:00' AND EXPIRYDATE < TIMESTAMP '2027-01-02 00:00:00'",
       {"noon", "last second", "one after"}},
      {"EXPIRYDATE BETWEEN TIMESTAMP '2026-12-31 00:00:00' AND TIMESTAMP '2026-12-31 23:59:59'",
       {"noon", "last second"}},
      {"EXPIRYDATE BETWEEN TIMESTAMP '2027-01-01 00:00:00' AND TIMESTAMP '2027-01-01 00:00:00'", {"midnight"}},
      {"EXPIRYDATE > DATE '2026-12-31'", {"noon", "last second", "midnight", "one after", "leap"}},
      // A date column minus a whole number of days, as the components compare it.
      {"(EXPIRYDATE - 30) <= TIMESTAMP '2026-12-01 23:59:59'", {"noon", "last second"}},
      {"(EXPIRYDATE - 30) <= TIMESTAMP '2026-12-02 00:00:00'", {"noon", "last second", "midnight"}},
      {"EXPIRYDATE - 30 < TIMESTAMP '2026-12-02 00:00:00'", {"noon", "last second"}},
      {"(EXPIRYDATE - 365) = TIMESTAMP '2027-03-01 00:00:00'", {"leap"}},
      {"(EXPIRYDATE + 1) = TIMESTAMP '2027-01-01 12:00:00'", {"noon"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    EXPECT_EQ(Names(k.where), k.names);
  }
}

TEST_P(DateTest, DatesWrittenThroughARecordsetMatchTheLiteralToTheSecond) {
  auto c = Connect();
  auto rs = ado::Recordset::New();
  rs->Open(com::Variant("SELECT * FROM DATES WHERE 0=1"), com::Variant(c), com::Variant(ado::adOpenStatic),
           com::Variant(ado::adLockOptimistic));
  com::Date d = com::Date::FromParts(2026, 6, 30, 23, 59, 58);
  // Date values count in days, so 0.4 seconds is 0.4 / 86400 of a day.
  d.value += 0.4 / 86400.0;  // a fraction of a second, as a clock gives it
  rs->AddNew();
  rs->SetCollect(com::Variant("NAME"), com::Variant("clock"));
  rs->SetCollect(com::Variant("EXPIRYDATE"), com::Variant(d));
  rs->Update();
  rs->Close();
  // Both checks expect exactly 23:59:58, so the 0.4 seconds must not reach the stored value.
  EXPECT_EQ(Names("EXPIRYDATE = TIMESTAMP '2026-06-30 23:59:58'"), std::vector<std::string>{"clock"});
  auto back = c->Execute("SELECT EXPIRYDATE FROM DATES WHERE NAME = 'clock'");
  EXPECT_TRUE(back->Collect(com::Variant(0)).ToDate() == com::Date::FromParts(2026, 6, 30, 23, 59, 58));
}

TEST_P(DateTest, TextWrittenIntoADateFieldIsReadAsADate) {
  auto c = Connect();
  auto rs = ado::Recordset::New();
  rs->Open(com::Variant("SELECT NAME, EXPIRYDATE FROM DATES WHERE NAME = 'noon'"), com::Variant(c),
           com::Variant(ado::adOpenStatic), com::Variant(ado::adLockOptimistic));
  // Text in the date literal form is expected to be accepted into the date column and read back as
  // a date.
  rs->SetCollect(com::Variant("EXPIRYDATE"),
                 com::Variant(ado::FormatDateLiteral(com::Date::FromParts(2030, 1, 2, 3, 4, 5))));
  rs->Update();
  EXPECT_EQ(Rows("SELECT EXPIRYDATE FROM DATES WHERE NAME = 'noon'"), std::vector<std::string>{"2030-01-02T03:04:05"});
  // Text that is not a date must be refused at SetCollect itself, with MultipleStep and the field
  // name in the description.
  try {
    rs->SetCollect(com::Variant("EXPIRYDATE"), com::Variant("not a date"));
    ADD_FAILURE() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), ado::errors::MultipleStep);
    EXPECT_NE(e.Description().find("EXPIRYDATE"), std::string::npos);
  }
}

TEST(DateLiteral, HasOneFormToTheSecond) {
  EXPECT_EQ(ado::FormatDateLiteral(com::Date::FromParts(2026, 12, 16, 10, 30, 0)), "TIMESTAMP '2026-12-16 10:30:00'");
  // A date given without a time still carries a zero time to the second.
  EXPECT_EQ(ado::FormatDateLiteral(com::Date::FromParts(1999, 1, 2)), "TIMESTAMP '1999-01-02 00:00:00'");
}

// Each instantiation runs the parameterized tests above once per database parameter that the macro
// supplies.
ZEQO_INSTANTIATE_DATABASE_TEST(TypingTest);
ZEQO_INSTANTIATE_DATABASE_TEST(DateTest);

}  // namespace

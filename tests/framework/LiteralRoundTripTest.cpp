// The formatter's literals written into and compared with the columns of both engines read back as the
// identical values.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "FrameworkFixture.h"
#include "support/TestDatabase.h"

using com::Variant;
using namespace fwtest;

namespace {

// Runs once per database engine through ZEQO_INSTANTIATE_DATABASE_TEST: each test writes literals
// made by the VylLibrary.Utilities formatter into LITERALS, then reads or filters the rows back
// with them.
class LiteralRoundTripTest : public zeqo::test::DatabaseTest {
 protected:
  void SetUp() override {
    zeqo::test::DatabaseTest::SetUp();
    // Returns before creating the table when the base setup skipped this engine or failed fatally.
    if (IsSkipped() || HasFatalFailure()) return;
    // Each engine gets its own column types, but the columns keep the same names ID, T, D, N and
    // W, which are the only names the tests use.
    Exec(IsSQLite() ? "CREATE TABLE LITERALS (ID INTEGER NOT NULL, T VARCHAR(4000), D FLOAT, N INTEGER, W DATE, "
                      "PRIMARY KEY (ID))"
                    : "CREATE TABLE LITERALS (ID INTEGER NOT NULL, T TEXT, D DOUBLE PRECISION, N INTEGER, "
                      "W TIMESTAMP, PRIMARY KEY (ID))");
    fmt_ = New("VylLibrary.Utilities");
  }
  // Calls a one-argument formatter member and uses its result as the SQL literal text.
  std::string Literal(const char* member, Variant v) { return Call(fmt_, member, {std::move(v)}).ToString(); }
  // Writes the literal into the column of a new row and reads the column back.
  Variant Stored(const char* column, const std::string& literal) {
    // Every call writes a fresh ID, so after it returns id_ names the row just written, which the
    // tests compare Matching results with.
    ++id_;
    Exec("INSERT INTO LITERALS (ID, " + std::string(column) + ") VALUES (" + std::to_string(id_) + "," + literal + ")");
    return Single("SELECT " + std::string(column) + " FROM LITERALS WHERE ID=" + std::to_string(id_));
  }
  // The identifiers of the rows a condition selects, joined by ",".
  std::string Matching(const std::string& condition) {
    std::string ids;
    // Rows 3 and 5 give "3,5"; no matching row gives the empty string.
    for (auto& row : Rows("SELECT ID FROM LITERALS WHERE " + condition + " ORDER BY ID"))
      ids += (ids.empty() ? "" : ",") + row;
    return ids;
  }
  Variant Single(const std::string& sql) {
    auto cn = Connect();
    auto rs = cn->Execute(sql);
    // An empty result gives an empty Variant instead of failing; the connection is opened for this
    // one query and closed before returning.
    Variant v = rs->EOF_() ? Variant() : rs->FieldValue(0);
    rs->Close();
    cn->Close();
    return v;
  }

  Installation installation_;
  com::ObjectPtr fmt_;
  int id_ = 0;
};

TEST_P(LiteralRoundTripTest, TextsComeBackExactlyAndCompareEqual) {
  // Quotes, backslashes, line breaks, comment and wildcard characters and multi-byte UTF-8, each
  // of which the literal must carry through unchanged.
  const std::string texts[] = {"O'Brien",
                               "",
                               "'",
                               "it's ''twice''",
                               "back\\slash \\' \\\\",
                               "line\r\nbreak\ttab",
                               "-- not a comment",
                               "100% _wild_ *",
                               "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"};
  for (const auto& text : texts) {
    Variant back = Stored("T", Literal("FormatSqlText", Variant(text)));
    EXPECT_TRUE(back.SameAs(Variant(text))) << text;
    // FormatSqlText builds the literal that is inserted and FormatSqlString the one that is
    // compared; since every earlier row holds a different text, only the row just written may
    // match.
    EXPECT_EQ(Matching("T=" + Literal("FormatSqlString", Variant(text))), std::to_string(id_)) << text;
  }
}

TEST_P(LiteralRoundTripTest, DoublesComeBackAsTheIdenticalDouble) {
  // Extremes, the smallest subnormal and decimals with no exact binary form, so the literal must
  // hold enough digits to rebuild every bit.
  const double values[] = {0.1,
                           1e-300,
                           123456789.123,
                           9007199254740993.0,
                           1.0 / 3.0,
                           DBL_MAX,
                           DBL_MIN,
                           5e-324,
                           0.30000000000000004,
                           -2.5,
                           1e21,
                           1.0,
                           4.35,
                           2.675};
  for (double d : values) {
    std::string literal = Literal("FormatSqlDouble", Variant(d));
    Variant back = Stored("D", literal);
    ASSERT_EQ(back.Type(), com::VT::Double) << literal;
    double b = back.ToDouble();
    // Compares the raw bytes, so only the identical bit pattern passes.
    EXPECT_EQ(std::memcmp(&b, &d, sizeof b), 0) << literal << " came back as " << com::FormatDouble(b);
    EXPECT_EQ(Matching("D=" + literal), std::to_string(id_)) << literal;
  }
  // Negative zero is equal to zero in the database (the engines keep no sign for it).
  Variant zero = Stored("D", Literal("FormatSqlDouble", Variant(-0.0)));
  // Under == negative zero equals 0.0, so this passes whether or not the sign survived.
  EXPECT_EQ(zero.ToDouble(), 0.0);
  EXPECT_EQ(Matching("D=" + Literal("FormatSqlDouble", Variant(0.0))), std::to_string(id_));
}

TEST_P(LiteralRoundTripTest, LongsComeBackAsLongs) {
  // Both 32-bit limits, so neither end may overflow in the literal or the column.
  for (int32_t n : {0, -5, INT32_MAX, INT32_MIN}) {
    std::string literal = Literal("FormatSqlLong", Variant(n));
    EXPECT_TRUE(Stored("N", literal).SameAs(Variant(n))) << literal;
    EXPECT_EQ(Matching("N=" + literal), std::to_string(id_));
  }
}

TEST_P(LiteralRoundTripTest, DatesComeBackToTheSecondAndCompareAsTheQueriesUseThem) {
  com::Date d = com::Date::FromParts(2026, 12, 16, 10, 30, 15);
  std::string literal = Literal("FormatSqlDate", Variant(d));
  EXPECT_TRUE(Stored("W", literal).SameAs(Variant(d)));
  // Keeps the first row's ID, since the next Stored advances id_.
  int row = id_;
  Stored("W", Literal("FormatSqlDate", Variant(com::Date::FromParts(2026, 12, 20))));
  std::string r = std::to_string(row), later = std::to_string(id_);
  EXPECT_EQ(Matching("W=" + literal), r);
  EXPECT_EQ(Matching("W<" + literal), "");
  // The second row is dated later in the same month, so it satisfies >= but not =.
  EXPECT_EQ(Matching("W>=" + literal), r + "," + later);
  // The upper bound falls before the later row's date, so only the first row lies in the range.
  EXPECT_EQ(Matching("W BETWEEN " + literal + " AND " +
                     Literal("FormatSqlDate", Variant(com::Date::FromParts(2026, 12, 19)))),
            r);
  // The automatic RFQ query's form: a date column minus a number of days compared with a date.
  std::string dec17 = Literal("FormatSqlDate", Variant(com::Date::FromParts(2026, 12, 17)));
  // Subtracting 3 days brings the later row back to the 17th, which is <= the 17th, so both rows
  // match; subtracting 2 leaves it on the 18th, so only the first row matches.
  EXPECT_EQ(Matching("(W - " + Literal("FormatSqlLong", Variant(3)) + ") <= " + dec17), r + "," + later);
  EXPECT_EQ(Matching("(W - " + Literal("FormatSqlLong", Variant(2)) + ") <= " + dec17), r);
}

// Creates one instance of every test above for each database engine.
ZEQO_INSTANTIATE_DATABASE_TEST(LiteralRoundTripTest);

}  // namespace

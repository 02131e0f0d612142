// The SQL text the components write runs on both engines with the same result: one table of cases, run on
// SQLite and on PostgreSQL, through the C++ interface, by member name, and through `zeqo script`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Object.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using zeqo::test::Text;

// One text for CREATE TABLE on both engines.
const char* const kSchema[] = {
    "CREATE TABLE CONTRACTHEADER (CONTRACTHEADERID INTEGER IDENTITY PRIMARY KEY, TITLE VARCHAR(100), "
    "HEADERSTATUS INTEGER, EXPIRYDATE DATETIME, MAXAMOUNT FLOAT, VALUECONTROL BIT)",
    "CREATE TABLE CONTRACTLINE (CONTRACTHEADERID INTEGER NOT NULL, CONTRACTLINEID INTEGER NOT NULL, PRODID INTEGER, "
    "COMMCODE VARCHAR(20), ADMINOFFICE VARCHAR(20), QUANTITY FLOAT, CALLEDAMOUNT FLOAT, EXPIRYDATE DATETIME, "
    "PRIMARY KEY (CONTRACTHEADERID, CONTRACTLINEID))",
};

// Rows written with the INSERT forms of the dialect (without INTO, with INTO).
const char* const kData[] = {
    "INSERT CONTRACTHEADER (TITLE, HEADERSTATUS, EXPIRYDATE, MAXAMOUNT, VALUECONTROL) VALUES ('Alpha', 25, "
    "TIMESTAMP '2026-12-31 00:00:00', 1000.5, 1)",
    "INSERT CONTRACTHEADER (TITLE, HEADERSTATUS, EXPIRYDATE, MAXAMOUNT, VALUECONTROL) VALUES ('Beta', 10, "
    "TIMESTAMP '2026-12-31 23:59:59', NULL, 0)",
    "INSERT INTO CONTRACTHEADER (TITLE, HEADERSTATUS, EXPIRYDATE, MAXAMOUNT, VALUECONTROL) VALUES ('Gamma', 25, "
    "TIMESTAMP '2027-01-01 00:00:00', 250, 1)",
    "INSERT INTO CONTRACTHEADER (TITLE, HEADERSTATUS, EXPIRYDATE, MAXAMOUNT, VALUECONTROL) VALUES ('Delta', 5, NULL, "
    "75.25, 0)",
    "INSERT INTO CONTRACTHEADER (TITLE, HEADERSTATUS, EXPIRYDATE, MAXAMOUNT, VALUECONTROL) VALUES ('SELECT TOP 1 "
    "''x'' IN ()', 30, TIMESTAMP '2026-06-15 12:00:00', NULL, 0)",
    "INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, PRODID, COMMCODE, ADMINOFFICE, QUANTITY, "
    "CALLEDAMOUNT, "
    "EXPIRYDATE) VALUES (1, 1, 100, 'C1', NULL, 10, 5.5, TIMESTAMP '2026-12-31 00:00:00')",
    "INSERT CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, PRODID, COMMCODE, ADMINOFFICE, QUANTITY, CALLEDAMOUNT, "
    "EXPIRYDATE) VALUES (1, 2, NULL, 'C1', 'OFF', 2.5, 1, NULL)",
    "INSERT CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, PRODID, COMMCODE, ADMINOFFICE, QUANTITY, CALLEDAMOUNT, "
    "EXPIRYDATE) VALUES (3, 1, 200, NULL, 'OFF', 4, NULL, TIMESTAMP '2027-01-01 00:00:00')",
};

// One query and what both engines must return: the field names when given, and each row as its
// fields' Text joined by "|", in order.
struct Case {
  const char* name;
  const char* sql;
  std::vector<std::string> names;  // field names; empty: not checked
  std::vector<std::string> rows;  // fields joined by "|"
};

// The title of one inserted row. It looks like SQL keywords, with a quote and an empty IN list, so
// any rewrite that reaches into quoted literals changes the results.
const std::string kTricky = "SELECT TOP 1 'x' IN ()";

// A function-local static, built once on first use and shared by every test, including the script
// test that indexes it by position.
const std::vector<Case>& Cases() {
  // Worked example for "date minus days": subtracting 30 days, Alpha (2026-12-31 00:00) gives
  // 2026-12-01 00:00 and passes; Beta (23:59:59) gives 2026-12-01 23:59:59 and fails; Gamma gives
  // 2026-12-02; Delta is NULL. Only at the end-of-day bound does Beta join. In the sums, QUANTITY
  // is 10 + 2.5 + 4 = 16.5. PostgreSQL sorts NULL highest by default, so the null cases hold only
  // if both engines are made to put NULL lowest.
  static const std::vector<Case> cases = {
      {"top", "SELECT TOP 2 TITLE FROM CONTRACTHEADER ORDER BY CONTRACTHEADERID", {"TITLE"}, {"Alpha", "Beta"}},
      {"top in parentheses", "SELECT TOP (1) TITLE FROM CONTRACTHEADER ORDER BY TITLE DESC", {}, {kTricky}},
      {"distinct top",
       "SELECT DISTINCT TOP 2 HEADERSTATUS FROM CONTRACTHEADER ORDER BY HEADERSTATUS DESC",
       {"HEADERSTATUS"},
       {"30", "25"}},
      {"top in a subquery",
       "SELECT TITLE FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (SELECT TOP 1 CONTRACTHEADERID FROM CONTRACTLINE "
       "ORDER BY CONTRACTHEADERID DESC)",
       {},
       {"Gamma"}},
      {"date minus days",
       "SELECT TITLE FROM CONTRACTHEADER B WHERE (B.EXPIRYDATE - 30) <= TIMESTAMP '2026-12-01 00:00:00' ORDER BY TITLE",
       {},
       {"Alpha", kTricky}},
      {"date minus days at the end of the day",
       "SELECT TITLE FROM CONTRACTHEADER B WHERE (B.EXPIRYDATE - 30) <= TIMESTAMP '2026-12-01 23:59:59' ORDER BY TITLE",
       {},
       {"Alpha", "Beta", kTricky}},
      {"alias with AS", "SELECT SUM(QUANTITY) AS TOTALQUANTITY FROM CONTRACTLINE", {"TOTALQUANTITY"}, {"16.5"}},
      {"alias glued to a call",
       "SELECT SUM(CALLEDAMOUNT)CALLAMOUNT, SUM(QUANTITY)QTY FROM CONTRACTLINE",
       {"CALLAMOUNT", "QTY"},
       {"6.5|16.5"}},
      {"alias without AS",
       "SELECT A.TITLE HTITLE, A.HEADERSTATUS STATUS FROM CONTRACTHEADER A WHERE A.CONTRACTHEADERID = 1",
       {"HTITLE", "STATUS"},
       {"Alpha|25"}},
      {"table aliases with AS and a join",
       "SELECT H.TITLE, L.CONTRACTLINEID FROM CONTRACTHEADER AS H INNER JOIN CONTRACTLINE AS L ON H.CONTRACTHEADERID = "
       "L.CONTRACTHEADERID WHERE L.COMMCODE = 'C1' ORDER BY L.CONTRACTLINEID",
       {"TITLE", "CONTRACTLINEID"},
       {"Alpha|1", "Alpha|2"}},
      {"empty row set for adding",
       "SELECT * FROM CONTRACTHEADER WHERE 0=1",
       {"CONTRACTHEADERID", "TITLE", "HEADERSTATUS", "EXPIRYDATE", "MAXAMOUNT", "VALUECONTROL"},
       {}},
      {"between",
       "SELECT TITLE FROM CONTRACTHEADER WHERE MAXAMOUNT BETWEEN 75.25 AND 250 ORDER BY TITLE",
       {},
       {"Delta", "Gamma"}},
      {"dates between at the day boundary",
       "SELECT TITLE FROM CONTRACTHEADER WHERE EXPIRYDATE BETWEEN TIMESTAMP '2026-12-31 00:00:00' AND TIMESTAMP "
       "'2026-12-31 23:59:59' ORDER BY TITLE",
       {},
       {"Alpha", "Beta"}},
      {"date equal to the second",
       "SELECT TITLE FROM CONTRACTHEADER WHERE EXPIRYDATE = TIMESTAMP '2026-12-31 23:59:59'",
       {},
       {"Beta"}},
      {"in list and is null",
       "SELECT CONTRACTLINEID FROM CONTRACTLINE WHERE CONTRACTHEADERID IN (1, 3) AND PRODID IS NULL",
       {},
       {"2"}},
      {"aggregates",
       "SELECT COUNT(*), MAX(CONTRACTLINEID), COUNT(PRODID) N FROM CONTRACTLINE",
       {"COUNT(*)", "MAX(CONTRACTLINEID)", "N"},
       {"3|2|2"}},
      {"nulls sort lowest ascending",
       "SELECT TITLE, MAXAMOUNT FROM CONTRACTHEADER ORDER BY MAXAMOUNT, TITLE",
       {},
       {"Beta|NULL", kTricky + "|NULL", "Delta|75.25", "Gamma|250", "Alpha|1000.5"}},
      {"nulls sort lowest descending",
       "SELECT TITLE, MAXAMOUNT FROM CONTRACTHEADER ORDER BY MAXAMOUNT DESC, TITLE ASC",
       {},
       {"Alpha|1000.5", "Gamma|250", "Delta|75.25", "Beta|NULL", kTricky + "|NULL"}},
      {"nulls lowest on several keys",
       "SELECT CONTRACTLINEID, PRODID, ADMINOFFICE FROM CONTRACTLINE ORDER BY PRODID DESC, ADMINOFFICE DESC",
       {},
       {"1|200|OFF", "1|100|NULL", "2|NULL|OFF"}},
      {"quoted literals are left alone",
       "SELECT TITLE FROM CONTRACTHEADER WHERE TITLE = 'SELECT TOP 1 ''x'' IN ()'",
       {},
       {kTricky}},
      {"a locking read",
       "SELECT L.CONTRACTLINEID FROM CONTRACTLINE AS L WHERE L.CONTRACTHEADERID IN (1, 3) ORDER BY "
       "L.CONTRACTHEADERID, L.CONTRACTLINEID FOR UPDATE OF L",
       {},
       {"1", "2", "1"}},
      {"date column minus days as a value",
       "SELECT EXPIRYDATE - 1 AS DAYBEFORE FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 2",
       {"DAYBEFORE"},
       {"2026-12-30T23:59:59"}},
  };
  return cases;
}

class DialectTest : public DatabaseTest {
 protected:
  // Each test starts from the same two tables and eight rows, and every INSERT must report one
  // row. The early return covers a skipped engine or a failed base setup, when there is no
  // database to fill.
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* s : kSchema) Exec(s);
    for (const char* s : kData) EXPECT_EQ(Exec(s), 1) << s;
  }
};

// Field names in recordset order, for comparison with Case::names.
std::vector<std::string> Names(ado::Recordset& rs) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < rs.FieldCount(); ++i) n.push_back(rs.FieldAt(i).name);
  return n;
}

// Runs every case on one connection and reads each field through Text, so NULLs and dates print
// the same way on both engines.
TEST_P(DialectTest, EveryCaseGivesTheSameRows) {
  auto c = Connect();
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.name);
    auto rs = c->Execute(k.sql);
    // ASSERT ends the test at the first case that gives no open recordset, since its rows could
    // not be read.
    ASSERT_EQ(rs->State(), ado::adStateOpen);
    if (!k.names.empty()) {
      EXPECT_EQ(Names(*rs), k.names);
    }
    std::vector<std::string> rows;
    while (!rs->EOF_()) {
      std::string line;
      for (int32_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + Text(rs->FieldValue(i));
      rows.push_back(line);
      rs->MoveNext();
    }
    EXPECT_EQ(rows, k.rows);
  }
}

TEST_P(DialectTest, InsertWithAParenthesisedSelectCopiesRows) {
  // The parenthesised SELECT copies header 1's two lines under header 4. ADMINOFFICE, CALLEDAMOUNT
  // and EXPIRYDATE are not listed, so they stay NULL in the copies.
  EXPECT_EQ(Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, PRODID, COMMCODE, QUANTITY) (SELECT 4, "
                 "CONTRACTLINEID, PRODID, COMMCODE, QUANTITY FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1)"),
            2);
  EXPECT_EQ(Rows("SELECT CONTRACTLINEID, PRODID, COMMCODE, QUANTITY FROM CONTRACTLINE WHERE CONTRACTHEADERID = 4 "
                 "ORDER BY CONTRACTLINEID"),
            (std::vector<std::string>{"1|100|C1|10", "2|NULL|C1|2.5"}));
}

// The one isolation statement the layer accepts. It runs as a command and returns a closed
// recordset.
TEST_P(DialectTest, IsolationStatementIsAccepted) {
  auto c = Connect();
  com::Variant affected;
  auto rs = c->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", affected);
  EXPECT_EQ(rs->State(), ado::adStateClosed);
  // Also a second time on the same connection, as a reused connection may run it again.
  rs = c->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", affected);
  EXPECT_EQ(rs->State(), ado::adStateClosed);
}

// A statement both engines must refuse, with its error number and a piece of its description. An
// empty text matches any description.
struct Refused {
  const char* name;
  const char* sql;
  int32_t number;
  const char* text;  // part of the description
};

TEST_P(DialectTest, RefusedTextFailsAlikeOnBothEngines) {
  const Refused cases[] = {
      {"empty IN list", "SELECT TITLE FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN ()", ado::errors::CommandError,
       "The IN list is empty"},
      {"empty NOT IN list", "DELETE FROM CONTRACTLINE WHERE CONTRACTLINEID NOT IN ( )", ado::errors::CommandError,
       "The IN list is empty"},
      {"two statements", "DELETE FROM CONTRACTLINE; DELETE FROM CONTRACTHEADER", ado::errors::CommandError,
       "more than one statement"},
      {"transaction statement", "COMMIT", ado::errors::CommandError, "Transaction statements are not accepted"},
      {"other isolation level", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", ado::errors::CommandError,
       "READ COMMITTED"},
      {"bad date literal", "SELECT TITLE FROM CONTRACTHEADER WHERE EXPIRYDATE < TIMESTAMP '2026-02-30 00:00:00'",
       ado::errors::CommandError, "is not a valid date"},
      {"unterminated literal", "SELECT TITLE FROM CONTRACTHEADER WHERE TITLE = 'Alpha", ado::errors::CommandError,
       "unterminated quoted literal"},
      {"unknown table", "SELECT X FROM NOSUCHTABLE", ado::errors::CommandError, ""},
  };
  auto c = Connect();
  // The error source must name the engine in use, not the connection.
  const char* source = IsSQLite() ? ado::kSourceSQLite : ado::kSourcePostgreSQL;
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.name);
    try {
      c->Execute(k.sql);
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), k.number);
      EXPECT_EQ(e.Source(), source);
      EXPECT_NE(e.Description().find(k.text), std::string::npos) << e.Description();
    }
  }
  // Nothing was deleted by the refused statements.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTLINE"), std::vector<std::string>{"3"});
}

// One CREATE TABLE text makes alike tables on both engines: generated keys, types, a table key constraint.
TEST_P(DialectTest, SchemaTextMakesAlikeTables) {
  // Uses other type names (INT IDENTITY(1,1), SMALLINT, NVARCHAR, NTEXT, VARIANT, MONEY) and a
  // named key constraint, all of which must give alike tables on both engines.
  Exec(
      "CREATE TABLE ATTACHMENT (ATTACHMENTID INT IDENTITY(1,1) NOT NULL, OBJECTTYPE SMALLINT, FILENAME NVARCHAR(255), "
      "NOTE NTEXT, VALUE VARIANT, CREATEDON DATETIME, AMOUNT MONEY, CONSTRAINT PK_ATTACHMENT PRIMARY KEY "
      "(ATTACHMENTID))");
  auto c = Connect();
  auto rs = ado::Recordset::New();
  // The static, optimistic recordset from WHERE 0=1 has no rows but gives the field layout AddNew
  // needs.
  rs->Open(com::Variant("SELECT * FROM ATTACHMENT WHERE 0=1"), com::Variant(c), com::Variant(ado::adOpenStatic),
           com::Variant(ado::adLockOptimistic));
  for (const char* name : {"a.txt", "b.txt"}) {
    rs->AddNew();
    rs->SetCollect(com::Variant("OBJECTTYPE"), com::Variant(6));
    rs->SetCollect(com::Variant("FILENAME"), com::Variant(name));
    rs->SetCollect(com::Variant("VALUE"), com::Variant(12));
    rs->SetCollect(com::Variant("AMOUNT"), com::Variant(12.5));
    rs->SetCollect(com::Variant("CREATEDON"), com::Variant(com::Date::FromParts(2026, 12, 16, 10, 30, 0)));
    rs->Update();
  }
  // After the second Update, the current row holds the second generated key, 2: keys start at 1
  // and step by 1.
  EXPECT_EQ(rs->Collect(com::Variant("ATTACHMENTID")).ToLong(), 2);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < rs->FieldCount(); ++i) types.push_back(rs->FieldAt(i).type);
  // Seven type codes for seven columns. INT and SMALLINT both read as adInteger, NTEXT and VARIANT
  // both as long text, and MONEY as a double, so VALUE's 12 comes back as text.
  EXPECT_EQ(types, (std::vector<int32_t>{ado::adInteger, ado::adInteger, ado::adVarWChar, ado::adLongVarWChar,
                                         ado::adLongVarWChar, ado::adDBTimeStamp, ado::adDouble}));
  EXPECT_EQ(
      Rows("SELECT ATTACHMENTID, OBJECTTYPE, FILENAME, NOTE, VALUE, CREATEDON, AMOUNT FROM ATTACHMENT ORDER BY 1"),
      (std::vector<std::string>{"1|6|a.txt|NULL|12|2026-12-16T10:30:00|12.5",
                                "2|6|b.txt|NULL|12|2026-12-16T10:30:00|12.5"}));
  // The key is enforced.
  EXPECT_THROW(Exec("INSERT INTO ATTACHMENT (ATTACHMENTID, FILENAME) VALUES (1, 'again')"), com::Error);
}

// The same cases by member name, as a script host drives "ADODB.Connection".
TEST_P(DialectTest, ByMemberName) {
  com::ObjectPtr c = com::CreateObject("ADODB.Connection");
  EXPECT_STREQ(c->ClassName(), "ADODB.Connection");
  com::CallMethod(c, "Open", {com::Variant(ConnectionString())});
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.name);
    com::Variant rs = com::CallMethod(c, "Execute", {com::Variant(k.sql)});
    com::ObjectPtr r = rs.ToObject();
    std::vector<std::string> rows;
    // GetRows is called only when EOF is false; at the end of an empty result it raises an error,
    // as the script test below expects.
    if (!com::GetProperty(r, "EOF").ToBool()) {
      com::Variant a = com::CallMethod(r, "GetRows");
      const com::SafeArray& arr = a.Arr();
      // The GetRows array is indexed field first, row second: Count(1) is the number of fields and
      // Count(2) the number of rows.
      for (int32_t row = 0; row < arr.Count(2); ++row) {
        std::string line;
        for (int32_t f = 0; f < arr.Count(1); ++f) line += (f ? "|" : "") + Text(arr.At(f, row));
        rows.push_back(line);
      }
    }
    EXPECT_EQ(rows, k.rows);
    if (!k.names.empty()) {
      com::Variant fields = com::GetProperty(r, "Fields");
      // ASSERT stops the case when the count differs, before any field is looked up by index.
      ASSERT_EQ(com::GetProperty(fields.ToObject(), "Count").ToLong(), static_cast<int32_t>(k.names.size()));
      for (size_t i = 0; i < k.names.size(); ++i) {
        com::Variant f = com::GetProperty(r, "Fields", {com::Variant(static_cast<int32_t>(i))});
        EXPECT_EQ(com::GetProperty(f.ToObject(), "Name").ToString(), k.names[i]);
      }
    }
  }
  com::CallMethod(c, "Close");
}

#ifdef ZEQO_BIN
// Turns a value from the script host's JSON output into the same text Text gives. Null becomes
// NULL, integers have no decimal point, doubles go through FormatDouble, and dates come from their
// "$date" member. Anything else is its JSON dump.
std::string JsonText(const nlohmann::json& j) {
  if (j.is_null()) return "NULL";
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return std::to_string(j.get<int64_t>());
  if (j.is_number_float()) return com::FormatDouble(j.get<double>());
  if (j.is_object() && j.contains("$date")) return j["$date"].get<std::string>();
  return j.dump();
}

// The same cases through the command-line host, one script line after another.
TEST_P(DialectTest, ThroughZeqoScript) {
  namespace fs = std::filesystem;
  // The folder name holds the process id and the engine, so parallel runs and the two engine
  // instances never share a folder.
  fs::path dir = fs::temp_directory_path() /
                 ("zeqo-ado-script-" + std::to_string(::getpid()) + "-" + (IsSQLite() ? "sqlite" : "pg"));
  fs::create_directories(dir);
  fs::path script = dir / "dialect.jsonl";
  {
    std::ofstream out(script);
    using nlohmann::json;
    // The script has one JSON object per line: first the connection is created as c, then opened,
    // then three lines follow per case.
    out << json{{"new", "ADODB.Connection"}, {"as", "c"}}.dump() << "\n";
    out << json{{"call", "c"}, {"member", "Open"}, {"args", {ConnectionString()}}}.dump() << "\n";
    for (const Case& k : Cases()) {
      out << json{{"call", "c"}, {"member", "Execute"}, {"args", {k.sql}}, {"as", "rs"}}.dump() << "\n";
      out << json{{"get", "rs"}, {"member", "EOF"}}.dump() << "\n";
      out << json{{"call", "rs"}, {"member", "GetRows"}}.dump() << "\n";
    }
  }
  // ZEQO_REGISTRY points the host at a file inside the temporary folder. stderr is merged into the
  // read output, so error lines are counted too.
  std::string cmd = std::string("ZEQO_REGISTRY='") + (dir / "registry.json").string() + "' '" + ZEQO_BIN +
                    "' script '" + script.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  // Output is read line by line; fgets splits any line longer than the buffer into several
  // entries.
  char buf[65536];
  while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
  ::pclose(p);
  fs::remove_all(dir);
  // Two lines for creating and opening, then three per case (Execute, EOF, GetRows). With 22 cases
  // that is 68.
  ASSERT_EQ(lines.size(), 2 + 3 * Cases().size());
  for (size_t i = 0; i < Cases().size(); ++i) {
    const Case& k = Cases()[i];
    SCOPED_TRACE(k.name);
    // For case i, the EOF answer is entry 2 + 3i + 1 and the GetRows answer entry 2 + 3i + 2; for
    // i = 0 these are entries 3 and 4.
    auto eof = nlohmann::json::parse(lines[2 + 3 * i + 1]);
    auto rows = nlohmann::json::parse(lines[2 + 3 * i + 2]);
    std::vector<std::string> got;
    if (!eof["result"].get<bool>()) {
      ASSERT_TRUE(rows.contains("result")) << lines[2 + 3 * i + 2];
      auto& a = rows["result"]["$array"];
      // shape gives fields first, then rows, and items lists the values row by row, so field f of
      // row r is at r * fields + f. With 2 fields, row 1, field 0 is item 2.
      int fields = a["shape"][0].get<int>(), n = a["shape"][1].get<int>();
      for (int r = 0; r < n; ++r) {
        std::string line;
        for (int f = 0; f < fields; ++f)
          line += (f ? "|" : "") + JsonText(a["items"][static_cast<size_t>(r * fields + f)]);
        got.push_back(line);
      }
    } else {
      // GetRows at the end of an empty result is an error line, as the platform raises it.
      EXPECT_TRUE(rows.contains("error"));
    }
    EXPECT_EQ(got, k.rows);
  }
}
#endif

ZEQO_INSTANTIATE_DATABASE_TEST(DialectTest);

}  // namespace

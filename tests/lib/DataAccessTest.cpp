/*
 * Tests the row procedures of Lib_DataAccess against a database. The insert, exists, update and
 * delete builders are checked as text first, and then run through the matching table procedures on
 * one connection, with the fixture's Rows reading the result back. Names that are not columns are
 * refused before anything reaches the engine, and the statement counter checks this. Further tests
 * cover the settings read once per thread, closing a recordset or connection to null, translated
 * labels and the lookup of a user object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_I18NText.h"
#include "LibFixture.h"
#include "VylenorFramework/Setup.h"
#include "ado/Diagnostics.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "support/Errors.h"

using namespace com;
using zeqo::test::LibTest;

using zeqo::test::Caught;

namespace {

// Builds a one-dimensional SafeArray inside a Variant, the form in which the existence test takes
// its column, value and flag lists.
Variant Arr(std::vector<Variant> v) { return Variant(SafeArray::Vector(std::move(v))); }

// Keeps the order given, and the built statements list columns in that same order.
DictionaryPtr Record(std::vector<std::pair<const char*, Variant>> items) {
  auto d = Dictionary::New();
  for (auto& [k, v] : items) d->Add(k, v);
  return d;
}

class RowProcedures : public LibTest {};

TEST_P(RowProcedures, StatementsAsTextAndRunOnTheEngine) {
  // A fixed time keeps the TIMESTAMP literal predictable.
  const Date day = Date::FromParts(2026, 12, 16, 10, 30, 0);
  auto values = Record({{"CONTRACTHEADERID", Variant(7)},
                        {"TITLE", Variant("O'Brien's")},
                        {"MAXAMOUNT", Variant(0.1)},
                        {"EXPIRYDATE", Variant(day)},
                        {"VALUECONTROL", Variant(true)},
                        {"EXPORTED", Variant(false)},
                        {"REMARKS", Variant::Null()},
                        {"BUYERID", Variant()}});
  // Apostrophes are doubled, Booleans become 1 and 0, and both Null and an empty Variant become
  // NULL.
  EXPECT_EQ(Lib::InsertStatement("CONTRACTHEADER", *values),
            "INSERT CONTRACTHEADER(CONTRACTHEADERID,TITLE,MAXAMOUNT,EXPIRYDATE,VALUECONTROL,EXPORTED,REMARKS,BUYERID)"
            " VALUES (7,'O''Brien''s',0.1,TIMESTAMP '2026-12-16 10:30:00',1,0,NULL,NULL)");
  ObjectPtr cn = Lib::GetQuorConnection();
  Lib::InsertTable("CONTRACTHEADER", values, cn);
  EXPECT_EQ(Rows("SELECT CONTRACTHEADERID, TITLE, MAXAMOUNT, EXPIRYDATE, VALUECONTROL, EXPORTED, REMARKS, BUYERID "
                 "FROM CONTRACTHEADER"),
            (std::vector<std::string>{"7|O'Brien's|0.1|2026-12-16T10:30:00|1|0|NULL|NULL"}));

  // Existence: NULL as IS NULL, a Boolean as 1, a Long compared as text when its flag says so.
  Variant cols = Arr({Variant("TITLE"), Variant("REMARKS"), Variant("VALUECONTROL"), Variant("CONTRACTHEADERID"),
                      Variant("EXPIRYDATE")});
  // A Null value becomes IS NULL rather than a comparison.
  Variant vals = Arr({Variant("O'Brien's"), Variant::Null(), Variant(true), Variant(7), Variant(day)});
  // Only a true flag on a non-text value changes the text: CONTRACTHEADERID 7 becomes '7'.
  Variant flags = Arr({Variant(true), Variant(false), Variant(false), Variant(true), Variant(false)});
  EXPECT_EQ(Lib::ExistsStatement("CONTRACTHEADER", cols, vals, flags),
            "SELECT TOP 1 TITLE FROM CONTRACTHEADER WHERE TITLE='O''Brien''s' AND REMARKS IS NULL AND "
            "VALUECONTROL=1 AND CONTRACTHEADERID='7' AND EXPIRYDATE=TIMESTAMP '2026-12-16 10:30:00'");
  EXPECT_TRUE(Lib::CheckIfExistsInTable("CONTRACTHEADER", cols, vals, flags, Variant(cn)));
  EXPECT_EQ(GetProperty(cn, "State").ToLong(), 1);  // a connection handed in stays open
  Variant other = Arr({Variant("O'Brien"), Variant::Null(), Variant(true), Variant(7), Variant(day)});
  // Passes no connection and differs from the stored row only in the title, so nothing matches.
  EXPECT_FALSE(Lib::CheckIfExistsInTable("CONTRACTHEADER", cols, other, flags));
  EXPECT_TRUE(Lib::CheckIfExistsWithSql("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID=7"));

  // A 16-bit 3 is written as 3 and an empty REMARKS as NULL; the two keys are joined with AND.
  auto set = Record({{"TITLE", Variant("New 'one'")}, {"MINAMOUNT", Variant(int16_t(3))}, {"REMARKS", Variant()}});
  auto keys = Record({{"TITLE", Variant("O'Brien's")}, {"CONTRACTHEADERID", Variant(7)}});
  EXPECT_EQ(Lib::UpdateStatement("CONTRACTHEADER", *set, *keys),
            "UPDATE CONTRACTHEADER SET TITLE='New ''one''',MINAMOUNT=3,REMARKS=NULL WHERE TITLE='O''Brien''s' AND "
            "CONTRACTHEADERID=7");
  Lib::UpdateTable("CONTRACTHEADER", set, keys, cn);
  EXPECT_EQ(Rows("SELECT TITLE, MINAMOUNT FROM CONTRACTHEADER"), (std::vector<std::string>{"New 'one'|3"}));

  auto del = Record({{"VALUECONTROL", Variant(true)}, {"CONTRACTHEADERID", Variant(7)}});
  EXPECT_EQ(Lib::DeleteStatement("CONTRACTHEADER", *del),
            "DELETE FROM CONTRACTHEADER WHERE VALUECONTROL=1 AND CONTRACTHEADERID=7");
  Lib::DeleteTable("CONTRACTHEADER", del, cn);
  EXPECT_TRUE(Rows("SELECT TITLE FROM CONTRACTHEADER").empty());
  // The connection is taken by reference and set to null once closed.
  Lib::CloseConnection(cn);
  EXPECT_EQ(cn, nullptr);
}

// Every case names something the table does not hold, or gives keys that cannot be used, and each
// must raise 5 from its own method before any statement is counted.
TEST_P(RowProcedures, ANameThatIsNotAColumnFailsBeforeAnyStatement) {
  ObjectPtr cn = Lib::GetQuorConnection();
  const uint64_t before = ado::StatementCount();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* method;
  } cases[] = {
      {"insert",
       [&] {
         Lib::InsertTable("CONTRACTHEADER", Record({{"TITLE FROM X;--", Variant(1)}}), cn);
       },
       "Lib_DataAccess.InsertTable"},
      {"update value",
       [&] {
         Lib::UpdateTable("CONTRACTHEADER", Record({{"NOSUCH", Variant(1)}}),
                          Record({{"CONTRACTHEADERID", Variant(1)}}), cn);
       },
       "Lib_DataAccess.UpdateTable"},
      {"update key",
       [&] {
         Lib::UpdateTable("CONTRACTHEADER", Record({{"TITLE", Variant("x")}}),
                          Record({{"1=1 OR CONTRACTHEADERID", Variant(1)}}), cn);
       },
       "Lib_DataAccess.UpdateTable"},
      {"update Boolean key",
       [&] {
         // A Boolean key is refused here, although the delete above takes one.
         Lib::UpdateTable("CONTRACTHEADER", Record({{"TITLE", Variant("x")}}), Record({{"EXPORTED", Variant(true)}}),
                          cn);
       },
       "Lib_DataAccess.UpdateTable"},
      {"update Null key",
       [&] {
         Lib::UpdateTable("CONTRACTHEADER", Record({{"TITLE", Variant("x")}}), Record({{"TITLE", Variant::Null()}}),
                          cn);
       },
       "Lib_DataAccess.UpdateTable"},
      {"delete empty key",
       [&] {
         // An empty key value is refused, and so is an empty key dictionary in the next case.
         Lib::DeleteTable("CONTRACTHEADER", Record({{"TITLE", Variant()}}), cn);
       },
       "Lib_DataAccess.DeleteTable"},
      {"delete no keys", [&] { Lib::DeleteTable("CONTRACTHEADER", Dictionary::New(), cn); },
       "Lib_DataAccess.DeleteTable"},
      {"unknown table",
       [&] {
         Lib::DeleteTable("SYSUSERS", Record({{"ID", Variant(1)}}), cn);
       },
       "Lib_DataAccess.DeleteTable"},
      {"exists",
       [&] {
         Lib::CheckIfExistsInTable("CONTRACTLINE", Arr({Variant("PRODID;DROP TABLE CONTRACTLINE")}), Arr({Variant(1)}),
                                   Arr({Variant(false)}), Variant(cn));
       },
       "Lib_DataAccess.CheckIfExistsInTable"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error e = Caught(c.call);
    EXPECT_EQ(e.Number(), 5);
    // The method line ends with CR LF, so a method whose name only starts the same way does not
    // match.
    EXPECT_NE(e.Description().find(std::string(" METHOD: ") + c.method + "\r\n"), std::string::npos);
  }
  EXPECT_EQ(ado::StatementCount(), before);
  Lib::CloseConnection(cn);
}

TEST_P(RowProcedures, AnExistenceTestWithoutColumnsFailsWhenItOpens) {
  Error e = Caught([] {
    // Empty lists pass the checks but make a statement that fails, and the error is still tied to
    // this method.
    Lib::CheckIfExistsInTable("CONTRACTLINE", Variant(SafeArray::Vector(0, -1)), Variant(SafeArray::Vector(0, -1)),
                              Variant(SafeArray::Vector(0, -1)));
  });
  EXPECT_NE(e.Description().find(" METHOD: Lib_DataAccess.CheckIfExistsInTable\r\n"), std::string::npos);
}

// The first connection reads config.json; once the file is moved, this thread still opens
// connections, while a new thread fails with 53.
TEST_P(RowProcedures, TheConfigurationIsReadOncePerThread) {
  ObjectPtr first = Lib::GetQuorConnection();
  Lib::CloseConnection(first);
  // With the file gone this thread keeps its settings; a new thread must read them and fails.
  std::filesystem::rename(Dir() + "/config.json", Dir() + "/config.moved");
  for (int i = 0; i < 5; ++i) {
    ObjectPtr cn = Lib::GetQuorConnection();
    EXPECT_EQ(GetProperty(cn, "State").ToLong(), 1);
    // ADO's 1 means open and 3 means a client cursor.
    EXPECT_EQ(GetProperty(cn, "CursorLocation").ToLong(), 3);
    Lib::CloseConnection(cn);
  }
  int32_t otherThread = 0;
  std::thread t([&] { otherThread = Caught([] { Lib::GetQuorConnection(); }).Number(); });
  t.join();
  EXPECT_EQ(otherThread, 53);
}

TEST_P(RowProcedures, CloseRecordsetCancelsPendingBatchEdits) {
  Exec("INSERT INTO I18NTEXT (LOCALEID, LABEL, TEXT) VALUES (1033, 'A', 'one')");
  ObjectPtr cn = Lib::GetQuorConnection();
  ObjectPtr rs = CreateObject("ADODB.Recordset");
  PutProperty(rs, "CursorLocation", Variant(3));
  // A static cursor (3) with batch optimistic locking (4), then disconnected, so the field change
  // below is only a pending batch edit.
  CallMethod(rs, "Open", {Variant("SELECT TEXT FROM I18NTEXT"), Variant(cn), Variant(3), Variant(4)});
  PutProperty(rs, "ActiveConnection", Variant::Nothing());
  ObjectPtr field = GetProperty(rs, "Fields", {Variant("TEXT")}).ToObject();
  PutProperty(field, "Value", Variant("changed"));
  // A second reference, because CloseRecordset nulls rs itself.
  ObjectPtr keep = rs;
  Lib::CloseRecordset(rs);
  EXPECT_EQ(rs, nullptr);
  EXPECT_EQ(GetProperty(keep, "State").ToLong(), 0);
  // The pending change was cancelled, not sent.
  EXPECT_EQ(Rows("SELECT TEXT FROM I18NTEXT"), (std::vector<std::string>{"one"}));

  // A recordset with no rows is also closed and nulled.
  ObjectPtr atEnd = Lib::OpenReadOnly("SELECT TEXT FROM I18NTEXT WHERE 0=1", cn);
  Lib::CloseRecordset(atEnd);
  EXPECT_EQ(atEnd, nullptr);
  Lib::CloseConnection(cn);
}

TEST_P(RowProcedures, TranslatedLabels) {
  Exec("INSERT INTO I18NTEXT (LOCALEID, LABEL, TEXT) VALUES (1033, 'TXQCT0002', 'Contract approved')");
  Exec("INSERT INTO I18NTEXT (LOCALEID, LABEL, TEXT) VALUES (1033, 'it''s', 'quoted')");
  Exec("INSERT INTO I18NTEXT (LOCALEID, LABEL, TEXT) VALUES (1033, 'NULLTEXT', NULL)");
  EXPECT_EQ(Lib::GetI18NText("", 1033), "");
  // A label with no row, or with no row in that locale, comes back as the label itself.
  EXPECT_EQ(Lib::GetI18NText("TXQCT0001", 1033), "TXQCT0001");
  EXPECT_EQ(Lib::GetI18NText("TXQCT0002", 1031), "TXQCT0002");
  EXPECT_EQ(Lib::GetI18NText("TXQCT0002", 1033), "Contract approved");
  EXPECT_EQ(Lib::GetI18NText("it's", 1033), "quoted");
  // The text looks like SQL but is taken as a plain label, which has no row and so comes back
  // unchanged.
  EXPECT_EQ(Lib::GetI18NText("x' OR '1'='1", 1033), "x' OR '1'='1");
  // A NULL text raises 94, reported under ZeqoGeneral.Alert.GetI18NText.
  Error e = Caught([] { Lib::GetI18NText("NULLTEXT", 1033); });
  EXPECT_EQ(e.Number(), 94);
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneral.Alert.GetI18NText\r\n"), std::string::npos);
}

TEST_P(RowProcedures, TheUserObjectIsBoundOrNothing) {
  vylenor::AddMembershipUser(ConnectionString(), {"buyer1", "b@x", "Bea", "Buyer", 1033, 1033, "42", {2}});
  ObjectPtr user = Lib::GetUserObject("buyer1");
  ASSERT_TRUE(user);
  EXPECT_EQ(GetProperty(user, "EMailAddress").ToString(), "b@x");
  // An unknown user gives nullptr and leaves no error pending.
  EXPECT_EQ(Lib::GetUserObject("nobody"), nullptr);
  EXPECT_FALSE(ErrorPending());
}

// Runs every TEST_P of the suite with the fixture's parameters.
ZEQO_INSTANTIATE_DATABASE_TEST(RowProcedures);

}  // namespace

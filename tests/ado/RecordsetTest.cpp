// Recordsets: cursors and positions, fields, GetRows, Filter and Find, immediate and batch edits, detached
// recordsets written back, generated keys.
#include <gtest/gtest.h>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using zeqo::test::Text;
using V = com::Variant;

// Runs the statement and expects a com::Error with the given number. Finishing without any
// exception is a failure. The statement text and the error description are added to the message.
// An exception of another type is not caught and leaves the test.
#define EXPECT_ADO_ERROR(stmt, number)                                 \
  try {                                                                \
    stmt;                                                              \
    ADD_FAILURE() << "no error from " #stmt;                           \
  } catch (const com::Error& e) {                                      \
    EXPECT_EQ(e.Number(), number) << #stmt << ": " << e.Description(); \
  }

class RecordsetTest : public DatabaseTest {
 protected:
  // Each test gets six ALERTSSUBSCRIPTION rows, ann and bob each with alert types 1 to 3 and both
  // flags 0, and an empty ATTACHMENT table whose identity key the tests expect to start at 1.
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skipped or fatally failed base setup makes no tables and opens no connection.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec(
        "CREATE TABLE ALERTSSUBSCRIPTION (USERID VARCHAR(20) NOT NULL, ALERTTYPE INTEGER NOT NULL, WEBALERT BIT, "
        "MAILALERT BIT, PRIMARY KEY (USERID, ALERTTYPE))");
    for (const char* u : {"ann", "bob"})
      for (int t = 1; t <= 3; ++t)
        Exec(std::string("INSERT INTO ALERTSSUBSCRIPTION (USERID, ALERTTYPE, WEBALERT, MAILALERT) VALUES ('") + u +
             "', " + std::to_string(t) + ", 0, 0)");
    Exec(
        "CREATE TABLE ATTACHMENT (ATTACHMENTID INTEGER IDENTITY PRIMARY KEY, HEADERID INTEGER, FILENAME "
        "VARCHAR(100), INTERNAL BIT)");
    // Opened only after the tables exist; every Open below uses this one connection.
    conn_ = Connect();
  }
  void TearDown() override {
    conn_.reset();
    DatabaseTest::TearDown();
  }
  // Opens text SQL on conn_; the cursor location defaults to the server and must be set before
  // Open.
  std::shared_ptr<ado::Recordset> Open(const std::string& sql, int32_t cursor, int32_t lock,
                                       int32_t location = ado::adUseServer) {
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(location);
    rs->Open(V(sql), V(conn_), V(cursor), V(lock), V(ado::adCmdText));
    return rs;
  }
  std::shared_ptr<ado::Connection> conn_;
};

TEST_P(RecordsetTest, ForwardOnlyServerCursorReadsOnwardOnly) {
  auto rs = Open("SELECT USERID, ALERTTYPE FROM ALERTSSUBSCRIPTION ORDER BY USERID, ALERTTYPE", ado::adOpenForwardOnly,
                 ado::adLockReadOnly);
  // A forward-only cursor can't count its rows and reports -1, yet it already stands on the first
  // row, so BOF is false.
  EXPECT_EQ(rs->RecordCount(), -1);
  EXPECT_FALSE(rs->BOF());
  // Field names are matched without regard to case.
  EXPECT_EQ(Text(rs->Collect(V("userid"))), "ann");
  rs->MoveNext();
  EXPECT_EQ(Text(rs->Collect(V(1))), "2");
  EXPECT_ADO_ERROR(rs->MovePrevious(), ado::errors::CantFetchBackwards);
  EXPECT_ADO_ERROR(rs->MoveLast(), ado::errors::CantFetchBackwards);
  // The read-only lock makes SetCollect fail with NotSupported, not with a cursor error.
  EXPECT_ADO_ERROR(rs->SetCollect(V("ALERTTYPE"), V(9)), ado::errors::NotSupported);
  // n starts at 1 because one MoveNext has already run. From row 2, five more moves reach EOF
  // (rows 3 to 6, then EOF), so n ends at 6.
  int n = 1;
  while (!rs->EOF_()) {
    rs->MoveNext();
    ++n;
  }
  EXPECT_EQ(n, 6);
  // Past EOF both moving and reading fail with NoCurrentRecord.
  EXPECT_ADO_ERROR(rs->MoveNext(), ado::errors::NoCurrentRecord);
  EXPECT_ADO_ERROR(rs->Collect(V("USERID")), ado::errors::NoCurrentRecord);
}

TEST_P(RecordsetTest, StaticKeysetAndClientCursorsCountTheirRows) {
  // cursorAfter is the type the recordset reports once open: a dynamic server cursor comes back as
  // keyset, and a forward-only client cursor as static.
  struct Case {
    int32_t cursor, location, cursorAfter;
  };
  const Case cases[] = {{ado::adOpenStatic, ado::adUseServer, ado::adOpenStatic},
                        {ado::adOpenKeyset, ado::adUseServer, ado::adOpenKeyset},
                        {ado::adOpenDynamic, ado::adUseServer, ado::adOpenKeyset},
                        {ado::adOpenForwardOnly, ado::adUseClient, ado::adOpenStatic}};
  for (const Case& k : cases) {
    // Cursor type and location are folded into one number so each case shows in failure messages.
    SCOPED_TRACE(k.cursor * 10 + k.location);
    auto rs = Open("SELECT ALERTTYPE FROM ALERTSSUBSCRIPTION WHERE USERID = 'bob' ORDER BY ALERTTYPE", k.cursor,
                   ado::adLockReadOnly, k.location);
    EXPECT_EQ(rs->CursorType(), k.cursorAfter);
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->MoveLast();
    EXPECT_EQ(Text(rs->Collect(V(0))), "3");
    // Two steps back from row 3 reach row 1; a third step puts the cursor on BOF while EOF stays
    // false.
    rs->MovePrevious();
    rs->MovePrevious();
    EXPECT_EQ(Text(rs->Collect(V(0))), "1");
    rs->MovePrevious();
    EXPECT_TRUE(rs->BOF());
    EXPECT_FALSE(rs->EOF_());
    rs->MoveFirst();
    EXPECT_EQ(rs->AbsolutePosition(), 1);
  }
}

TEST_P(RecordsetTest, EmptyResultIsAtBothEnds) {
  auto rs = Open("SELECT * FROM ALERTSSUBSCRIPTION WHERE 0=1", ado::adOpenStatic, ado::adLockReadOnly);
  EXPECT_TRUE(rs->BOF());
  EXPECT_TRUE(rs->EOF_());
  EXPECT_EQ(rs->RecordCount(), 0);
  // The columns are known even with no rows.
  EXPECT_EQ(rs->FieldCount(), 4);
  rs->MoveFirst();  // no error on an empty result
  EXPECT_ADO_ERROR(rs->GetRows(), ado::errors::NoCurrentRecord);
}

TEST_P(RecordsetTest, MaxRecordsLimitsTheRowsRead) {
  auto rs = ado::Recordset::New();
  // MaxRecords is set before Open. The query sorts descending, so the two rows read are bob 3 and
  // bob 2, and the first shows "3".
  rs->SetMaxRecords(2);
  rs->Open(V("SELECT ALERTTYPE FROM ALERTSSUBSCRIPTION ORDER BY USERID DESC, ALERTTYPE DESC"), V(conn_),
           V(ado::adOpenStatic));
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(Text(rs->Collect(V(0))), "3");
  // Once open, MaxRecords can't change.
  EXPECT_ADO_ERROR(rs->SetMaxRecords(5), ado::errors::ObjectOpen);
}

TEST_P(RecordsetTest, FieldsByPositionAndByNameIgnoringCase) {
  auto rs = Open("SELECT USERID, ALERTTYPE AS T FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' AND ALERTTYPE = 2",
                 ado::adOpenStatic, ado::adLockReadOnly);
  auto fields = rs->Fields();
  EXPECT_EQ(fields->Count(), 2);
  // A field is named by its alias, T, not by its column ALERTTYPE.
  EXPECT_EQ(fields->Item(V(1))->Name(), "T");
  EXPECT_EQ(fields->Item(V("t"))->Value().ToLong(), 2);
  EXPECT_EQ(rs->Fields(V("UserId"))->OriginalValue().ToString(), "ann");
  EXPECT_ADO_ERROR(fields->Item(V("NOSUCH")), ado::errors::ItemNotFound);
  // Index 2 is one past the last of two fields and fails the same way as an unknown name.
  EXPECT_ADO_ERROR(fields->Item(V(2)), ado::errors::ItemNotFound);
}

TEST_P(RecordsetTest, GetRowsIsFieldByRowAndMovesPastTheRows) {
  auto rs = Open("SELECT USERID, ALERTTYPE, WEBALERT FROM ALERTSSUBSCRIPTION ORDER BY USERID, ALERTTYPE",
                 ado::adOpenStatic, ado::adLockReadOnly);
  // Move(1) from the first row stands on ann 2. GetRows(2) returns ann 2 and ann 3 as a
  // fields-by-rows array, so At(1, 1) is row 1's ALERTTYPE, 3, and the cursor then rests on bob 1.
  rs->Move(1);
  V a = rs->GetRows(V(2));
  ASSERT_TRUE(a.IsArray());
  EXPECT_EQ(a.Arr().Count(1), 3);  // fields
  EXPECT_EQ(a.Arr().Count(2), 2);  // rows
  EXPECT_EQ(Text(a.Arr().At(0, 0)), "ann");
  EXPECT_EQ(Text(a.Arr().At(1, 0)), "2");
  EXPECT_EQ(Text(a.Arr().At(1, 1)), "3");
  EXPECT_EQ(Text(rs->Collect(V("USERID"))), "bob");
  // The rest, for chosen fields.
  V b = rs->GetRows(V(ado::adGetRowsRest), V(), V(com::SafeArray::Vector({V("ALERTTYPE")})));
  EXPECT_EQ(b.Arr().Count(1), 1);
  EXPECT_EQ(b.Arr().Count(2), 3);
  EXPECT_TRUE(rs->EOF_());
}

TEST_P(RecordsetTest, FilterWithCriteriaAndPendingRecords) {
  auto rs = Open("SELECT USERID, ALERTTYPE, WEBALERT FROM ALERTSSUBSCRIPTION ORDER BY USERID, ALERTTYPE",
                 ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
  struct Case {
    const char* criteria;
    int32_t count;
    const char* first;  // USERID|ALERTTYPE of the first row
  };
  // Matching ignores case for names and text values. A doubled quote stands for one quote, * in
  // LIKE is the wildcard, = NULL matches no row while <> NULL matches all six, and the text '2'
  // matches the number 2.
  const Case cases[] = {
      {"USERID = 'bob'", 3, "bob|1"},
      {"userid = 'BOB' AND ALERTTYPE >= 2", 2, "bob|2"},
      {"(USERID = 'ann' AND ALERTTYPE = 3) OR (USERID = 'bob' AND ALERTTYPE = 1)", 2, "ann|3"},
      {"USERID = 'O''Brien'", 0, nullptr},
      {"USERID LIKE 'b*'", 3, "bob|1"},
      {"WEBALERT = NULL", 0, nullptr},
      {"WEBALERT <> NULL", 6, "ann|1"},
      {"ALERTTYPE = '2'", 2, "ann|2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.criteria);
    // Each filter replaces the one before and moves to the first match, or to EOF when none
    // matches.
    rs->SetFilter(V(k.criteria));
    EXPECT_EQ(rs->RecordCount(), k.count);
    if (k.first) EXPECT_EQ(Text(rs->Collect(V(0))) + "|" + Text(rs->Collect(V(1))), k.first);
    else EXPECT_TRUE(rs->EOF_());
  }
  rs->SetFilter(V(ado::adFilterNone));
  EXPECT_EQ(rs->RecordCount(), 6);
  // From the first of the six rows, Move(4) lands on the fifth, bob 2, which is then the only
  // pending record.
  rs->Move(4);
  rs->SetCollect(V("WEBALERT"), V(1));
  rs->Update();
  rs->SetFilter(V(ado::adFilterPendingRecords));
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(Text(rs->Collect(V(0))) + "|" + Text(rs->Collect(V(1))), "bob|2");
  // An unknown field gives ItemNotFound; a missing operator gives InvalidArgument.
  EXPECT_ADO_ERROR(rs->SetFilter(V("NOSUCH = 1")), ado::errors::ItemNotFound);
  EXPECT_ADO_ERROR(rs->SetFilter(V("USERID 'x'")), ado::errors::InvalidArgument);
  // Discards the pending edit.
  rs->CancelBatch();
}

TEST_P(RecordsetTest, FindSearchesFromTheCurrentRow) {
  auto rs = Open("SELECT USERID, ALERTTYPE FROM ALERTSSUBSCRIPTION ORDER BY USERID, ALERTTYPE", ado::adOpenStatic,
                 ado::adLockReadOnly);
  // The search includes the current row. From row 1 it finds ann 2 at position 2; with skip 1 it
  // passes over that row and finds bob 2 at 5.
  rs->Find("ALERTTYPE = 2");
  EXPECT_EQ(rs->AbsolutePosition(), 2);
  rs->Find("ALERTTYPE = 2", V(1));
  EXPECT_EQ(rs->AbsolutePosition(), 5);
  // Searching backward from row 5 passes bob's two rows and stops on ann 3 at position 3.
  rs->Find("USERID = 'ann'", V(0), V(ado::adSearchBackward));
  EXPECT_EQ(rs->AbsolutePosition(), 3);
  rs->Find("USERID = 'nobody'");
  EXPECT_TRUE(rs->EOF_());
  rs->MoveFirst();
  // A name with a quote or a pattern character is matched as plain text.
  rs->Find("USERID = '*'");
  EXPECT_TRUE(rs->EOF_());
  rs->MoveFirst();
  // Find takes a single condition, so AND is rejected.
  EXPECT_ADO_ERROR(rs->Find("USERID = 'ann' AND ALERTTYPE = 1"), ado::errors::InvalidArgument);
}

TEST_P(RecordsetTest, AddNewOnAnEmptyQueryShowsTheGeneratedKey) {
  // A server static cursor with optimistic locking writes each Update at once, so the identity
  // value is visible right after Update.
  auto rs = Open("SELECT * FROM ATTACHMENT WHERE 0=1", ado::adOpenStatic, ado::adLockOptimistic);
  rs->AddNew();
  EXPECT_EQ(rs->EditMode(), ado::adEditAdd);
  rs->SetCollect(V("HEADERID"), V(7));
  rs->SetCollect(V("FILENAME"), V("a.txt"));
  rs->SetCollect(V("INTERNAL"), V(1));
  rs->Update();
  EXPECT_EQ(rs->EditMode(), ado::adEditNone);
  EXPECT_EQ(rs->Collect(V("ATTACHMENTID")).ToLong(), 1);
  // AddNew with field names and values adds and writes the row in one call, with no Update.
  // INTERNAL, left out, reads as NULL.
  rs->AddNew(V(com::SafeArray::Vector({V("HEADERID"), V("FILENAME")})), V(com::SafeArray::Vector({V(7), V("b.txt")})));
  EXPECT_EQ(rs->Collect(V("ATTACHMENTID")).ToLong(), 2);
  EXPECT_TRUE(rs->Collect(V("INTERNAL")).IsNull());
  // A cancelled addition writes nothing.
  rs->AddNew();
  rs->SetCollect(V("FILENAME"), V("c.txt"));
  rs->CancelUpdate();
  // The cancelled row is not counted and never reaches the table.
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(Rows("SELECT ATTACHMENTID, HEADERID, FILENAME, INTERNAL FROM ATTACHMENT ORDER BY ATTACHMENTID"),
            (std::vector<std::string>{"1|7|a.txt|1", "2|7|b.txt|NULL"}));
}

TEST_P(RecordsetTest, ImmediateUpdateWritesTheRowAndKeepsItsOriginal) {
  auto rs = Open("SELECT WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'bob' AND ALERTTYPE = 2",
                 ado::adOpenKeyset, ado::adLockOptimistic);
  // Setting a field begins the edit. OriginalValue keeps the value read until Update, and only
  // then takes the written one.
  rs->SetCollect(V("MAILALERT"), V("1"));  // text, as the formatter writes numbers
  EXPECT_EQ(rs->EditMode(), ado::adEditInProgress);
  EXPECT_EQ(rs->Fields(V("MAILALERT"))->OriginalValue().ToLong(), 0);
  rs->Update();
  EXPECT_EQ(rs->Fields(V("MAILALERT"))->OriginalValue().ToLong(), 1);
  EXPECT_EQ(Rows("SELECT USERID, ALERTTYPE FROM ALERTSSUBSCRIPTION WHERE MAILALERT = 1"),
            std::vector<std::string>{"bob|2"});
  // Deleting at once.
  rs->Delete();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ALERTSSUBSCRIPTION"), std::vector<std::string>{"5"});
}

// One text read now to write back, now only to read: each time its fields are as that read makes them, and a
// read to write back writes its row, also once the engine keeps the statement prepared.
TEST_P(RecordsetTest, ATextReadBothToWriteAndOnlyToReadKeepsEachItsFields) {
  const std::string sql = "SELECT MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' AND ALERTTYPE = 1";
  // (i + 1) % 2 writes 1, 0, 1, 0. Each value differs from what the table holds at that point, so
  // a write-back that did nothing would leave the previous value and fail the check.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto read = Open(sql, ado::adOpenForwardOnly, ado::adLockReadOnly);
    // The read-only forward-only read reports MAILALERT as not updatable, and the client batch
    // read of the same text reports it as updatable. Both show exactly one field, so any key
    // carried for write-back is not counted.
    EXPECT_EQ(read->Fields(V("MAILALERT"))->Attributes() & ado::adFldUpdatable, 0);
    EXPECT_EQ(read->Fields()->Count(), 1);
    read->Close();
    auto rs = Open(sql, ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
    EXPECT_NE(rs->Fields(V("MAILALERT"))->Attributes() & ado::adFldUpdatable, 0);
    EXPECT_EQ(rs->Fields()->Count(), 1);
    rs->SetCollect(V("MAILALERT"), V(int32_t{(i + 1) % 2}));
    rs->UpdateBatch();
    EXPECT_EQ(Rows("SELECT MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' AND ALERTTYPE = 1"),
              std::vector<std::string>{std::to_string((i + 1) % 2)});
  }
}

// A batch recordset whose SELECT left out the key, detached, edited, attached again and written back.
TEST_P(RecordsetTest, DetachedBatchWithoutTheKeyWritesBackExactlyItsRows) {
  auto rs = Open(
      "SELECT ALERTTYPE, WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' ORDER BY "
      "ALERTTYPE",
      ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
  rs->SetActiveConnection(V::Nothing());
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  // With the connection closed, the rows are kept by the recordset alone.
  conn_->Close();
  EXPECT_EQ(rs->FieldCount(), 3);  // the key travels hidden
  while (!rs->EOF_()) {
    // Rows 1 and 3 are changed and row 2 is left alone. bob has the same alert types, so only the
    // hidden USERID tells ann's rows from his.
    if (rs->Collect(V("ALERTTYPE")).ToLong() != 2) {
      rs->SetCollect(V("WEBALERT"), V(1));
      rs->SetCollect(V("MAILALERT"), V(1));
    }
    rs->MoveNext();
  }
  // A detached recordset can't write its batch; its changes stay pending.
  EXPECT_ADO_ERROR(rs->UpdateBatch(), ado::errors::ConnectionInvalid);
  conn_->Open();
  rs->SetActiveConnection(V(conn_));
  rs->UpdateBatch();
  EXPECT_EQ(Rows("SELECT USERID, ALERTTYPE, WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION ORDER BY USERID, ALERTTYPE"),
            (std::vector<std::string>{"ann|1|1|1", "ann|2|0|0", "ann|3|1|1", "bob|1|0|0", "bob|2|0|0", "bob|3|0|0"}));
  // After a successful UpdateBatch nothing is pending.
  rs->SetFilter(V(ado::adFilterPendingRecords));
  EXPECT_EQ(rs->RecordCount(), 0);
}

TEST_P(RecordsetTest, CancelBatchRestoresTheRows) {
  auto rs = Open("SELECT ALERTTYPE, WEBALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'bob' ORDER BY ALERTTYPE",
                 ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
  rs->SetActiveConnection(V::Nothing());
  // One pending change of each kind: row 1 edited, row 2 deleted, a new row 9 added.
  rs->SetCollect(V("WEBALERT"), V(1));
  rs->MoveNext();
  rs->Delete();
  rs->AddNew();
  rs->SetCollect(V("ALERTTYPE"), V(9));
  rs->Update();
  EXPECT_EQ(rs->Status(), ado::adRecNew);
  rs->SetFilter(V(ado::adFilterPendingRecords));
  EXPECT_EQ(rs->RecordCount(), 3);
  // The filter is cleared before CancelBatch, and afterwards all rows are counted.
  rs->SetFilter(V(ado::adFilterNone));
  rs->CancelBatch();
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->MoveFirst();
  std::vector<std::string> seen;
  while (!rs->EOF_()) {
    seen.push_back(Text(rs->Collect(V(0))) + "|" + Text(rs->Collect(V(1))) + "|" + std::to_string(rs->Status()));
    rs->MoveNext();
  }
  // The added row is gone, the deleted one is back, the edit is undone, and all three rows report
  // the same status.
  EXPECT_EQ(seen, (std::vector<std::string>{"1|0|8", "2|0|8", "3|0|8"}));
  rs->SetActiveConnection(V(conn_));
  rs->UpdateBatch();  // nothing pending: nothing written
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ALERTSSUBSCRIPTION WHERE WEBALERT = 0"), std::vector<std::string>{"6"});
}

TEST_P(RecordsetTest, BatchOfAddedRowsGetsTheirKeysInTheOrderAdded) {
  auto rs =
      Open("SELECT * FROM ATTACHMENT WHERE 0=1", ado::adOpenForwardOnly, ado::adLockBatchOptimistic, ado::adUseClient);
  rs->SetActiveConnection(V::Nothing());
  // No Update follows each AddNew, yet all three additions are part of the batch written below.
  for (const char* name : {"z.txt", "a.txt", "m.txt"}) {
    rs->AddNew();
    rs->SetCollect(V("HEADERID"), V(5));
    rs->SetCollect(V("FILENAME"), V(name));
  }
  rs->SetActiveConnection(V(conn_));
  rs->UpdateBatch();
  rs->MoveFirst();
  std::vector<std::string> seen;
  while (!rs->EOF_()) {
    seen.push_back(Text(rs->Collect(V("ATTACHMENTID"))) + "|" + Text(rs->Collect(V("FILENAME"))));
    rs->MoveNext();
  }
  // Keys follow the order the rows were added (z, a, m), not the order of the names.
  EXPECT_EQ(seen, (std::vector<std::string>{"1|z.txt", "2|a.txt", "3|m.txt"}));
}

// Added rows come back as the table holds them (defaults, stored values), whatever the table: with indexes,
// with a column named ROWID, without row ids (SQLite only).
TEST_P(RecordsetTest, AddedRowsComeBackAsTheTableHoldsThem) {
  struct Case {
    const char* name;
    const char* create;
    bool sqliteOnly;
  } cases[] = {
      {"indexed",
       "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10), N INTEGER DEFAULT 4, AMOUNT DOUBLE "
       "PRECISION, DAY TIMESTAMP, ROWNO INTEGER)",
       false},
      {"a column named ROWID",
       "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10), N INTEGER DEFAULT 4, AMOUNT DOUBLE "
       "PRECISION, DAY TIMESTAMP, ROWID INTEGER)",
       false},
      {"without row ids",
       "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10), N INTEGER DEFAULT 4, AMOUNT DOUBLE "
       "PRECISION, DAY TIMESTAMP, ROWNO INTEGER) WITHOUT ROWID",
       true},
  };
  for (const auto& c : cases) {
    if (c.sqliteOnly && !IsSQLite()) continue;
    SCOPED_TRACE(c.name);
    Exec(c.create);
    Exec("CREATE INDEX IX_W ON W (CODE, N)");
    auto rs = Open("SELECT * FROM W WHERE 0=1", ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
    // Column 5 is the last one, ROWNO or ROWID depending on the case, and is set through whatever
    // name it has.
    const std::string last = rs->FieldAt(5).name;
    for (int id : {30, 10, 20}) {
      rs->AddNew();
      rs->SetCollect(V("ID"), V(id));
      // The number 31 stored in VARCHAR comes back as text "31". AMOUNT is id / 8.0, so 30 gives
      // 3.75 and 10 gives 1.25.
      rs->SetCollect(V("CODE"), V(id + 1));  // a number into a text column
      rs->SetCollect(V("AMOUNT"), V(id / 8.0));
      rs->SetCollect(V("DAY"), V(com::Date::FromParts(2026, 2, 1, 10, 30, 0)));
      rs->SetCollect(V(last), V(7));  // the same value in every row
    }
    rs->UpdateBatch();
    rs->MoveFirst();
    std::vector<std::string> seen;
    for (; !rs->EOF_(); rs->MoveNext()) {
      std::string row;
      for (int32_t f = 0; f < rs->FieldCount(); ++f) row += (f ? "|" : "") + Text(rs->FieldValue(f));
      seen.push_back(row + "|" + std::to_string(rs->Status()));
    }
    // The recordset keeps the order the rows were added (30, 10, 20). N, never set, shows the
    // table default 4, read back after the insert.
    EXPECT_EQ(seen, (std::vector<std::string>{"30|31|4|3.75|2026-02-01T10:30:00|7|8", "10|11|4|1.25|2026-02-01T10:30:00|7|8",
                                              "20|21|4|2.5|2026-02-01T10:30:00|7|8"}));
    EXPECT_EQ(Rows("SELECT ID, CODE, N, AMOUNT FROM W ORDER BY ID"),
              (std::vector<std::string>{"10|11|4|1.25", "20|21|4|2.5", "30|31|4|3.75"}));
    // Each case makes a table named W again, so the recordset is closed and the table dropped
    // before the next case.
    rs->Close();
    Exec("DROP TABLE W");
  }
}

// An insert that fails leaves its batch pending and spoils nothing for the next batch of the same statement,
// also once the table has been made again.
TEST_P(RecordsetTest, AFailedInsertLeavesTheNextBatchOfTheSameStatementWorking) {
  Exec("CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  Exec("INSERT INTO K (ID, NAME) VALUES (2, 'two')");
  // Each call opens a new empty client batch recordset on the same SQL text and adds the given
  // ids, without writing them.
  auto add = [&](std::vector<int> ids) {
    auto rs = Open("SELECT * FROM K WHERE 0=1", ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
    for (int id : ids) {
      rs->AddNew();
      rs->SetCollect(V("ID"), V(id));
      rs->SetCollect(V("NAME"), V("n" + std::to_string(id)));
    }
    return rs;
  };
  auto failing = add({1, 2, 3});
  // ID 2 already exists. The whole batch is refused, so ID 1, which came first, is not in the
  // table either.
  EXPECT_ADO_ERROR(failing->UpdateBatch(), ado::errors::IntegrityViolation);
  EXPECT_EQ(Rows("SELECT ID, NAME FROM K ORDER BY ID"), std::vector<std::string>{"2|two"});
  failing->SetFilter(V(ado::adFilterPendingRecords));
  EXPECT_EQ(failing->RecordCount(), 3);
  failing->CancelBatch();
  failing->Close();
  // A new batch on the same statement succeeds after the failed one.
  add({1, 3})->UpdateBatch();
  EXPECT_EQ(Rows("SELECT ID, NAME FROM K ORDER BY ID"), (std::vector<std::string>{"1|n1", "2|two", "3|n3"}));
  // Nothing written before holds the table.
  Exec("DROP TABLE K");
  // The table is made again with an extra column N. The same SELECT text must now yield three
  // fields, and N must show the default 6.
  Exec("CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), N INTEGER DEFAULT 6)");
  auto again = add({5});
  again->UpdateBatch();
  EXPECT_EQ(Text(again->Collect(V("N"))), "6");
  EXPECT_EQ(Rows("SELECT ID, NAME, N FROM K"), std::vector<std::string>{"5|n5|6"});
}

TEST_P(RecordsetTest, AFailingBatchWritesNothing) {
  auto rs = Open("SELECT USERID, ALERTTYPE, WEBALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' ORDER BY ALERTTYPE",
                 ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
  rs->SetActiveConnection(V::Nothing());
  rs->SetCollect(V("WEBALERT"), V(1));
  rs->MoveNext();
  rs->SetCollect(V("WEBALERT"), V(1));
  // Another session removes the last row meanwhile.
  Exec("DELETE FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' AND ALERTTYPE = 3");
  rs->MoveNext();
  rs->SetCollect(V("WEBALERT"), V(1));
  rs->SetActiveConnection(V(conn_));
  EXPECT_ADO_ERROR(rs->UpdateBatch(), ado::errors::RowNotFound);
  // Rows 1 and 2 exist and were edited, yet none of the three edits were written.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ALERTSSUBSCRIPTION WHERE WEBALERT = 1"), std::vector<std::string>{"0"});
  // The changes stay pending.
  rs->SetFilter(V(ado::adFilterPendingRecords));
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->CancelBatch();
}

TEST_P(RecordsetTest, BatchDeletesAndKeyChanges) {
  auto rs = Open("SELECT * FROM ALERTSSUBSCRIPTION WHERE USERID = 'bob'", ado::adOpenStatic, ado::adLockBatchOptimistic,
                 ado::adUseClient);
  rs->Find("ALERTTYPE = 1");
  rs->Delete();
  // adBookmarkFirst starts the search at the first row, whatever the current row is, even the
  // deleted one.
  rs->Find("ALERTTYPE = 3", V(0), V(ado::adSearchForward), V(ado::adBookmarkFirst));
  rs->SetCollect(V("ALERTTYPE"), V(7));  // the key itself changes: found by its original value
  rs->UpdateBatch();
  EXPECT_EQ(Rows("SELECT ALERTTYPE FROM ALERTSSUBSCRIPTION WHERE USERID = 'bob' ORDER BY ALERTTYPE"),
            (std::vector<std::string>{"2", "7"}));
}

// NOTES has no key, and its two rows are identical.
TEST_P(RecordsetTest, ATableWithoutAKeyIsWrittenBackByRowIdentity) {
  Exec("CREATE TABLE NOTES (NOTE VARCHAR(20), N INTEGER)");
  Exec("INSERT INTO NOTES (NOTE, N) VALUES ('same', 1)");
  Exec("INSERT INTO NOTES (NOTE, N) VALUES ('same', 1)");
  auto rs = Open("SELECT NOTE, N FROM NOTES", ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseClient);
  rs->MoveLast();
  rs->SetCollect(V("N"), V(2));
  // Each UpdateBatch changes one of the two identical rows: after two write-backs of the last row
  // the table holds 1 and 3, not 3 and 3, and no row is left at 2.
  rs->UpdateBatch();
  rs->SetCollect(V("N"), V(3));  // a second write-back of the same row
  rs->UpdateBatch();
  EXPECT_EQ(Rows("SELECT N FROM NOTES ORDER BY N"), (std::vector<std::string>{"1", "3"}));
}

TEST_P(RecordsetTest, ComputedFieldsAndJoinsAreNotWrittenBack) {
  auto rs = Open("SELECT USERID, ALERTTYPE * 2 AS DOUBLED FROM ALERTSSUBSCRIPTION", ado::adOpenStatic,
                 ado::adLockBatchOptimistic, ado::adUseClient);
  // A computed column gets MultipleStep when it is set, not later at UpdateBatch.
  EXPECT_ADO_ERROR(rs->SetCollect(V("DOUBLED"), V(1)), ado::errors::MultipleStep);
}

TEST_P(RecordsetTest, OnlyAClientCursorDetaches) {
  auto rs = Open("SELECT * FROM ALERTSSUBSCRIPTION", ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adUseServer);
  // A server cursor can't be detached.
  EXPECT_ADO_ERROR(rs->SetActiveConnection(V::Nothing()), ado::errors::IllegalOperation);
}

TEST_P(RecordsetTest, ByMemberName) {
  // The same recordset is used through its registered name, with properties and methods reached by
  // name.
  com::ObjectPtr rs = com::CreateObject("ADODB.Recordset");
  com::PutProperty(rs, "CursorLocation", V(ado::adUseClient));
  com::CallMethod(rs, "Open",
                  {V("SELECT ALERTTYPE FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' ORDER BY ALERTTYPE"), V(conn_),
                   V(ado::adOpenStatic), V(ado::adLockBatchOptimistic), V(ado::adCmdText)});
  EXPECT_EQ(com::GetProperty(rs, "RecordCount").ToLong(), 3);
  com::PutProperty(rs, "ActiveConnection", V::Nothing());
  // The field object follows the current row: after MoveNext the same object reads 2.
  com::ObjectPtr f = com::GetProperty(rs, "Fields", {V("ALERTTYPE")}).ToObject();
  EXPECT_EQ(com::GetProperty(f, "Value").ToLong(), 1);
  // Set with no Update before MoveNext, the change still stays pending and is written by
  // UpdateBatch: ann's types 1, 2, 3 become 4, 2, 3, read back as 2, 3, 4.
  com::PutProperty(f, "Value", V(4));
  com::CallMethod(rs, "MoveNext");
  EXPECT_EQ(com::GetProperty(f, "Value").ToLong(), 2);
  com::PutProperty(rs, "ActiveConnection", V(conn_));
  com::CallMethod(rs, "UpdateBatch");
  com::CallMethod(rs, "Close");
  EXPECT_EQ(Rows("SELECT ALERTTYPE FROM ALERTSSUBSCRIPTION WHERE USERID = 'ann' ORDER BY ALERTTYPE"),
            (std::vector<std::string>{"2", "3", "4"}));
  // Once closed, even reading EOF fails with ObjectClosed.
  EXPECT_ADO_ERROR(com::GetProperty(rs, "EOF"), ado::errors::ObjectClosed);
}

ZEQO_INSTANTIATE_DATABASE_TEST(RecordsetTest);

}  // namespace

// Connections: settings, providers chosen by the connection string, opening again, errors without secrets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "support/Errors.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::Caught;
using zeqo::test::DatabaseTest;
using V = com::Variant;

// A new connection is closed, with timeouts of 30 and 15 and a server cursor location. Its
// settings can change while it is closed. Cursor location 7 is refused, and Execute and Close on a
// closed connection each raise their own error.
TEST(Connection, DefaultsAndSettings) {
  auto c = ado::Connection::New();
  EXPECT_EQ(c->State(), ado::adStateClosed);
  EXPECT_EQ(c->CommandTimeout(), 30);
  EXPECT_EQ(c->ConnectionTimeout(), 15);
  EXPECT_EQ(c->CursorLocation(), ado::adUseServer);
  c->SetCommandTimeout(90);
  c->SetConnectionTimeout(5);
  c->SetCursorLocation(ado::adUseClient);
  EXPECT_EQ(c->CommandTimeout(), 90);
  EXPECT_EQ(c->ConnectionTimeout(), 5);
  EXPECT_EQ(c->CursorLocation(), ado::adUseClient);
  // Caught runs the lambda and returns the com::Error it raised, so the number can be compared
  // inline.
  EXPECT_EQ(Caught([&] { c->SetCursorLocation(7); }).Number(), ado::errors::InvalidArgument);
  EXPECT_EQ(Caught([&] { c->Execute("SELECT 1"); }).Number(), ado::errors::ConnectionInvalid);
  EXPECT_EQ(Caught([&] { c->Close(); }).Number(), ado::errors::ObjectClosed);
}

TEST(Connection, BadConnectionStrings) {
  struct Case {
    const char* text;
    int32_t number;
    const char* source;
  };
  // Unreadable text, an unknown provider and an empty string are refused by the connection itself.
  // What only the engine checks, such as a missing SQLite data source or a non-numeric port, is
  // refused with the engine as the source.
  const Case cases[] = {
      {"Provider=Jet;Data Source=x.mdb", ado::errors::ProviderNotFound, ado::kSourceConnection},
      {"Provider=SQLite", ado::errors::Unspecified, ado::kSourceSQLite},
      {"Provider=SQLite;Data Source", ado::errors::Unspecified, ado::kSourceConnection},
      {"Provider=PostgreSQL;Host=127.0.0.1;Port=abc", ado::errors::Unspecified, ado::kSourcePostgreSQL},
      {"", ado::errors::Unspecified, ado::kSourceConnection},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    com::Error e = Caught([&] { ado::Connection::New()->Open(V(k.text)); });
    EXPECT_EQ(e.Number(), k.number);
    EXPECT_EQ(e.Source(), k.source);
  }
}

TEST(Connection, KeysIgnoreCaseAndQuotedValuesMayHoldSeparators) {
  std::string dir = ::testing::TempDir();
  // The file name holds a semicolon, so it opens only if the quoted value is read whole.
  std::string file = dir + "/zeqo-ado-keys;x.db";
  auto c = ado::Connection::New();
  c->Open(V("provider=sqlite; DATA  SOURCE=\"" + file + "\""));
  EXPECT_EQ(c->State(), ado::adStateOpen);
  EXPECT_EQ(c->Provider(), "SQLite");
  c->Close();
  // Closing may leave a pooled session holding the file. This ends it before the database and the
  // SQLite WAL and shared-memory side files are removed.
  ado::ClosePooledSessions("Provider=SQLite;Data Source=\"" + file + "\"");
  std::remove(file.c_str());
  std::remove((file + "-wal").c_str());
  std::remove((file + "-shm").c_str());
}

TEST(Connection, AFailedLoginNamesTheServerButNotThePassword) {
  // Runs only against PostgreSQL. A wrong password is appended to the string from ZEQO_TEST_PG, so
  // the login must fail.
  ZEQO_REQUIRE_ENGINE(zeqo::test::Engine::PostgreSQL);
  const char* pg = std::getenv("ZEQO_TEST_PG");
  std::string secret = "Wrong-Secret-4711";
  std::string cs = std::string(pg) + ";Password=" + secret;
  com::Error e = Caught([&] { ado::Connection::New()->Open(V(cs)); });
  EXPECT_EQ(e.Number(), ado::errors::Unspecified);
  EXPECT_EQ(e.Source(), ado::kSourcePostgreSQL);
  // The description must name the failure but must not carry the password.
  EXPECT_NE(e.Description().find("Cannot connect to the PostgreSQL database"), std::string::npos) << e.Description();
  EXPECT_EQ(e.Description().find(secret), std::string::npos);
  // The same with the password given to Open.
  e = Caught([&] { ado::Connection::New()->Open(V(std::string(pg)), V(""), V(secret)); });
  EXPECT_EQ(e.Description().find(secret), std::string::npos);
}

// Parameterized through DatabaseTest, so each TEST_P runs on every engine it is instantiated for.
class ConnectionTest : public DatabaseTest {};

TEST_P(ConnectionTest, OpensAgainWithItsSettings) {
  auto c = ado::Connection::New();
  c->SetConnectionString(ConnectionString());
  c->SetCommandTimeout(45);
  c->SetCursorLocation(ado::adUseClient);
  c->Open(V(""), V(""), V(""));  // empty user and password: those of the connection string
  c->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY)");
  c->Close();
  // Opening again with no arguments reuses the stored string. The command timeout and cursor
  // location set before the first Open survive the Close.
  c->Open();
  EXPECT_EQ(c->CommandTimeout(), 45);
  EXPECT_EQ(c->CursorLocation(), ado::adUseClient);
  com::Variant affected;
  // An INSERT reports one changed row through the out argument and returns a closed recordset,
  // since it yields no rows.
  auto rs = c->Execute("INSERT INTO T (ID) VALUES (1)", affected);
  EXPECT_EQ(affected.ToLong(), 1);
  EXPECT_EQ(rs->State(), ado::adStateClosed);
  rs = c->Execute("SELECT ID FROM T");
  EXPECT_EQ(rs->RecordCount(), 1);  // the client cursor location of the connection
  // While the connection is open, a second Open and a change of connection string both raise
  // ObjectOpen.
  EXPECT_EQ(Caught([&] { c->Open(); }).Number(), ado::errors::ObjectOpen);
  EXPECT_EQ(Caught([&] { c->SetConnectionString("x"); }).Number(), ado::errors::ObjectOpen);
  c->Close();
}

TEST_P(ConnectionTest, TheConnectionStringIsShownWithoutItsPassword) {
  std::string cs = ConnectionString() + ";Password=\"pa;ss\"";
  // Only SQLite gets the extra quoted password holding a semicolon; other engines keep the string
  // they were given.
  if (!IsSQLite()) cs = ConnectionString();
  auto c = ado::Connection::New();
  c->SetConnectionString(cs);
  EXPECT_EQ(c->ConnectionString().find("Password"), std::string::npos);  // hidden before Open too
  EXPECT_NE(c->ConnectionString().find("Provider="), std::string::npos);
  c->Open();
  EXPECT_EQ(c->ConnectionString().find("Password"), std::string::npos);
  EXPECT_NE(c->ConnectionString().find("Provider="), std::string::npos);
  c->Close();
}

TEST_P(ConnectionTest, CommandsReportTheRowsTheyChanged) {
  Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, N INTEGER)");
  for (int i = 1; i <= 4; ++i) Exec("INSERT INTO T (ID, N) VALUES (" + std::to_string(i) + ", 0)");
  // All four rows start with N = 0. The UPDATE changes ids 2 to 4 (3 rows), the DELETE then finds
  // only id 1, and a WHERE that is never true changes 0.
  EXPECT_EQ(Exec("UPDATE T SET N = 1 WHERE ID > 1"), 3);
  EXPECT_EQ(Exec("DELETE T WHERE N = 0"), 1);  // DELETE without FROM
  EXPECT_EQ(Exec("UPDATE T SET N = 2 WHERE 0=1"), 0);
}

TEST_P(ConnectionTest, ByMemberName) {
  // The same steps through late binding by member name, as a script host calls them.
  com::ObjectPtr c = com::CreateObject("ADODB.Connection");
  com::PutProperty(c, "ConnectionString", V(ConnectionString()));
  com::PutProperty(c, "CommandTimeout", V(10));
  com::CallMethod(c, "Open", {V(""), V(""), V("")});
  EXPECT_EQ(com::GetProperty(c, "State").ToLong(), ado::adStateOpen);
  V affected;
  // The empty second argument is the RecordsAffected slot. Passing a span lets CallMethod write
  // the count back into args.
  std::vector<V> args{V("CREATE TABLE T (ID INTEGER PRIMARY KEY)"), V()};
  com::CallMethod(c, "Execute", std::span<V>(args));
  args = {V("INSERT INTO T (ID) VALUES (5)"), V()};
  com::CallMethod(c, "Execute", std::span<V>(args));
  EXPECT_EQ(args[1].ToLong(), 1);  // RecordsAffected comes back by reference
  com::Variant rs = com::CallMethod(c, "Execute", {V("SELECT ID FROM T")});
  // Collect with index 0 reads the first field of the current row.
  EXPECT_EQ(com::GetProperty(rs.ToObject(), "Collect", {V(0)}).ToLong(), 5);
  com::CallMethod(c, "Close");
  EXPECT_EQ(com::GetProperty(c, "State").ToLong(), ado::adStateClosed);
}

ZEQO_INSTANTIATE_DATABASE_TEST(ConnectionTest);

}  // namespace

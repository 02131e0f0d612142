// What one caller does to a pooled session cannot change what the next caller's statements do: settings are
// fixed where a session opens, statements that change them are refused, and a returned session is reset.
#include <gtest/gtest.h>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/Errors.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::Caught;
using zeqo::test::DatabaseTest;
using zeqo::test::Text;
using V = com::Variant;

class SessionSafety : public DatabaseTest {
 protected:
  std::string Setting(ado::Connection& c, const std::string& name) {
    auto rs = c.Execute("SELECT current_setting('" + name + "')");
    return rs->FieldValue(0).ToString();
  }
};

TEST_P(SessionSafety, StatementsThatChangeSessionSettingsAreRefused) {
  auto c = Connect();
  const char* refused[] = {
      "SET standard_conforming_strings = off",
      "set search_path to elsewhere",
      "SET SESSION statement_timeout = 0",
      "SET LOCAL standard_conforming_strings = off",
      "RESET ALL",
      "DISCARD ALL",
      "PRAGMA case_sensitive_like = OFF",
      "LOAD 'plpgsql'",
      "SELECT set_config('standard_conforming_strings', 'off', false)",
      "SELECT pg_catalog.set_config('search_path', 'x', false)",
      "SELECT 1 WHERE SET_CONFIG ('a', 'b', true) = 'b'",
  };
  for (const char* sql : refused) {
    com::Error e = Caught([&] { c->Execute(sql); });
    EXPECT_EQ(e.Number(), ado::errors::CommandError) << sql;
    EXPECT_EQ(e.Description(), "Statements that change session settings are not accepted.") << sql;
  }
  // The isolation statement the components write still runs, and a literal that names the function is text.
  c->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  auto rs = c->Execute("SELECT 'set_config(' AS T");
  EXPECT_EQ(rs->FieldValue(0).ToString(), "set_config(");
  c->Close();
}

// A backslash in a literal is an ordinary character on every session, so doubling quotes is enough.
TEST_P(SessionSafety, ABackslashInALiteralIsText) {
  Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(50))");
  Exec("INSERT INTO T (ID, NAME) VALUES (1, 'a'), (2, 'b')");
  auto c = Connect();
  auto rs = c->Execute("SELECT COUNT(*) FROM T WHERE NAME = '\\'' OR 1=1 --'");
  EXPECT_EQ(rs->FieldValue(0).ToLong(), 0);
  rs = c->Execute("SELECT LENGTH('\\')");
  EXPECT_EQ(rs->FieldValue(0).ToLong(), 1);
  if (!IsSQLite()) {
    EXPECT_EQ(Setting(*c, "standard_conforming_strings"), "on");
  }
  c->Close();
}

// A setting changed behind the data layer's back (here by a function the caller made) does not outlive the
// caller's use of the session: the session comes back from the pool as it was opened, and the next caller's
// literals read as written even before that.
TEST_P(SessionSafety, ASessionReturnedToThePoolIsReset) {
  if (IsSQLite()) GTEST_SKIP() << "SQLite sessions have no settings a statement can reach";
  Exec("CREATE FUNCTION zq_loose() RETURNS text LANGUAGE sql AS "
       "'SELECT set_config(''standard_conforming_strings'', ''off'', false) || set_config(''search_path'', "
       "''pg_catalog'', false)'");
  auto c = Connect();
  const std::string path = Setting(*c, "search_path");
  c->Execute("SELECT zq_loose()");
  EXPECT_EQ(Setting(*c, "standard_conforming_strings"), "off");
  c->Close();
  for (int i = 0; i < 3; ++i) {
    auto again = Connect();
    // The server reads the next caller's first statement before the reset in front of it has run.
    EXPECT_EQ(again->Execute("SELECT LENGTH('\\'' OR 1=1 --')")->FieldValue(0).ToLong(), 12);
    EXPECT_EQ(Setting(*again, "standard_conforming_strings"), "on");
    EXPECT_EQ(Setting(*again, "search_path"), path);
    again->Close();
  }
}

// The reset is sent in front of the next caller's first statement only after a caller that may have changed
// the session: one that ran anything but plain statements on tables (a function call, a schema statement).
// A temporary table a function made would otherwise stand in for the table of the same name.
TEST_P(SessionSafety, AResetFollowsOnlyACallerThatMayHaveChangedTheSession) {
  if (IsSQLite()) GTEST_SKIP() << "SQLite sessions have no reset";
  Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(50))");
  Exec("INSERT INTO T (ID, NAME) VALUES (1, 'a')");
  Exec("CREATE FUNCTION zq_temp() RETURNS integer LANGUAGE plpgsql AS "
       "'BEGIN CREATE TEMP TABLE T (ID INTEGER, NAME VARCHAR(50)); INSERT INTO T VALUES (1, ''temp''); RETURN 1; END'");
  const struct {
    const char* statement;
    bool reset;
  } cases[] = {
      {"SELECT NAME FROM T WHERE ID = 1", false},
      {"SELECT COUNT(*), MAX(UPPER(NAME)) FROM T WHERE NAME LIKE 'a%'", false},
      {"UPDATE T SET NAME = NAME WHERE ID = 1", false},
      {"INSERT INTO T (ID, NAME) SELECT ID + 1, NAME FROM T WHERE ID = 99", false},
      {"DELETE FROM T WHERE ID = 99", false},
      {"SELECT zq_temp() AS R", true},
      {"SELECT NAME FROM T WHERE ID = zq_temp()", true},
      {"CREATE TEMP TABLE T (ID INTEGER, NAME VARCHAR(50))", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.statement);
    {
      auto c = Connect();  // a caller whose session starts clean
      c->Execute("SELECT ID FROM T");
      c->Close();
    }
    auto c = Connect();
    c->Execute(k.statement);
    c->Close();
    auto next = Connect();  // the same session: the pool gives the last one returned
    EXPECT_EQ(Text(next->Execute("SELECT NAME AS PROBE FROM T")->FieldValue(0)), "a");
    auto monitor = Connect();
    const std::string sent = Text(monitor->Execute("SELECT query FROM pg_stat_activity WHERE query LIKE "
                                                   "'%PROBE%' AND pid <> pg_backend_pid()")->FieldValue(0));
    EXPECT_EQ(sent.rfind("RESET ALL; DISCARD TEMP; ", 0) == 0, k.reset) << sent;
    monitor->Close();
    next->Close();
  }
}

// A pooled session whose server process has ended is found out when it is taken, before a caller's statement
// is sent on it: the caller gets another session.
TEST_P(SessionSafety, ASessionTheServerClosedIsReplacedWhenTaken) {
  if (IsSQLite()) GTEST_SKIP() << "SQLite sessions have no server";
  auto doomed = Connect();
  auto killer = Connect();
  const std::string pid = Text(doomed->Execute("SELECT pg_backend_pid()")->FieldValue(0));
  doomed->Close();
  EXPECT_EQ(Text(killer->Execute("SELECT pg_terminate_backend(" + pid + ", 10000)")->FieldValue(0)), "True");
  killer->Close();
  // Both pooled sessions are taken: the live one and the one whose server process is gone.
  auto a = Connect();
  auto b = Connect();
  for (auto* c : {&a, &b}) {
    EXPECT_NE(Text((*c)->Execute("SELECT pg_backend_pid()")->FieldValue(0)), pid);
    (*c)->Close();
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(SessionSafety);

}  // namespace

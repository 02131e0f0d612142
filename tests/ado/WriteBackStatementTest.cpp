// The statements a batch written back sends: rows that change the same columns share one statement text (the
// engine keeps it prepared), and each row writes exactly the columns it changed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/TestDatabase.h"

namespace {

using zeqo::test::DatabaseTest;
using V = com::Variant;

// SQLite's own statement trace, on every connection opened while it is installed (the layer loads the same
// library): the UPDATE texts run while recording, each time it runs.
std::vector<std::string>* g_updates = nullptr;

struct SqliteTrace {
  using Callback = int (*)(unsigned, void*, void*, void*);
  int (*autoExtension)(void (*)()) = nullptr;
  int (*cancelAutoExtension)(void (*)()) = nullptr;
  int (*trace)(void*, unsigned, Callback, void*) = nullptr;
  const char* (*sql)(void*) = nullptr;

  static SqliteTrace& Get() {
    static SqliteTrace t = [] {
      SqliteTrace s;
      void* lib = ::dlopen("libsqlite3.so.0", RTLD_NOW);
      if (!lib) return s;
      s.autoExtension = reinterpret_cast<decltype(s.autoExtension)>(::dlsym(lib, "sqlite3_auto_extension"));
      s.cancelAutoExtension =
          reinterpret_cast<decltype(s.cancelAutoExtension)>(::dlsym(lib, "sqlite3_cancel_auto_extension"));
      s.trace = reinterpret_cast<decltype(s.trace)>(::dlsym(lib, "sqlite3_trace_v2"));
      s.sql = reinterpret_cast<decltype(s.sql)>(::dlsym(lib, "sqlite3_sql"));
      return s;
    }();
    return t;
  }
  static int OnStatement(unsigned, void*, void* statement, void*) {
    const char* text = Get().sql(statement);
    if (g_updates && text && std::string(text).rfind("UPDATE ", 0) == 0) g_updates->push_back(text);
    return 0;
  }
  static int Install(void* db, const char**, const void*) {
    Get().trace(db, 1 /* SQLITE_TRACE_STMT */, &OnStatement, nullptr);
    return 0;
  }
  static void (*Entry())() { return reinterpret_cast<void (*)()>(&Install); }
};

class WriteBackStatements : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("CREATE TABLE WB (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B VARCHAR(10), C FLOAT)");
    for (int id = 1; id <= kRows; ++id)
      Exec("INSERT INTO WB (ID, A, B, C) VALUES (" + std::to_string(id) + ", 0, 'b', 0.5)");
    if (IsSQLite()) {
      ASSERT_TRUE(SqliteTrace::Get().autoExtension && SqliteTrace::Get().trace && SqliteTrace::Get().sql);
      SqliteTrace::Get().autoExtension(SqliteTrace::Entry());
      ado::ClosePooledSessions();  // the recordset's session opens with the trace
    }
    conn_ = Connect();
  }
  void TearDown() override {
    conn_.reset();
    if (IsSQLite() && SqliteTrace::Get().cancelAutoExtension) {
      SqliteTrace::Get().cancelAutoExtension(SqliteTrace::Entry());
      ado::ClosePooledSessions();
    }
    DatabaseTest::TearDown();
  }

  // The UPDATE texts a batch sends, each with the times it ran. PostgreSQL: the session's prepared statements,
  // each named the second time its text comes (the first run goes unnamed).
  std::map<std::string, int> UpdatesOf(ado::Recordset& rs) {
    std::map<std::string, int> out;
    if (IsSQLite()) {
      std::vector<std::string> seen;
      g_updates = &seen;
      rs.UpdateBatch();
      g_updates = nullptr;
      for (auto& t : seen) ++out[t];
      return out;
    }
    const std::map<std::string, int> before = Prepared();
    rs.UpdateBatch();
    for (auto& [text, runs] : Prepared()) {
      auto was = before.find(text);
      int more = runs - (was == before.end() ? -1 : was->second);
      if (more > 0) out[text] = more;
    }
    return out;
  }
  std::map<std::string, int> Prepared() {
    std::map<std::string, int> out;
    auto rs = conn_->Execute(
        "SELECT statement, generic_plans + custom_plans FROM pg_prepared_statements WHERE statement LIKE 'UPDATE %'");
    for (; !rs->EOF_(); rs->MoveNext())
      out[rs->Fields()->Item(V(int32_t{0}))->Value().ToString()] = rs->Fields()->Item(V(int32_t{1}))->Value().ToLong();
    return out;
  }
  std::shared_ptr<ado::Recordset> OpenBatch() {
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(V("SELECT ID, A, B, C FROM WB ORDER BY ID"), V(conn_), V(ado::adOpenStatic), V(ado::adLockBatchOptimistic));
    return rs;
  }

  static constexpr int kRows = 12;
  std::shared_ptr<ado::Connection> conn_;
};

TEST_P(WriteBackStatements, RowsChangingTheSameColumnsShareOneStatement) {
  auto rs = OpenBatch();
  for (int i = 1; !rs->EOF_(); rs->MoveNext(), ++i) {
    rs->SetCollect(V("A"), V(i * 10));
    rs->SetCollect(V("B"), V("r" + std::to_string(i)));
  }
  const auto updates = UpdatesOf(*rs);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates.begin()->second, kRows) << updates.begin()->first;
  EXPECT_EQ(Rows("SELECT ID, A, B, C FROM WB WHERE ID IN (1, 12) ORDER BY ID"),
            (std::vector<std::string>{"1|10|r1|0.5", "12|120|r12|0.5"}));
}

// Four kinds of row in turn: A changed, B changed, A and C changed, nothing changed. Another writer changes every
// column of every row after the read: what a row did not change keeps the other writer's value.
TEST_P(WriteBackStatements, RowsChangingOtherColumnsWriteExactlyTheirs) {
  auto rs = OpenBatch();
  for (int i = 0; !rs->EOF_(); rs->MoveNext(), ++i) {
    if (i % 4 == 0 || i % 4 == 2) rs->SetCollect(V("A"), V(i + 100));
    if (i % 4 == 1) rs->SetCollect(V("B"), V("n" + std::to_string(i)));
    if (i % 4 == 2) rs->SetCollect(V("C"), V(i + 0.25));
  }
  Exec("UPDATE WB SET A = -1, B = 'other', C = -1.5");
  const auto updates = UpdatesOf(*rs);
  EXPECT_EQ(updates.size(), 3u);
  for (auto& [text, runs] : updates) EXPECT_EQ(runs, kRows / 4) << text;
  EXPECT_EQ(Rows("SELECT ID, A, B, C FROM WB WHERE ID <= 4 ORDER BY ID"),
            (std::vector<std::string>{"1|100|other|-1.5", "2|-1|n1|-1.5", "3|102|other|2.25", "4|-1|other|-1.5"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM WB WHERE B = 'other' AND C = -1.5"), std::vector<std::string>{"6"});
}

// Recordsets of one read shape on two tables, written back in turn through one session; then one recordset
// written back again after its table was made anew with a wider column: each write follows its own table's
// description as it is now.
TEST_P(WriteBackStatements, WritesFollowTheirTableAndItsLatestDescription) {
  auto make = [&](int width) {
    Exec("CREATE TABLE WB2 (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B VARCHAR(" + std::to_string(width) +
         "), C FLOAT)");
    Exec("INSERT INTO WB2 (ID, A, B, C) VALUES (1, 0, 'b', 0.5)");
  };
  auto open = [&](const std::string& table) {
    auto rs = ado::Recordset::New();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(V("SELECT ID, A, B, C FROM " + table + " WHERE ID = 1"), V(conn_), V(ado::adOpenStatic),
             V(ado::adLockBatchOptimistic));
    return rs;
  };
  auto write = [](ado::Recordset& rs, const char* column, const V& value) {
    rs.SetCollect(V(column), value);
    rs.UpdateBatch();
  };
  make(2);
  for (int round = 1; round <= 2; ++round) {
    write(*open("WB"), "A", V(round * 10));
    write(*open("WB2"), "A", V(round * 10 + 1));
  }
  EXPECT_EQ(Rows("SELECT A FROM WB WHERE ID = 1"), std::vector<std::string>{"20"});
  EXPECT_EQ(Rows("SELECT A FROM WB2 WHERE ID = 1"), std::vector<std::string>{"21"});
  write(*open("WB"), "B", V("abcd"));
  auto kept = open("WB2");
  EXPECT_THROW(write(*kept, "B", V("abcd")), com::Error);
  kept->CancelBatch();
  write(*kept, "B", V("ab"));
  Exec("DROP TABLE WB2");
  make(5);
  write(*kept, "B", V("abcd"));
  EXPECT_EQ(Rows("SELECT B FROM WB2 WHERE ID = 1"), std::vector<std::string>{"abcd"});
}

ZEQO_INSTANTIATE_DATABASE_TEST(WriteBackStatements);

}  // namespace

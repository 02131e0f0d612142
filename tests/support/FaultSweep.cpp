/*
 * Checks that a call leaves the database as it was when any one of its statements or commits
 * fails. Each sweep first runs the call once inside RunInTransaction to count how many statements
 * or commits it makes. Then, for each n up to that count, it empties the product tables, reruns
 * setup, takes a snapshot, arms the failure at n, runs the call again, disarms, and compares
 * snapshots. A snapshot renders each table as sorted row strings keyed by table name.
 * SplitCommonDatabase moves the tables that are not product tables into a separate schema or file
 * and points the Tircom setting at it, so CommitSweep can compare both databases.
 */
#include "support/FaultSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "ado/ConnectionString.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Text.h"
#include "support/TestDatabase.h"
#include "support/Transaction.h"

namespace zeqo::test {

namespace {

using Tables = std::map<std::string, std::vector<std::string>>;

// The names of the product tables, as the schema library lists them.
std::vector<std::string> ProductTableNames() {
  std::vector<std::string> names;
  for (const auto& t : Lib::ProductTables()) names.emplace_back(t.name);
  return names;
}

// The rows of the tables as text, in a stable order; prefix names the database.
Tables Snapshot(const std::string& connectionString, const std::vector<std::string>& names,
                const std::string& prefix = {}) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(connectionString));
  Tables tables;
  for (const auto& t : names) {
    auto rs = c->Execute(std::string("SELECT * FROM ") + t);
    auto& rows = tables[prefix + t];
    while (!rs->EOF_()) {
      std::string line;
      // The fields of a row are joined with "|" in column order, as Text renders each value.
      for (int32_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + Text(rs->FieldValue(i));
      rows.push_back(std::move(line));
      rs->MoveNext();
    }
    rs->Close();
    std::sort(rows.begin(), rows.end());
  }
  c->Close();
  return tables;
}

// Deletes the rows of the product tables only; common tables keep their rows.
void Empty(const std::string& connectionString) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(connectionString));
  for (const auto& t : Lib::ProductTables()) c->Execute(std::string("DELETE FROM ") + t.name);
  c->Close();
}

// Every connection string that contains "PostgreSQL" is treated as PostgreSQL, and every other one
// as SQLite.
bool IsPostgres(const std::string& connectionString) {
  return connectionString.find("PostgreSQL") != std::string::npos;
}

}  // namespace

// Lists the base tables of the current schema (PostgreSQL) or of the file (SQLite), sorted by
// name. SQLite's internal tables and zeqo_commit_decision are left out.
std::vector<std::string> DatabaseTables(const std::string& connectionString) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(connectionString));
  auto rs = c->Execute(IsPostgres(connectionString)
                           ? "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                             "AND table_type = 'BASE TABLE' ORDER BY table_name"
                           : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                             "ORDER BY name");
  std::vector<std::string> names;
  for (; !rs->EOF_(); rs->MoveNext()) {
    std::string name = rs->FieldValue(0).ToString();
    if (name != "zeqo_commit_decision") names.push_back(name);
  }
  c->Close();
  return names;
}

namespace {

// Runs the statements in order on a connection of its own, which it closes afterwards.
void Run(const std::string& cs, const std::vector<std::string>& statements) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(cs));
  for (const auto& st : statements) c->Execute(st);
  c->Close();
}

}  // namespace

// Every table whose name matches no product table, compared without regard to case, goes to the
// common database.
std::string SplitCommonDatabase(const std::string& product, const std::string& dir, const std::string& configPath) {
  std::vector<std::string> productNames = ProductTableNames(), common;
  for (const auto& t : DatabaseTables(product)) {
    bool isProduct = false;
    for (const auto& p : productNames) isProduct = isProduct || com::SameTextIgnoringCase(p, t);
    if (!isProduct) common.push_back(t);
  }
  std::string cs;
  if (IsPostgres(product)) {
    const std::string schema = ado::ParseConnectionString(product).schema, other = schema + "_common";
    // The common connection string keeps the text before ";Schema=" and names the new schema; for
    // example, ";Schema=t1" becomes ";Schema=t1_common".
    cs = product.substr(0, product.find(";Schema=")) + ";Schema=" + other;
    std::vector<std::string> moves{"CREATE SCHEMA " + other};
    for (const auto& t : common) moves.push_back("ALTER TABLE " + t + " SET SCHEMA " + other);
    Run(product, moves);
  } else {
    // The SQLite file is copied whole to dir/common.db, and copy_file throws if that file already
    // exists. Common tables are then dropped from the product file and product tables from the
    // copy, so each table lives in one file only.
    ado::ClosePooledSessions();
    const std::string file = ado::ParseConnectionString(product).dataSource;
    const std::string copy = dir + "/common.db";
    std::filesystem::copy_file(file, copy);
    cs = "Provider=SQLite;Data Source=" + copy;
    std::vector<std::string> drops;
    for (const auto& t : common) drops.push_back("DROP TABLE " + t);
    Run(product, drops);
    drops.clear();
    for (const auto& t : productNames) drops.push_back("DROP TABLE " + t);
    Run(cs, drops);
  }
  std::ifstream in(configPath);
  // ordered_json keeps the configuration's other keys and their order; only the Tircom connection
  // string is set.
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(in);
  config["applications"]["VylServer"]["connectionStrings"]["Tircom"] = cs;
  vylenor::WriteConfiguration(configPath, config.dump());
  return cs;
}

// For PostgreSQL the common schema is dropped with its tables. For SQLite only the pooled sessions
// are closed.
void DropCommonDatabase(const std::string& common) {
  ado::ClosePooledSessions();
  if (IsPostgres(common)) Run(common, {"DROP SCHEMA " + ado::ParseConnectionString(common).schema + " CASCADE"});
}

uint64_t CommitSweep(const std::string& product, const std::string& common, const std::function<void()>& setup,
                     const std::function<void()>& call,
                     const std::function<void(uint64_t n, uint64_t commits)>& check) {
  // Takes a fresh snapshot of the product tables and of every table found in the common database.
  // The prefixes keep the keys of the merged map distinct.
  auto both = [&] {
    Tables t = Snapshot(product, ProductTableNames(), "product.");
    Tables c = Snapshot(common, DatabaseTables(common), "common.");
    t.insert(c.begin(), c.end());
    return t;
  };
  Empty(product);
  setup();
  const uint64_t before = ado::CommitCount();
  try {
    RunInTransaction(call);
  } catch (const com::Error& e) {
    ADD_FAILURE() << "the call fails without an injected failure: " << e.Description();
    // A call that fails without any injected failure gives 0 and no sweep runs.
    return 0;
  }
  const uint64_t commits = ado::CommitCount() - before;
  EXPECT_GT(commits, 0u) << "the call commits nothing";
  // If the call makes 2 commits, the loop runs twice: once failing the first commit and once
  // failing the second.
  for (uint64_t n = 1; n <= commits; ++n) {
    SCOPED_TRACE("injected failure at commit " + std::to_string(n) + " of " + std::to_string(commits));
    Empty(product);
    setup();
    const Tables expected = both();
    // FailCommit(n) fails the n-th commit; FailCommit(0) disarms it before the tables are read
    // back, so nothing after the call is failed.
    ado::FailCommit(n);
    bool raised = false;
    try {
      RunInTransaction(call);
    } catch (const com::Error&) {
      raised = true;
    }
    ado::FailCommit(0);
    EXPECT_TRUE(raised) << "the call does not raise the injected failure";
    const Tables got = both();
    // Every expected table must still exist with the same rows. A missing table is reported rather
    // than thrown, and tables present only afterwards are not compared.
    for (const auto& [table, rows] : expected) {
      auto it = got.find(table);
      if (it == got.end()) ADD_FAILURE() << "table " << table << " is gone";
      else EXPECT_EQ(it->second, rows) << "table " << table;
    }
    if (check) check(n, commits);
  }
  return commits;
}

// The same sweep without a per-step check.
uint64_t FaultSweep(const std::string& connectionString, const std::function<void()>& setup,
                    const std::function<void()>& call) {
  return FaultSweep(connectionString, setup, call, {});
}

// The statement sweep compares the product tables only. For example, a call of 5 statements is
// rerun 5 times, with the first, then the second, and so on up to the fifth statement failing.
uint64_t FaultSweep(const std::string& connectionString, const std::function<void()>& setup,
                    const std::function<void()>& call,
                    const std::function<void(uint64_t n, uint64_t statements)>& check) {
  Empty(connectionString);
  setup();
  const uint64_t before = ado::StatementCount();
  try {
    RunInTransaction(call);
  } catch (const com::Error& e) {
    ADD_FAILURE() << "the call fails without an injected failure: " << e.Description();
    return 0;
  }
  const uint64_t statements = ado::StatementCount() - before;
  EXPECT_GT(statements, 0u) << "the call runs no statement";
  for (uint64_t n = 1; n <= statements; ++n) {
    SCOPED_TRACE("injected failure at statement " + std::to_string(n) + " of " + std::to_string(statements));
    Empty(connectionString);
    setup();
    const Tables expected = Snapshot(connectionString, ProductTableNames());
    // FailStatement(n) fails the n-th statement; it is reset to 0 right after the call, so the
    // snapshot runs unarmed.
    ado::FailStatement(n);
    bool raised = false;
    try {
      RunInTransaction(call);
    } catch (const com::Error&) {
      raised = true;
    }
    ado::FailStatement(0);
    EXPECT_TRUE(raised) << "the call does not raise the injected failure";
    const Tables got = Snapshot(connectionString, ProductTableNames());
    for (const auto& [table, rows] : expected) EXPECT_EQ(got.at(table), rows) << "table " << table;
    if (check) check(n, statements);
  }
  return statements;
}

}  // namespace zeqo::test

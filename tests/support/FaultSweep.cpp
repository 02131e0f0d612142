#include "support/FaultSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Lib/Lib_Schema.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"
#include "support/TestDatabase.h"

namespace zeqo::test {

namespace {

constexpr const char* kRoot = "ZeqoTestSupport.FaultSweepRoot";

// The root of the call's transaction: it votes commit when the call returns and abort when it raises.
class SweepRoot final : public com::Object {
 public:
  std::function<void()> body;
  void Run() {
    try {
      body();
    } catch (...) {
      mts::GetObjectContext()->SetAbort();
      throw;
    }
    mts::GetObjectContext()->SetComplete();
  }
  const char* ClassName() const override { return kRoot; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<SweepRoot>().Method("Run", &SweepRoot::Run).Build();
    return &t;
  }
};

void RunInTransaction(const std::function<void()>& call) {
  com::RegisterFactory(
      kRoot, [] { return std::make_shared<SweepRoot>(); }, mts::TxAttribute::Required);
  auto root = std::static_pointer_cast<SweepRoot>(com::CreateObject(kRoot));
  root->body = call;
  std::vector<com::Variant> none;
  root->Invoke("Run", com::DispKind::Method, none);
}

using Tables = std::map<std::string, std::vector<std::string>>;

// Every product table's rows as text, in a stable order.
Tables Snapshot(const std::string& connectionString) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(connectionString));
  Tables tables;
  for (const auto& t : Lib::ProductTables()) {
    auto rs = c->Execute(std::string("SELECT * FROM ") + t.name);
    auto& rows = tables[t.name];
    while (!rs->EOF_()) {
      std::string line;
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

void Empty(const std::string& connectionString) {
  auto c = ado::Connection::New();
  c->Open(com::Variant(connectionString));
  for (const auto& t : Lib::ProductTables()) c->Execute(std::string("DELETE FROM ") + t.name);
  c->Close();
}

}  // namespace

uint64_t FaultSweep(const std::string& connectionString, const std::function<void()>& setup,
                    const std::function<void()>& call) {
  return FaultSweep(connectionString, setup, call, {});
}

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
    const Tables expected = Snapshot(connectionString);
    ado::FailStatement(n);
    bool raised = false;
    try {
      RunInTransaction(call);
    } catch (const com::Error&) {
      raised = true;
    }
    ado::FailStatement(0);
    EXPECT_TRUE(raised) << "the call does not raise the injected failure";
    const Tables got = Snapshot(connectionString);
    for (const auto& [table, rows] : expected) EXPECT_EQ(got.at(table), rows) << "table " << table;
    if (check) check(n, statements);
  }
  return statements;
}

}  // namespace zeqo::test

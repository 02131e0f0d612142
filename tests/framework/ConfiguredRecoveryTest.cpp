// The databases of the configuration are known to the data layer once it is read: a process that opens the
// product database first finishes a commit over product and common that a kill left between its phases, before
// its first answer, although it never opened the common database that decided it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FrameworkFixture.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "support/Transaction.h"

using com::Variant;
using namespace fwtest;

namespace {

constexpr const char* kChild = "ZEQO_CONFIGURED_RECOVERY_CHILD";

std::shared_ptr<ado::Connection> Open(const std::string& cs) {
  auto c = ado::Connection::New();
  c->Open(Variant(cs));
  return c;
}

int32_t Number(const std::string& cs, const std::string& sql) {
  return Open(cs)->Execute(sql)->Collect(Variant(0)).ToLong();
}

class ConfiguredRecovery : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    const char* admin = std::getenv("ZEQO_TEST_PG");
    if (!admin || !*admin) GTEST_SKIP() << "PostgreSQL only: SQLite commits both files at once";
    admin_ = admin;
    for (const char* name : {"product", "common"}) {
      const std::string db = "zt_cfgrec_" + std::string(name) + "_" + std::to_string(::getpid());
      Admin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
      Admin("CREATE DATABASE " + db);
      std::string cs = admin_;
      cs.replace(cs.find("Database=postgres"), 17, "Database=" + db);
      databases_.push_back(db);
      cs_.push_back(cs);
    }
    Open(cs_[0])->Execute("CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)");
    Open(cs_[1])->Execute("CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY)");
    vylenor::WriteConfiguration(ConfigPath(), R"({"applications": {
      "Fenwa": {"connectionStrings": {"Maldra": ")" + cs_[0] + R"("}},
      "VylServer": {"connectionStrings": {"Tircom": ")" + cs_[1] + R"("}}}})");
  }
  void TearDown() override {
    ado::SetCommitStepHook({});
    ado::ClosePooledSessions();
    for (auto& db : databases_) {
      auto c = Open(admin_);
      auto rs = c->Execute("SELECT gid FROM pg_prepared_xacts WHERE database = '" + db + "'");
      std::vector<std::string> gids;
      for (; !rs->EOF_(); rs->MoveNext()) gids.push_back(rs->Collect(Variant(0)).ToString());
      for (auto& gid : gids) Open(cs_[db == databases_[0] ? 0 : 1])->Execute("ROLLBACK PREPARED '" + gid + "'");
      Admin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    }
    FrameworkTest::TearDown();
  }
  void Admin(const std::string& sql) {
    auto c = Open(admin_);
    c->Execute("SELECT 1");  // CREATE and DROP DATABASE must go alone
    c->Execute(sql);
  }

  std::string admin_;
  std::vector<std::string> databases_, cs_;
};

TEST_F(ConfiguredRecovery, AProcessOpeningTheProductDatabaseFirstFinishesACommitTheCommonOneDecided) {
  // Killed once the common database's commit has decided, the product's part still prepared.
  ado::ClosePooledSessions();
  const pid_t killed = ::fork();
  if (killed == 0) {
    ado::SetCommitStepHook([](const std::string& at) {
      if (at == "decided") ::raise(SIGKILL);
    });
    try {
      zeqo::test::RunInTransaction([&] {
        Open(cs_[0])->Execute("INSERT INTO P (ID) VALUES (1)");
        Open(cs_[1])->Execute("INSERT INTO C (ID) VALUES (1)");
      });
    } catch (...) {}
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  for (int i = 0; i < 200 && Number(admin_, "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'") > 0; ++i)
    ::usleep(20000);
  ado::ClosePooledSessions();
  ASSERT_EQ(Number(admin_, "SELECT COUNT(*) FROM pg_prepared_xacts WHERE database = '" + databases_[0] + "'"), 1);

  const pid_t fresh = ::fork();
  if (fresh == 0) {
    ::setenv(kChild, databases_[0].c_str(), 1);
    ::execl("/proc/self/exe", "configured-recovery-child", "--gtest_filter=ConfiguredRecoveryChild.*",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::waitpid(fresh, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process's output is above";
}

// The fresh process of the test above: it reads the product's connection string from the configuration and
// opens it, the first database it opens.
TEST(ConfiguredRecoveryChild, FirstAnswerOfTheProductDatabaseHasTheCommit) {
  const char* product = std::getenv(kChild);
  if (!product) GTEST_SKIP() << "run by ConfiguredRecovery";
  auto config = New("Vylenor.Configuration");
  Call(config, "SetApplication", {Variant("Fenwa"), Variant(false)});
  auto c = Open(Call(config, "GetConnectionString", {Variant("Maldra")}).ToString());
  EXPECT_EQ(c->Execute("SELECT (SELECT COUNT(*) FROM P WHERE ID = 1) * 10 + (SELECT COUNT(*) FROM pg_prepared_xacts "
                       "WHERE database = current_database())")
                ->Collect(Variant(0))
                .ToLong(),
            10);
}

}  // namespace

// The run of a bench program: its flags, a process per engine and size, the installation it runs on.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "HarnessDetail.h"
#include "ado/Connection.h"
#include "ado/ConnectionString.h"
#include "ado/Diagnostics.h"
#include "support/TestDatabase.h"

extern char** environ;

namespace bench {

namespace detail {

const char* g_name = "bench";
bool g_pg = false, g_ownCommon = false;
int64_t g_size = 0;
std::string g_dir, g_product, g_common, g_schema, g_pgServer;
std::shared_ptr<ado::Connection> g_layer;
Sides g_sides = Sides::Both;

}  // namespace detail

using namespace detail;

namespace fs = std::filesystem;

namespace {

std::unique_ptr<zeqo::test::TestDatabase> g_productDb, g_commonDb;
pid_t g_installer = 0;           // the process that entered the installation; 0 before and after
const Program* g_program = nullptr;  // its teardown is due once the setup has run
bool g_setUp = false;

void Install() {
  g_dir = install::MakeTemporaryFolder(std::string("zeqo-") + g_name + "-");
  install::Enter(g_dir, Libraries());
  g_installer = ::getpid();
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_pgServer = pg;
  }
  // The tests' fresh databases: a SQLite file each, a PostgreSQL schema each; on PostgreSQL the common tables
  // share the product's schema unless --common=own.
  const auto engine = g_pg ? zeqo::test::Engine::PostgreSQL : zeqo::test::Engine::SQLite;
  try {
    g_productDb = std::make_unique<zeqo::test::TestDatabase>(engine);
    if (!g_pg || g_ownCommon) g_commonDb = std::make_unique<zeqo::test::TestDatabase>(engine);
  } catch (const std::exception& e) {
    Die(e.what());
  }
  g_product = g_productDb->ConnectionString();
  g_common = g_commonDb ? g_commonDb->ConnectionString() : g_product;
  g_schema = ado::ParseConnectionString(g_product).schema;
  install::CreateProductDatabase(g_product);
  g_layer = ado::Connection::New();
  g_layer->Open(com::Variant(g_product));
}

void Uninstall() {
  RawClose();
  if (g_layer && g_layer->IsOpen()) g_layer->Close();
  ado::ClosePooledSessions();
  if (g_pg && std::getenv("ZEQO_BENCH_KEEP")) {
    // The schemas stay for a look afterwards.
    std::fprintf(stderr, "%s: kept schema %s%s%s\n", g_name, g_schema.c_str(), g_commonDb ? " and " : "",
                 g_commonDb ? ado::ParseConnectionString(g_common).schema.c_str() : "");
    (void)g_productDb.release();
    (void)g_commonDb.release();
  }
  g_commonDb.reset();
  g_productDb.reset();
  install::Leave();
  g_installer = 0;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

// One child process per engine and size, with the arguments given.
int RunEach(int argc, char** argv, const Program& program) {
  std::vector<std::string> engines{"sqlite"};
  const char* pg = std::getenv("ZEQO_TEST_PG");
  if (!program.sqliteOnly && pg && *pg) engines.push_back("pg");
  std::vector<std::string> sizes;
  for (int64_t n : program.sizes) sizes.push_back(std::string("--") + program.size + "=" + std::to_string(n));
  if (sizes.empty()) sizes.emplace_back();
  int rc = 0;
  for (const auto& engine : engines)
    for (const auto& size : sizes) {
      std::vector<std::string> args{argv[0], "--engine=" + engine};
      if (!size.empty()) args.push_back(size);
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      pid_t pid;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, cargs.data(), environ) != 0) return 2;
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
  return rc;
}

}  // namespace

int Main(int argc, char** argv, const Program& program) {
  g_name = program.name;
  std::vector<char*> rest{argv[0]};
  std::string engine;
  const std::string sizeFlag = program.size ? std::string("--") + program.size + "=" : std::string();
  bool sized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--engine=", 0) == 0) {
      engine = a.substr(9);
    } else if (a == "--common=own") {
      g_ownCommon = true;
    } else if (a.rfind("--sides=", 0) == 0) {
      const std::string v = a.substr(8);
      if (v == "both") g_sides = Sides::Both;
      else if (v == "paired") g_sides = Sides::Paired;
      else if (v == "alone") g_sides = Sides::Alone;
      else Die("use --sides=both|paired|alone");
    } else if (!sizeFlag.empty() && a.rfind(sizeFlag, 0) == 0) {
      g_size = std::stoll(a.substr(sizeFlag.size()));
      sized = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (engine.empty()) return RunEach(argc, argv, program);
  if (engine != "sqlite" && (engine != "pg" || program.sqliteOnly))
    Die(program.sqliteOnly ? "use --engine=sqlite" : "use --engine=sqlite|pg");
  g_pg = engine == "pg";
  if (!sized && !program.sizes.empty()) g_size = program.sizes.front();
  if (program.size && g_size < program.leastSize)
    Die(sizeFlag + "N needs N >= " + std::to_string(program.leastSize));
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (!g_pg) sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
  g_program = &program;
  Install();
  if (program.setup) program.setup();
  g_setUp = true;
  if (program.benchmarks) program.benchmarks();
  if (program.run) program.run();
  else benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setUp = false;
  if (program.teardown) program.teardown();
  Uninstall();
  return 0;
}

void Die(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", g_name, why.c_str());
  // A process forked off the run leaves at once: the installation and its databases are its parent's.
  if (g_installer != 0 && g_installer != ::getpid()) _exit(2);
  // The installation goes now, not with the statics at exit: exit ends the thread's own objects first (the data
  // layer's caches among them), and dropping the databases runs through the data layer.
  static bool leaving = false;
  if (g_installer != 0 && !leaving) {
    leaving = true;
    try {
      if (g_setUp && g_program && g_program->teardown) g_program->teardown();
    } catch (...) {}
    try {
      Uninstall();
    } catch (...) {}
  }
  std::exit(2);
}

bool Pg() { return g_pg; }
const char* EngineName() { return g_pg ? "PostgreSQL" : "SQLite"; }
int64_t Size() { return g_size; }
const std::string& Dir() { return g_dir; }
const std::string& Product() { return g_product; }
const std::string& Common() { return g_common; }
bool OwnCommon() { return g_ownCommon; }
Sides SidesMode() { return g_sides; }

install::Configuration Config() {
  install::Configuration c;
  c.installDirectory = g_dir;
  c.logFile = install::LogPath(g_dir);
  c.product = g_product;
  c.productSettings.commandTimeout = 120;
  return c;
}

void WriteConfig(const install::Configuration& config) {
  install::WriteConfiguration(install::ConfigPath(g_dir), config);
}

const std::shared_ptr<ado::Connection>& Layer() { return g_layer; }
void Exec(const std::string& sql) { g_layer->Execute(sql); }

}  // namespace bench

// The attachment class through "ZeqoGeneralMTS.Attachment", created by identifier as a caller would, on an
// embedded SQLite database:
//   CopyDocument of 1000 small attachments without central storage, against a plain copy of the same files;
//   CopyDocument of 1000 small attachments to a loopback FTP server (pyftpdlib), against the same STORs sent
//   through one raw libcurl session;
//   GetHeaderLineAttachments of each line of a 1000-line contract, with 0, 10k and 100k attachments of other
//   contracts in the table.
// Per-file and per-call costs are the items-per-second counters.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Registry.h"

namespace {

using com::Variant;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;
std::string g_dir;
int g_ftpPort = 0;
pid_t g_ftpPid = -1;
const std::string g_ftpUser = "bench", g_ftpPassword = "bench-pw";

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "attachment_bench: %s\n", why.c_str());
  std::exit(2);
}

std::string ConnectionString() { return "Provider=SQLite;Data Source=" + g_dir + "/quor.db"; }

void WriteConfig(int mode) {
  vylenor::WriteConfiguration(
      g_dir + "/config.json",
      "{\"installDirectory\": \"" + g_dir + "/install\", \"logFile\": \"" + g_dir +
          "/log/zeqo.log\", \"applications\": {\"Fenwa\": {\"connectionStrings\": {\"Maldra\": \"" +
          ConnectionString() +
          "\"}, \"sections\": {\"CONNECTIONS\": {\"MaldraConnection_CommandTimeout\": 120, "
          "\"MaldraConnection_ConnectionTimeout\": 15, \"MaldraConnection_CursorLocation\": 2}, "
          "\"TENDARAPARAMETERS\": {\"CENTRALFILESTORAGE\": \"" +
          std::to_string(mode) + "\", \"FTP_SERVER_ADDRESS\": \"127.0.0.1\", \"FTP_PORT\": \"" +
          std::to_string(g_ftpPort) + "\", \"FTP_USERID\": \"" + g_ftpUser + "\", \"FTP_PASSWORD\": \"" +
          g_ftpPassword + "\"}}}}}");
}

void Exec(const std::string& sql) {
  auto cn = ado::Connection::New();
  cn->Open(Variant(ConnectionString()));
  cn->Execute(sql);
  cn->Close();
}

std::shared_ptr<ZeqoGeneralMTS::IAttachment> NewAttachment() {
  return std::dynamic_pointer_cast<ZeqoGeneralMTS::IAttachment>(com::CreateObject("ZeqoGeneralMTS.Attachment"));
}

std::string Folder(int header, int line, int id) {
  return g_dir + "/install/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(header) + "/" +
         std::to_string(line) + "/" + std::to_string(id) + "/";
}

// Header 1 with kFiles attachments of 1 kB each, ids 1..kFiles, files in place.
void SeedSource() {
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFiles) +
       ") INSERT INTO ATTACHMENT (ATTACHMENTID, OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) "
       "SELECT i, 6, 1, NULL, i || '_file.txt', 0, 2400000 FROM n");
  const std::string content(1024, 'x');
  for (int i = 1; i <= kFiles; ++i) {
    fs::create_directories(Folder(1, 0, i));
    std::ofstream(Folder(1, 0, i) + std::to_string(i) + "_file.txt") << content;
  }
}

void StartFtp() {
  fs::create_directories(g_dir + "/ftproot");
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) Die("pipe");
  g_ftpPid = ::fork();
  if (g_ftpPid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const std::string root = g_dir + "/ftproot", log = g_dir + "/ftp.log";
    ::execl("/usr/bin/python3", "python3", ZEQO_FTPSERVER_SCRIPT, root.c_str(), g_ftpUser.c_str(), log.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string pw = g_ftpPassword + "\n";
  (void)!::write(in[1], pw.data(), pw.size());
  ::close(in[1]);
  std::string port;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
  if (port.empty()) Die("the FTP server did not start (python3-pyftpdlib)");
  g_ftpPort = std::stoi(port);
}

int g_target = 100;

void BM_CopyDocument(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  WriteConfig(mode);
  auto a = NewAttachment();
  for (auto _ : state) a->CopyDocument(6, 1, ++g_target, Variant::Missing(), Variant::Missing());
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_PlainCopy(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    const std::string to = g_dir + "/plain/" + std::to_string(++n) + "/";
    for (int i = 1; i <= kFiles; ++i) {
      const std::string name = std::to_string(i) + "_file.txt";
      fs::create_directories(to + std::to_string(i));
      fs::copy_file(Folder(1, 0, i) + name, to + std::to_string(i) + "/" + name, fs::copy_options::overwrite_existing);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

size_t ReadFromFile(char* buf, size_t size, size_t n, void* f) { return std::fread(buf, size, n, static_cast<FILE*>(f)); }

void BM_RawCurlStor(benchmark::State& state) {
  CURL* h = curl_easy_init();
  int n = 0;
  for (auto _ : state) {
    ++n;
    // The directories exist beforehand: only the STORs are timed.
    state.PauseTiming();
    for (int i = 1; i <= kFiles; ++i)
      fs::create_directories(g_dir + "/ftproot/raw/" + std::to_string(n) + "/" + std::to_string(i));
    state.ResumeTiming();
    for (int i = 1; i <= kFiles; ++i) {
      const std::string name = std::to_string(i) + "_file.txt";
      FILE* f = std::fopen((Folder(1, 0, i) + name).c_str(), "rb");
      const std::string url = "ftp://127.0.0.1:" + std::to_string(g_ftpPort) + "/%2Fraw/" + std::to_string(n) + "/" +
                              std::to_string(i) + "/" + name;
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_USERNAME, g_ftpUser.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, g_ftpPassword.c_str());
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromFile);
      curl_easy_setopt(h, CURLOPT_READDATA, f);
      curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
      curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
      if (curl_easy_perform(h) != CURLE_OK) Die("raw STOR failed");
      std::fclose(f);
    }
  }
  curl_easy_cleanup(h);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Contract 5000 with 1000 lines, one attachment each and one on its header; other contracts hold state.range(0)
// attachments spread over 100 lines each.
void BM_GetHeaderLineAttachments(benchmark::State& state) {
  static int64_t others = 0;
  static bool seeded = false;
  if (!seeded) {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO ATTACHMENT "
         "(OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) SELECT 6, 5000, i, 'x.doc', 0, 2400000 FROM n");
    Exec("INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) VALUES "
         "(6, 5000, NULL, 'h.doc', 0, 2400000)");
    seeded = true;
  }
  const int64_t want = state.range(0);
  if (want > others) {
    Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(others + 1) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(want) +
         ") INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) SELECT 6, 10000 + i / "
         "100, i % 100 + 1, 'o.doc', 0, 2400000 FROM n");
    others = want;
  }
  auto a = NewAttachment();
  int line = 0;
  for (auto _ : state) {
    auto d = a->GetHeaderLineAttachments(6, 5000, line % 1000 + 1);
    benchmark::DoNotOptimize(d);
    ++line;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDocument)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawCurlStor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyDocument)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetHeaderLineAttachments)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  g_dir = (fs::temp_directory_path() / ("zeqo-attachment-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir + "/install");
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_GENERALMTS_LIB}) com::RegisterLibrary(lib);
  {
    auto cn = ado::Connection::New();
    cn->Open(Variant(ConnectionString()));
    Lib::CreateProductSchema(cn);
    cn->Close();
  }
  StartFtp();
  WriteConfig(0);
  SeedSource();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ftpPid > 0) {
    ::kill(g_ftpPid, SIGTERM);
    ::waitpid(g_ftpPid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}

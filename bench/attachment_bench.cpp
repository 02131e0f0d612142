// The attachment class through "ZeqoGeneralMTS.Attachment", created by identifier as a caller would, on an
// fresh database:
//   CopyDocument of 1000 small attachments without central storage, against a plain copy of the same files;
//   CopyDocument of 1000 small attachments to a loopback FTP server (pyftpdlib), against the same STORs sent
//   through one raw libcurl session (each alone, and both in turn in one benchmark);
//   InsertAttachments of 100 files against its statements replayed raw and a plain copy of the files;
//   GetHeaderLineAttachments of each line of a 1000-line contract, with 0, 10k and 100k attachments of other
//   contracts in the table.
// Per-file and per-call costs are the items-per-second counters.
//   attachment_bench [--engine=sqlite|pg] [benchmark flags]      (Harness.h)
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FtpServer.h"
#include "Harness.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::Die;
using bench::Exec;
using com::Variant;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;
std::unique_ptr<attachment_test::FtpServer> g_ftp;

std::string Created() { return bench::Day(2026, 1, 1); }

void WriteConfig(int mode) {
  install::Configuration config = bench::Config();
  config.installDirectory = bench::Dir() + "/install";
  config.parameters = {{"CENTRALFILESTORAGE", std::to_string(mode)},
                       {"FTP_SERVER_ADDRESS", "127.0.0.1"},
                       {"FTP_PORT", std::to_string(g_ftp->Port())},
                       {"FTP_USERID", g_ftp->User()},
                       {"FTP_PASSWORD", g_ftp->Password()}};
  bench::WriteConfig(config);
}

std::shared_ptr<ZeqoGeneralMTS::IAttachment> NewAttachment() {
  return std::dynamic_pointer_cast<ZeqoGeneralMTS::IAttachment>(com::CreateObject("ZeqoGeneralMTS.Attachment"));
}

std::string Folder(int header, int line, int id) {
  return bench::Dir() + "/install/Quor/FILESTORAGE/USERDATA/Contract/" + std::to_string(header) + "/" +
         std::to_string(line) + "/" + std::to_string(id) + "/";
}

// Header 1 with kFiles attachments of 1 kB each, ids 1..kFiles, files in place.
void SeedSource() {
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFiles) +
       ") INSERT INTO ATTACHMENT (ATTACHMENTID, OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) "
       "SELECT i, 6, 1, NULL, i || '_file.txt', 0, " + Created() + " FROM n");
  // The keys the class generates continue after the ones written here.
  if (bench::Pg()) Exec("SELECT setval(pg_get_serial_sequence('attachment', 'attachmentid'), " + std::to_string(kFiles) + ")");
  // The contracts the copies and inserts go to: a writer of a contract's attachments holds its header.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) INSERT INTO CONTRACTHEADER "
       "(CONTRACTHEADERID, HEADERSTATUS) SELECT i, 5 FROM n");
  const std::string content(1024, 'x');
  for (int i = 1; i <= kFiles; ++i) {
    fs::create_directories(Folder(1, 0, i));
    std::ofstream(Folder(1, 0, i) + std::to_string(i) + "_file.txt") << content;
  }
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
    const std::string to = bench::Dir() + "/plain/" + std::to_string(++n) + "/";
    for (int i = 1; i <= kFiles; ++i) {
      const std::string name = std::to_string(i) + "_file.txt";
      fs::create_directories(to + std::to_string(i));
      fs::copy_file(Folder(1, 0, i) + name, to + std::to_string(i) + "/" + name, fs::copy_options::overwrite_existing);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

size_t ReadFromFile(char* buf, size_t size, size_t n, void* f) { return std::fread(buf, size, n, static_cast<FILE*>(f)); }

// The folders of raw run n on the server, made beforehand: the raw side times only the STORs.
void MakeRawFolders(int n) {
  for (int i = 1; i <= kFiles; ++i)
    fs::create_directories(g_ftp->Root() + "/raw/" + std::to_string(n) + "/" + std::to_string(i));
}

// The STORs of the source's kFiles files into the folders of raw run n, on the session h.
void RawStors(CURL* h, int n) {
    for (int i = 1; i <= kFiles; ++i) {
      const std::string name = std::to_string(i) + "_file.txt";
      FILE* f = std::fopen((Folder(1, 0, i) + name).c_str(), "rb");
      const std::string url = "ftp://127.0.0.1:" + std::to_string(g_ftp->Port()) + "/%2Fraw/" + std::to_string(n) + "/" +
                              std::to_string(i) + "/" + name;
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_USERNAME, g_ftp->User().c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, g_ftp->Password().c_str());
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromFile);
      curl_easy_setopt(h, CURLOPT_READDATA, f);
      curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
      curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
      if (curl_easy_perform(h) != CURLE_OK) Die("raw STOR failed");
      std::fclose(f);
    }
}

int g_rawRun = 0;

void BM_RawCurlStor(benchmark::State& state) {
  CURL* h = curl_easy_init();
  for (auto _ : state) {
    const int n = ++g_rawRun;
    state.PauseTiming();
    MakeRawFolders(n);
    state.ResumeTiming();
    RawStors(h, n);
  }
  curl_easy_cleanup(h);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// CopyDocument of kFiles attachments to the FTP server against the same STORs on one raw libcurl session, in
// turn within one run (Harness.h, RunPaired), so that both meet the same server and load.
void BM_CopyDocumentFtpPaired(benchmark::State& state) {
  WriteConfig(3);
  auto a = NewAttachment();
  CURL* h = curl_easy_init();
  // The paired calls and as many alone.
  const int runs = 2 * static_cast<int>(state.max_iterations);
  const int first = g_rawRun + 1;
  for (int k = 0; k < runs; ++k) MakeRawFolders(first + k);  // before any side is timed
  g_rawRun += runs;
  int n = first;
  bench::RunPaired(
      state, [&] { a->CopyDocument(6, 1, ++g_target, Variant::Missing(), Variant::Missing()); },
      [&] { RawStors(h, n++); });
  curl_easy_cleanup(h);
  state.SetItemsProcessed(state.iterations() * kFiles);
  state.SetLabel("CopyDocument to FTP (1000 files) and the raw STORs, in turn; us per call");
}

// InsertAttachments of 100 files of header 1 to header 2, against its statements replayed raw and a plain copy of
// the files into the folders the attachments get (Harness.h, RunReplayed); each run from the same state.
void BM_InsertAttachments(benchmark::State& state) {
  constexpr int kInserted = 100;
  WriteConfig(0);
  std::vector<Variant> rows;
  for (int i = 1; i <= kInserted; ++i)
    rows.emplace_back(com::SafeArray::Vector({Variant::Null(), Variant(Folder(1, 0, i)),
                                              Variant(std::to_string(i) + "_file.txt"), Variant(0), Variant::Null()}));
  const Variant values(com::SafeArray::Vector(std::move(rows)));
  // A repetition before this one left its last run's attachments of header 2: the same files cannot be linked
  // to it twice.
  Exec("DELETE FROM ATTACHMENT WHERE OBJECTTYPE = 6 AND HEADERID = 2");
  const std::string last = bench::RawRows("SELECT MAX(ATTACHMENTID) FROM ATTACHMENT").at(0).at(0);
  const int64_t first = std::stoll(last) + 1;
  auto a = NewAttachment();
  bench::RunReplayed(
      state,
      [&] {
        Exec("DELETE FROM ATTACHMENT WHERE ATTACHMENTID > " + last);
        std::error_code ec;
        fs::remove_all(bench::Dir() + "/install/Quor/FILESTORAGE/USERDATA/Contract/2", ec);
        if (bench::Pg())
          Exec("SELECT setval(pg_get_serial_sequence('attachment', 'attachmentid'), " + last + ")");
      },
      [&] { a->InsertAttachments(6, 2, values); },
      [&] {
        for (int i = 1; i <= kInserted; ++i) {
          const int64_t id = first + i - 1;
          const std::string to = Folder(2, 0, static_cast<int>(id));
          fs::create_directories(to);
          fs::copy_file(Folder(1, 0, i) + std::to_string(i) + "_file.txt",
                        to + std::to_string(id) + "_file.txt",
                        fs::copy_options::overwrite_existing);
        }
      });
  state.SetItemsProcessed(state.iterations() * kInserted);
  state.SetLabel("component (100 files), its statements raw and a plain copy of the files, in turn");
}

// Contract 5000 with 1000 lines, one attachment each and one on its header; other contracts hold state.range(0)
// attachments spread over 100 lines each.
void BM_GetHeaderLineAttachments(benchmark::State& state) {
  static int64_t others = 0;
  static bool seeded = false;
  if (!seeded) {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO ATTACHMENT "
         "(OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) SELECT 6, 5000, i, 'x.doc', 0, " + Created() +
         " FROM n");
    Exec("INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) VALUES "
         "(6, 5000, NULL, 'h.doc', 0, " + Created() + ")");
    seeded = true;
  }
  const int64_t want = state.range(0);
  if (want > others) {
    Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(others + 1) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(want) +
         ") INSERT INTO ATTACHMENT (OBJECTTYPE, HEADERID, LINEID, FILENAME, INTERNAL, CREATEDON) SELECT 6, 10000 + i / "
         "100, i % 100 + 1, 'o.doc', 0, " + Created() + " FROM n");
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

void Setup() {
  bench::RawOpen();
  fs::create_directories(bench::Dir() + "/install");
  g_ftp = std::make_unique<attachment_test::FtpServer>(bench::Dir() + "/ftproot");
  WriteConfig(0);
  SeedSource();
}

void StopFtp() { g_ftp.reset(); }

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDocument)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawCurlStor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyDocument)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyDocumentFtpPaired)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertAttachments)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GetHeaderLineAttachments)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return bench::Main(argc, argv, {.name = "attachment_bench", .setup = Setup, .teardown = StopFtp});
}

// Writers at once: N processes (1 and 6) booking called values (UpdateCalledValues), all on one contract (each
// on lines of its own, so that they meet at the header's hold) or each on a contract of its own, through the
// component and as the raw statements the component sends (the hold with BEGIN in one request, COMMIT on its
// own, as the data layer sends them; the other statements prepared once), the sides in turn within one
// benchmark. Each process books a fixed number of times once every process is ready; its throughput is its
// bookings over its own time.
// Counters, bookings per second and process (means over the processes, medians over the iterations):
// "component_per_s" and "raw_per_s" at N processes, "component_1_per_s" and "raw_1_per_s" with one process,
// "ratio" (component over raw at N), "component_scale" and "raw_scale" (each side at N over itself alone).
//   writers_bench [--engine=sqlite|pg] [benchmark flags]      (Harness.h)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Harness.h"
#include "ado/Diagnostics.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace {

using bench::Exec;
using bench::Numbers;
using com::Variant;

constexpr int kMostWriters = 6;
constexpr int32_t kLinesPerWriter = 50;
constexpr int kBookings = 100;  // per process and side

// Headers 1 to 6, each with a block of lines for each writer.
void Setup() {
  for (int32_t h = 1; h <= kMostWriters; ++h) {
    Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, "
         "SUPPLIERID, CURRENCYCODE, CONTRACTOFFICE, DELIVERYSCHEDULE, VALUECONTROL, MAXAMOUNT, EXPORTED) VALUES (" +
         std::to_string(h) + ", 'Contract', 25, 42, 'buyer', 's1', 'EUR', 'OFF', 0, 1, 1000000000, 0)");
    Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODPARTNO, "
         "PRICE, DISCPERC, DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, VALUECONTROL, "
         "MAXQUANTITY, MAXAMOUNT, EFFECTIVEDATE, EXPIRYDATE) SELECT " +
         std::to_string(h) + ", i + 1, 25, 'PCS', 30, 'PRJ-' || (i + 1), 10, 0, 0, 0, 0, 0, 1, 1, 1000000000, " +
         "1000000000, " + bench::Day(2026, 1, 1) + ", " + bench::Day(2026, 12, 31) +
         Numbers(kMostWriters * kLinesPerWriter));
  }
  Exec("ANALYZE");
  bench::WriteConfig(bench::Config());
}

// The contract and the first line of writer w.
struct Place {
  int32_t header, firstLine;
};
Place PlaceOf(int w, bool oneContract) {
  return oneContract ? Place{1, w * kLinesPerWriter + 1} : Place{w + 1, 1};
}

void ComponentBooking(int32_t header, int32_t line) {
  std::vector<Variant> args{Variant(header), Variant(line), Variant("APP1"), Variant(1.0), Variant(2.5)};
  com::CreateObject("ZeqoContractMTS.ContractLine")->Invoke("UpdateCalledValues", com::DispKind::Method, args);
}

double Number(const std::vector<std::string>& row, size_t i) {
  return row.size() > i && !row[i].empty() ? std::stod(row[i]) : 0;
}

// The statements of one booking as the component sends them: the header and the line held and read, the
// application's result row read and written back, the line read and written back (UpdateContractLine), the
// header read and written (UpdateContractHeader), the commit.
class RawBooking {
 public:
  RawBooking() {
    if (bench::Pg()) bench::RawExec("PREPARE zq_hold(integer, integer) AS " + Hold("$1", "$2"));
    else hold_ = bench::RawPrepared(Hold("$1", "$2"));
  }
  void operator()(int32_t header, int32_t line) const {
    const std::vector<bench::RawValue> key{int64_t{header}, int64_t{line}};
    std::vector<std::string> held;
    if (bench::Pg()) {
      const auto rows = bench::RawRows("BEGIN; EXECUTE zq_hold(" + std::to_string(header) + ", " +
                                       std::to_string(line) + ")");
      if (!rows.empty()) held = rows.front();
    } else {
      bench::RawExec("BEGIN IMMEDIATE");
      held = hold_.Row(key);
    }
    const std::vector<std::string> result = findResult_.Row(key);
    if (result.empty())
      insertResult_.Exec({int64_t{header}, int64_t{line}, bench::RawDate(com::Date::Now())});
    else
      updateResult_.Exec({Number(result, 0) + 1, Number(result, 1) + 2.5, int64_t{header}, int64_t{line}});
    readLine_.Row(key);
    updateLine_.Exec({Number(held, 6) + 1, Number(held, 7) + 2.5, int64_t{header}, int64_t{line}});
    readHeader_.Row({int64_t{header}});
    updateHeader_.Exec({Number(held, 1) + 2.5, int64_t{header}});
    bench::RawExec("COMMIT");
  }

 private:
  static std::string Hold(const std::string& header, const std::string& line) {
    return "SELECT H.BUYERID, H.CALLEDAMOUNT, H.MAXAMOUNT, H.INVOICEDAMOUNT, H.VALUECONTROL, H.EXPIRYDATE, "
           "L.CALLEDQUANTITY, L.CALLEDAMOUNT, L.VALUECONTROL, L.MAXAMOUNT, L.MAXQUANTITY, L.INVOICEDQUANTITY, "
           "L.INVOICEDAMOUNT, L.EXPIRYDATE FROM CONTRACTHEADER H INNER JOIN CONTRACTLINE L ON L.CONTRACTHEADERID = "
           "H.CONTRACTHEADERID WHERE H.CONTRACTHEADERID = " +
           header + " AND L.CONTRACTLINEID = " + line + (bench::Pg() ? " FOR UPDATE" : "");
  }
  static std::string Where() { return " WHERE CONTRACTHEADERID = $1 AND CONTRACTLINEID = $2"; }
  bool opened_ = (bench::RawOpen(), true);  // before the statements below are prepared on it
  bench::RawPrepared hold_;
  bench::RawPrepared findResult_{"SELECT CALLEDQUANTITY, CALLEDAMOUNT, CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, "
                                 "RESULTTYPE FROM CONTRACTRESULT" +
                                 Where() + " AND PLANTCODE = 'APP1' AND RESULTTYPE = 2"};
  bench::RawPrepared insertResult_{
      "INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, TIMESTAMP, "
      "CALLEDQUANTITY, CALLEDAMOUNT, ORDERSERIES) VALUES ($1, $2, 'APP1', 2, $3, 1, 2.5, '')"};
  bench::RawPrepared updateResult_{"UPDATE CONTRACTRESULT SET CALLEDQUANTITY = $1, CALLEDAMOUNT = $2 WHERE "
                                   "CONTRACTHEADERID = $3 AND CONTRACTLINEID = $4 AND PLANTCODE = 'APP1' AND "
                                   "RESULTTYPE = 2"};
  bench::RawPrepared readLine_{"SELECT CONTRACTLINEID, LINEAMOUNT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, QUANTITY, "
                               "PRICE, DISCPERC, DISCAMOUNT, LANDEDCOST, CONTRACTHEADERID, CALLEDQUANTITY, "
                               "CALLEDAMOUNT FROM CONTRACTLINE WHERE CONTRACTHEADERID = $1 AND CONTRACTLINEID IN ($2)"};
  bench::RawPrepared updateLine_{"UPDATE CONTRACTLINE SET CALLEDQUANTITY = $1, CALLEDAMOUNT = $2 WHERE "
                                 "CONTRACTHEADERID = $3 AND CONTRACTLINEID = $4"};
  bench::RawPrepared readHeader_{
      "SELECT CURRENCYCODE, MINAMOUNT, MAXAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = $1"};
  bench::RawPrepared updateHeader_{"UPDATE CONTRACTHEADER SET CALLEDAMOUNT = $1 WHERE CONTRACTHEADERID = $2"};
};

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) _exit(3);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One process's bookings once told to start: its bookings per second, or a negative number when it failed. It
// opens sessions and connections of its own (the parent's stay untouched: the child leaves by _exit) and books
// once before it reports ready, so that its sessions are open and its statements prepared.
[[noreturn]] void Writer(bool component, Place place, int ready, int start, int report) {
  double rate = -1;
  bool told = false;  // ready (1) or failed before it (0) was told
  try {
    RawBooking* raw = component ? nullptr : new RawBooking();
    auto book = [&](int i) {
      const int32_t line = place.firstLine + i % kLinesPerWriter;
      if (raw) (*raw)(place.header, line);
      else ComponentBooking(place.header, line);
    };
    book(kLinesPerWriter - 1);
    char c = 1;
    WriteAll(ready, &c, 1);
    told = true;
    if (!ReadAll(start, &c, 1)) _exit(2);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBookings; ++i) book(i);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rate = kBookings / s;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writers_bench: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "writers_bench: a booking failed\n");
  }
  if (!told) {
    const char c = 0;
    WriteAll(ready, &c, 1);
  }
  WriteAll(report, &rate, sizeof rate);
  _exit(rate > 0 ? 0 : 1);
}

// n processes at once on one side: the mean of their bookings per second.
double Round(bool component, int n, bool oneContract) {
  ado::ClosePooledSessions();  // a child must not inherit an idle session of the parent's
  int ready[2], start[2], report[2];
  if (::pipe(ready) || ::pipe(start) || ::pipe(report)) bench::Die("pipe");
  std::vector<pid_t> children;
  for (int w = 0; w < n; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) bench::Die("fork");
    if (pid == 0) {
      ::close(ready[0]);
      ::close(start[1]);
      ::close(report[0]);
      Writer(component, PlaceOf(w, oneContract), ready[1], start[0], report[1]);
    }
    children.push_back(pid);
    // One after the other until ready: a SQLite connection's opening statements wait for no lock.
    char c = 0;
    if (!ReadAll(ready[0], &c, 1) || c != 1) break;
  }
  ::close(ready[1]);
  ::close(start[0]);
  ::close(report[1]);
  bool ok = static_cast<int>(children.size()) == n;
  const std::string go(static_cast<size_t>(n), '\1');
  if (ok) WriteAll(start[1], go.data(), go.size());
  ::close(start[1]);
  double sum = 0;
  for (int w = 0; w < n && ok; ++w) {
    double rate = 0;
    ok = ReadAll(report[0], &rate, sizeof rate) && rate > 0;
    sum += rate;
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(report[0]);
  if (!ok) bench::Die(std::string("a writer failed (") + (component ? "component" : "raw") + ")");
  return sum / n;
}

// range(0): processes; range(1): 1 for one contract, 0 for a contract each.
void BM_Writers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool oneContract = state.range(1) != 0;
  std::vector<double> comp, raw, comp1, raw1;
  bool componentFirst = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 2; ++k) {
      const bool component = (k == 0) == componentFirst;
      (component ? comp : raw).push_back(Round(component, n, oneContract));
      if (n > 1) (component ? comp1 : raw1).push_back(Round(component, 1, oneContract));
    }
    componentFirst = !componentFirst;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double c = bench::Median(comp), r = bench::Median(raw);
  const double c1 = n > 1 ? bench::Median(comp1) : c, r1 = n > 1 ? bench::Median(raw1) : r;
  state.counters["component_per_s"] = c;
  state.counters["raw_per_s"] = r;
  state.counters["component_1_per_s"] = c1;
  state.counters["raw_1_per_s"] = r1;
  state.counters["ratio"] = r > 0 ? c / r : 0;
  state.counters["component_scale"] = c1 > 0 ? c / c1 : 0;
  state.counters["raw_scale"] = r1 > 0 ? r / r1 : 0;
  state.SetLabel(std::string(oneContract ? "one contract" : "a contract each") + ", " + std::to_string(n) +
                 " processes; bookings per second and process");
}

}  // namespace

BENCHMARK(BM_Writers)
    ->ArgNames({"processes", "one_contract"})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Args({6, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) { return bench::Main(argc, argv, {.name = "writers_bench", .setup = Setup}); }

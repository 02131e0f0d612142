// Paired timing: a component call and its raw sides in turn and each alone, the medians and their ratios, and the
// data layer's counters.
#include <algorithm>
#include <chrono>

#include "HarnessDetail.h"
#include "ado/Diagnostics.h"

namespace bench {

using namespace detail;

namespace {

double Timed(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// The sides of a paired benchmark: their names in the counters ("component" gives "component_us" and
// "component_alone_us") and calls; the first is the component, the others are set against it.
struct Side {
  const char* name;
  std::function<void()> call;
};

void Ratios(benchmark::State& state, const std::vector<Side>& sides, const std::vector<double> (&t)[4],
            const char* suffix, const char* unit) {
  const double mc = Median(t[0]);
  state.counters[std::string("component") + suffix + unit] = mc;
  for (size_t k = 1; k < sides.size(); ++k) {
    if (t[k].empty()) continue;
    const double m = Median(t[k]);
    state.counters[std::string(sides[k].name) + suffix + unit] = m;
    const std::string ratio = k == 1 ? std::string("ratio") : std::string("ratio_") + sides[k].name;
    state.counters[ratio + suffix] = m > 0 ? mc / m : 0;
  }
}

void RunSides(benchmark::State& state, const std::vector<Side>& sides) {
  std::vector<double> paired[4], alone[4];
  const size_t n = sides.size();
  if (g_sides == Sides::Alone) {
    for (auto _ : state) alone[0].push_back(Timed(sides[0].call));
  } else {
    size_t first = 0;
    for (auto _ : state) {
      for (size_t k = 0; k < n; ++k) {
        const size_t side = (first + k) % n;
        paired[side].push_back(Timed(sides[side].call));
      }
      first = (first + 1) % n;
    }
    Ratios(state, sides, paired, "", "_us");
  }
  if (g_sides == Sides::Paired) return;
  // Each side alone, as many calls in a row as the paired run made: no other side's statements, sessions or
  // server processes between two of its calls.
  const auto count = static_cast<size_t>(state.iterations());
  for (size_t k = g_sides == Sides::Alone ? 1 : 0; k < n; ++k)
    for (size_t i = 0; i < count; ++i) alone[k].push_back(Timed(sides[k].call));
  Ratios(state, sides, alone, "_alone", "_us");
}

}  // namespace

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw) {
  RunSides(state, {{"component", component}, {"raw", raw}});
}

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw,
               const std::function<void()>& prepared) {
  RunSides(state, {{"component", component}, {"raw", raw}, {"prepared", prepared}});
}

namespace {

// The rows of the check query as the raw connection reads them, to compare.
std::string CheckRows(const std::string& check) {
  std::string out;
  for (const auto& row : RawRows(check)) {
    for (const auto& f : row) out += f + "|";
    out += "\n";
  }
  return out;
}

void Floor(const std::function<void()>& floor) {
  RawBegin(true);
  floor();
  RawCommit();
}

}  // namespace

void RunReplayed(benchmark::State& state, const Replayed& call) {
  const auto next = [&](int64_t i) {
    if (call.next) call.next(i);
  };
  // The set-based statements must leave what the component leaves.
  if (call.floor && !call.checks.empty()) {
    const auto rows = [&] {
      std::string out;
      for (const auto& check : call.checks) out += CheckRows(check) + "--\n";
      return out;
    };
    next(0);
    call.reset();
    call.component();
    const std::string byComponent = rows();
    call.reset();
    Floor(call.floor);
    const std::string byFloor = rows();
    if (byComponent != byFloor)
      Die("the set-based statements leave other rows than the component:\n" + byComponent.substr(0, 2000) +
          "\nagainst\n" + byFloor.substr(0, 2000));
  }
  ReplayPrepared prepared;
  std::vector<Side> sides{{"component", call.component}, {"raw", {}}, {"prepared", {}}};
  if (call.floor) sides.push_back({"set", {}});
  std::vector<double> paired[4], alone[4];
  // The statements of the calls, captured ahead in runs of up to 50 calls (the server's log switched on once a
  // run), each call from its starting state.
  std::vector<Captured> captures;
  size_t replayed = 0;
  const auto captured = [&](int64_t i) -> const Captured& {
    while (static_cast<int64_t>(captures.size()) <= i) {
      const auto first = static_cast<int64_t>(captures.size());
      auto more = CaptureEach(
          std::min<int64_t>(50, std::max<int64_t>(i + 1 - first, state.max_iterations - first)),
          [&](int64_t k) {
            next(first + k);
            call.reset();
          },
          call.component);
      for (auto& c : more) {
        for (const auto& sql : c.text) replayed += Control(sql) ? 0 : 1;
        if (std::getenv("ZEQO_BENCH_STATEMENTS") && captures.empty())
          for (const auto& sql : c.text) std::fprintf(stderr, "%s;\n", sql.c_str());
        captures.push_back(std::move(c));
      }
      // Switching the log back reloads the server's configuration, which each session reads at its next request
      // (about 0.8 ms on the benchmark machine): the raw connection has done so while it waited for the setting,
      // so one untimed call lets the component's sessions do the same before the timed ones.
      if (g_pg && !captures.back().text.empty()) {
        call.reset();
        call.component();
      }
    }
    return captures[static_cast<size_t>(i)];
  };
  // The timed call of a side from the starting state of the i-th call.
  const auto timed = [&](size_t side, int64_t i) -> double {
    const Captured* statements = side == 1 || side == 2 ? &captured(i) : nullptr;
    next(i);
    call.reset();
    switch (side) {
      case 0:
        return Timed(call.component) / 1000;
      case 1:
        return Timed([&] {
                 Replay(*statements);
                 if (call.rawWork) call.rawWork();
               }) / 1000;
      case 2:
        return Timed([&] {
                 prepared(*statements);
                 if (call.rawWork) call.rawWork();
               }) / 1000;
      default:
        return Timed([&] {
                 Floor(call.floor);
                 if (call.rawWork) call.rawWork();
               }) / 1000;
    }
  };
  int64_t iteration = 0;
  size_t first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t i = iteration++;
    if (g_sides == Sides::Alone) {
      alone[0].push_back(timed(0, i));
      state.ResumeTiming();
      continue;
    }
    captured(i);
    for (size_t k = 0; k < sides.size(); ++k) {
      const size_t side = (first + k) % sides.size();
      if ((side == 1 || side == 2) && captured(i).text.empty()) continue;
      paired[side].push_back(timed(side, i));
    }
    first = (first + 1) % sides.size();
    state.ResumeTiming();
  }
  const int64_t count = state.iterations();
  if (g_sides != Sides::Alone) Ratios(state, sides, paired, "", "_ms");
  if (g_sides != Sides::Paired) {
    // Each side alone, as many calls in a row: the component's first, then each raw side over the same calls'
    // statements.
    if (g_sides == Sides::Both)
      for (int64_t i = 0; i < count; ++i) alone[0].push_back(timed(0, i));
    for (int64_t i = 0; i < count; ++i) captured(i);
    for (size_t side = 1; side < sides.size(); ++side)
      for (int64_t i = 0; i < count; ++i)
        if (side == 3 || !captured(i).text.empty()) alone[side].push_back(timed(side, i));
    Ratios(state, sides, alone, "_alone", "_ms");
  }
  if (!captures.empty())
    state.counters["raw_statements"] = static_cast<double>(replayed) / static_cast<double>(captures.size());
}

void RunReplayed(benchmark::State& state, const std::function<void()>& reset, const std::function<void()>& component,
                 const std::function<void()>& rawWork, const std::function<void(int64_t)>& next,
                 const std::function<void()>& floor, const std::vector<std::string>& checks) {
  RunReplayed(state, Replayed{reset, component, rawWork, next, floor, checks});
}

Counted::Counted(benchmark::State& state)
    : state_(state), statements_(ado::StatementCount()), trips_(ado::RoundTripCount()) {}

Counted::~Counted() {
  const double n = static_cast<double>(state_.iterations());
  if (n == 0) return;
  state_.counters["statements"] = static_cast<double>(ado::StatementCount() - statements_) / n;
  state_.counters["round_trips"] = static_cast<double>(ado::RoundTripCount() - trips_) / n;
}

}  // namespace bench

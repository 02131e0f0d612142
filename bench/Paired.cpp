/*
 * Times a component call and the raw statements it stands for within each benchmark iteration,
 * swapping which one runs first every iteration, and keeps each side's microseconds in its own
 * vector. After the loop the two medians and their ratio become the state's counters.
 */
#include "Paired.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

namespace {

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  // nth_element only places the middle element, without sorting the rest. For an even count this
  // takes the upper of the two middle values, not their mean: times 1, 2, 3, 4 give mid 2 and a
  // median of 3.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

double Timed(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw) {
  std::vector<double> a, b;
  bool componentFirst = true;
  for (auto _ : state) {
    if (componentFirst) {
      a.push_back(Timed(component));
      b.push_back(Timed(raw));
    } else {
      b.push_back(Timed(raw));
      a.push_back(Timed(component));
    }
    componentFirst = !componentFirst;
  }
  const double ma = Median(a), mb = Median(b);
  state.counters["component_us"] = ma;
  state.counters["raw_us"] = mb;
  state.counters["ratio"] = mb > 0 ? ma / mb : 0;
}

}  // namespace bench

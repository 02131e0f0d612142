// A component call and the raw statements it stands for, run in turn within one benchmark so that both meet
// the same machine and server conditions: on a loopback server the latency of a round trip drifts between runs
// by more than the component's own cost, so ratios of separate runs are not comparable.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

namespace bench {

// Times each call of each iteration (the order alternating) and reports the median of each side in
// microseconds, "component_us" and "raw_us", and their ratio, "ratio".
void RunPaired(benchmark::State& state, const std::function<void()>& component, const std::function<void()>& raw);

}  // namespace bench

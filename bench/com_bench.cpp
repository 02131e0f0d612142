// Calls per second through a class's C++ interface and by member name.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "ZeqoTestLib/Echo.h"
#include "com/Dictionary.h"
#include "com/Registry.h"

using namespace com;

namespace {

// The static is initialised on the first call only: it sets ZEQO_REGISTRY to a file under a
// per-process temporary directory before registering the library and creating the object.
ObjectPtr Echo() {
  static ObjectPtr o = [] {
    auto dir = std::filesystem::temp_directory_path() / ("zeqo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("ZEQO_REGISTRY", (dir / "registry.json").c_str(), 1);
    RegisterLibrary(ZEQO_TEST_LIB);
    return CreateObject("ZeqoTest.Echo");
  }();
  return o;
}

void BM_CallThroughInterface(benchmark::State& state) {
  // Cast once, outside the loop, so each iteration times only the interface call.
  auto echo = std::dynamic_pointer_cast<ZeqoTestLib::IEcho>(Echo());
  int32_t a = 1;
  for (auto _ : state) benchmark::DoNotOptimize(echo->AddLong(a, 2));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallThroughInterface);

void BM_CallByName(benchmark::State& state) {
  ObjectPtr echo = Echo();
  // Built once; each iteration still resolves the member by name.
  std::vector<Variant> args{Variant(1), Variant(2)};
  for (auto _ : state) benchmark::DoNotOptimize(echo->Invoke("AddLong", DispKind::Method, args));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByName);

void BM_CallByNameWithTextConversion(benchmark::State& state) {
  ObjectPtr echo = Echo();
  // A text and a floating-point value in place of two integers, to time the call when its
  // arguments must be converted.
  std::vector<Variant> args{Variant("1"), Variant(2.0)};
  for (auto _ : state) benchmark::DoNotOptimize(echo->Invoke("AddLong", DispKind::Method, args));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByNameWithTextConversion);

void BM_CreateByIdentifier(benchmark::State& state) {
  // Called for its one-time registration, so the loop times creation alone.
  Echo();
  for (auto _ : state) benchmark::DoNotOptimize(CreateObject("ZeqoTest.Echo"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateByIdentifier);

void BM_DictionaryRecord(benchmark::State& state) {
  for (auto _ : state) {
    Dictionary d;
    // Sixty keys, COLUMN0 to COLUMN59; the lookup asks for the last one added.
    for (int i = 0; i < 60; ++i) d.Add("COLUMN" + std::to_string(i), i);
    benchmark::DoNotOptimize(d.Item("COLUMN59"));
  }
}
BENCHMARK(BM_DictionaryRecord);

}  // namespace

BENCHMARK_MAIN();

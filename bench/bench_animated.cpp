// The derived-node cache of `qel/animated` from script: each iteration makes
// 10,000 `interpolate` calls on one value with an equal configuration, so
// every call after the first finds the node already made (a hash of the
// decoded operation and a field compare) and queues nothing.
// "ns_per_call" divides an iteration's time by the 10,000 calls.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"

namespace {

constexpr int kCalls = 10'000;

void BM_EqualInterpolateCalls(benchmark::State& state) {
  auto host = bench_support::make_script_host(
      "import { AnimatedValue } from 'qel';"
      "const v = new AnimatedValue(0); const kept = [];"
      "globalThis.step = () => {"
      "  let same = 0;"
      "  for (let i = 0; i < " + std::to_string(kCalls) + "; i++) {"
      "    const n = v.interpolate({ inputRange: [0, 0.5, 1], outputRange: [0, 40, 100], extrapolate: 'clamp' });"
      "    if (kept.length === 0) kept.push(n); else if (n === kept[0]) same++;"
      "  }"
      "  if (same < " + std::to_string(kCalls - 1) + ") throw new Error('a call made a new node');"
      "  return same;"
      "};");
  bench_support::run_global_step(state, *host, [&] { host->shared->pending_ops.take(); });
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(kCalls) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EqualInterpolateCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

// A script context's set-up as the engine thread does it at every start:
// the runtime and context created, the script classes and globals
// installed, and, with the argument 1, the hardening prelude run (the
// runner's setting), which freezes the shared built-in prototypes and
// turns their methods into accessor pairs. The difference between the two
// rows is the prelude's share of the start. Each iteration also tears the
// host down.
#include <benchmark/benchmark.h>

#include "script_host.h"

namespace {

void BM_ContextSetUp(benchmark::State& state) {
  const auto hardened = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    auto host = bench_support::make_context_host({}, hardened);
    benchmark::DoNotOptimize(host.get());
  }
}
BENCHMARK(BM_ContextSetUp)->ArgName("prelude")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

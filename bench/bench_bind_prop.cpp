// bindProp's effect: 10,000 views each bind "elevation" to one signal, and
// every iteration writes the signal once, so every binding's effect runs:
// one getter call and one strict-equality test, then (when the answer moved)
// the prop's decode and its queued command. "changed" answers a new number
// each write; "unchanged" answers the same number whatever the signal holds,
// so only the getter and the test run. "ns_per_effect_run" divides the time
// of a write by the 10,000 effect runs it starts; the queued commands are
// taken after every write, as the engine's turn would.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_js/host/host.h"
#include "script_host.h"

namespace {

constexpr int64_t kBindings = 10000;

std::string bind_module(const char* getter) {
  return std::string("import { signal } from 'qel';\n"
                     "import { element, bindProp } from 'qel:rt';\n"
                     "const s = signal(0);\n"
                     "globalThis.views = [];\n"
                     "for (let i = 0; i < ") +
         std::to_string(kBindings) +
         ";"
         " i++) { const v = element('view'); views.push(v); bindProp(v, 'elevation', " +
         getter +
         "); }\n"
         "globalThis.step = () => s.set(s() + 1);\n";
}

void run_bind_prop(benchmark::State& state, const char* getter) {
  auto host = bench_support::make_script_host(bind_module(getter));
  host->shared->pending_ops.take();
  bench_support::run_global_step(state, *host, [&] { host->shared->pending_ops.take(); });
  state.counters["ns_per_effect_run"] =
      benchmark::Counter(static_cast<double>(kBindings) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BindPropChanged(benchmark::State& state) { run_bind_prop(state, "() => s()"); }
void BM_BindPropUnchanged(benchmark::State& state) { run_bind_prop(state, "() => (s(), 1)"); }

BENCHMARK(BM_BindPropChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindPropUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

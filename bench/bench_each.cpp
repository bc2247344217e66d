// `each` of `qel:rt` over 10,000 keyed rows, driven from script: each
// iteration writes the list signal with one of two prepared arrays, in
// turn, and reads the Each (which runs the reconciliation): a swap of two
// rows, a reverse of all of them, and a row inserted into the middle (and
// removed again on the next write). "ns_per_row" is the time of one write
// and reconciliation divided by the 10,000 rows.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"

namespace {

constexpr int kRows = 10'000;

// A host whose module prepares arrays `a` and `b` (the body makes `b` from
// `a`) and defines `globalThis.step`.
std::unique_ptr<qel_js::host::JsHost> make_host(const std::string& make_b) {
  const std::string source =
      "import { signal } from 'qel'; import { each } from 'qel:rt';"
      "const a = Array.from({ length: " + std::to_string(kRows) + " }, (_, i) => ({ id: i }));"
      "const b = a.slice();" + make_b +
      "const list = signal(a); const e = each(() => list(), (item) => item, (item) => item.id); e();"
      "let flip = false;"
      "globalThis.step = () => { flip = !flip; list.set(flip ? b : a); return e().length; };";
  return bench_support::make_script_host(source);
}

void run_steps(benchmark::State& state, qel_js::host::JsHost& host) {
  bench_support::run_global_step(state, host, [] {});
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EachSwap(benchmark::State& state) {
  auto host = make_host("[b[1], b[9998]] = [b[9998], b[1]];");
  run_steps(state, *host);
}
BENCHMARK(BM_EachSwap)->Unit(benchmark::kMicrosecond);

void BM_EachReverse(benchmark::State& state) {
  auto host = make_host("b.reverse();");
  run_steps(state, *host);
}
BENCHMARK(BM_EachReverse)->Unit(benchmark::kMicrosecond);

void BM_EachMiddleInsert(benchmark::State& state) {
  auto host = make_host("b.splice(5000, 0, { id: -1 });");
  run_steps(state, *host);
}
BENCHMARK(BM_EachMiddleInsert)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

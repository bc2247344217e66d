// The fetch classes from script: `get` of one name and `forEach` over a
// Headers object of 100 entries (the list is scanned for every `get`, and
// the sorted view is rebuilt for every `forEach` step). Each iteration is
// one entry into script running `items` operations; native allocations
// (operator new) are counted per operation.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"
#include "testing/allocation_counter.h"

namespace {

// Defines `globalThis.run(n)` from `source`, then calls it with `items`
// each iteration.
void run_script(benchmark::State& state, const std::string& source, int items) {
  auto host = bench_support::make_context_host();
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto defined = qel_js::host::evaluate(ctx, source, "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (!defined || defined->is_exception()) qel_util::invariant_stop("the bench script did not load");
  });
  const std::string call = "run(" + std::to_string(items) + ")";
  bool failed = false;
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto ran = qel_js::host::evaluate(ctx, call, "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (!ran || ran->is_exception()) failed = true;
    });
    allocations += qel_testing::thread_allocations() - before;
    if (failed) break;
  }
  if (failed) state.SkipWithError("run threw");
  state.counters["allocs_per_op"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * items);
  state.SetItemsProcessed(state.iterations() * items);
}

constexpr const char* kHundredHeaders = R"(
    const headers = new Headers(Array.from({length: 100}, (_, i) => ["x-header-" + (i * 37 % 100), "value " + i]));)";

void BM_HeadersGet(benchmark::State& state) {
  run_script(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += headers.get("x-header-50").length; return s; };)",
             1000);
}
BENCHMARK(BM_HeadersGet);

void BM_HeadersForEach(benchmark::State& state) {
  run_script(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) headers.forEach((v) => { s += v.length; }); return s; };)",
             10);
}
BENCHMARK(BM_HeadersForEach);

}  // namespace

BENCHMARK_MAIN();

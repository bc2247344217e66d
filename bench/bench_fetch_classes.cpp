// The fetch classes from script: `get` of one name and `forEach` over a
// Headers object of 100 entries (the list is scanned for every `get`, and
// the sorted view is rebuilt for every `forEach` step). Each iteration is
// one entry into script running `items` operations; native allocations
// (operator new) are counted per operation.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"

namespace {

using bench_support::run_script_items;

constexpr const char* kHundredHeaders = R"(
    const headers = new Headers(Array.from({length: 100}, (_, i) => ["x-header-" + (i * 37 % 100), "value " + i]));)";

void BM_HeadersGet(benchmark::State& state) {
  run_script_items(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += headers.get("x-header-50").length; return s; };)",
             1000);
}
BENCHMARK(BM_HeadersGet);

void BM_HeadersForEach(benchmark::State& state) {
  run_script_items(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) headers.forEach((v) => { s += v.length; }); return s; };)",
             10);
}
BENCHMARK(BM_HeadersForEach);

}  // namespace

BENCHMARK_MAIN();

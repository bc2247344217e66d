// The cost of one entry into script: the fatal-message check, the deadline,
// the context borrow and runtime lock, the body, and the job pump.
#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "script_host.h"

namespace {

void BM_EmptyEntry(benchmark::State& state) {
  auto host = bench_support::make_context_host();
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [](JSContext* ctx) { benchmark::DoNotOptimize(ctx); });
  }
}
BENCHMARK(BM_EmptyEntry);

// An entry that calls a script function, as event dispatch does.
void BM_EntryCallingAFunction(benchmark::State& state) {
  auto host = bench_support::make_context_host();
  JSValue fn = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto v = qel_js::host::evaluate(ctx, "(function (x) { return x + 1; })", "bench.js", 0);
    fn = v->release();
  });
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      JSValue arg = JS_NewInt32(ctx, 1);
      JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg);
      benchmark::DoNotOptimize(r);
      JS_FreeValue(ctx, r);
    });
  }
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, fn); });
}
BENCHMARK(BM_EntryCallingAFunction);

// An entry whose body queues one promise reaction that the pump runs.
void BM_EntryWithOneJob(benchmark::State& state) {
  auto host = bench_support::make_context_host();
  JSValue fn = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto v = qel_js::host::evaluate(ctx, "(function () { Promise.resolve().then(() => 1); })", "bench.js", 0);
    fn = v->release();
  });
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr)); });
  }
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, fn); });
}
BENCHMARK(BM_EntryWithOneJob);

}  // namespace

BENCHMARK_MAIN();

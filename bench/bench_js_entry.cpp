// The cost of one entry into script: the fatal-message check, the deadline,
// the context borrow and runtime lock, the body, and the job pump.
#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"

namespace {

namespace reactive = qel_core::element::reactive;

// The engine thread's reactive runtime, which the context set-up needs; it
// outlives every host.
reactive::ReactiveRuntime& engine_runtime() {
  static reactive::ReactiveRuntime runtime;
  reactive::set_current_runtime(&runtime);
  return runtime;
}

std::unique_ptr<qel_js::host::JsHost> make_host() {
  engine_runtime();
  auto host = std::move(*qel_js::host::create({}));
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = host->shared;
    auto ready = qel_js::engine_context::set_up(ctx, options);
    if (!ready) qel_util::invariant_stop("the bench context could not be set up");
  });
  return host;
}

void BM_EmptyEntry(benchmark::State& state) {
  auto host = make_host();
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [](JSContext* ctx) { benchmark::DoNotOptimize(ctx); });
  }
}
BENCHMARK(BM_EmptyEntry);

// An entry that calls a script function, as event dispatch does.
void BM_EntryCallingAFunction(benchmark::State& state) {
  auto host = make_host();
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
  auto host = make_host();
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

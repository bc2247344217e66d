// The web event classes: the installation of the web globals in a fresh
// context (the first read of one of them builds all 38 classes and installs
// the 33 names), a dispatch to 1, 10 and 100 listeners, and
// `AbortSignal.any` over 1,000 signals.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"

namespace {

void BM_InstallWebGlobals(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto host = bench_support::make_script_host("");
    state.ResumeTiming();
    qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
      JSValue r = JS_Eval(ctx, "typeof EventTarget", 18, "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (JS_IsException(r)) qel_util::invariant_stop("the first read threw");
      JS_FreeValue(ctx, r);
    });
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstallWebGlobals)->Unit(benchmark::kMicrosecond);

void BM_Dispatch(benchmark::State& state) {
  const std::string listeners = std::to_string(state.range(0));
  auto host = bench_support::make_script_host(
      "const t = new EventTarget(); let n = 0;"
      "for (let i = 0; i < " + listeners + "; i++) t.addEventListener('x', () => { n++; });"
      "const e = new Event('x');"
      "globalThis.step = () => t.dispatchEvent(e);");
  bench_support::run_global_step(state, *host, [] {});
}
BENCHMARK(BM_Dispatch)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kNanosecond);

void BM_AbortSignalAny(benchmark::State& state) {
  auto host = bench_support::make_script_host(
      "const signals = Array.from({ length: 1000 }, () => new AbortController().signal);"
      "globalThis.step = () => AbortSignal.any(signals);");
  bench_support::run_global_step(state, *host, [] {});
}
BENCHMARK(BM_AbortSignalAny)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

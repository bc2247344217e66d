// The reactive runtime driven from script: the core runtime's four shapes
// (fan-out, chain, diamond, churn) built and written through module `qel`'s
// `signal`, `computed` and `effect`, one write (or one churn round) per
// iteration inside one script entry. "allocs_per_flush" counts the native
// heap allocations (operator new) per write after a warm-up of three writes;
// the script engine's own allocations are not among them.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/loader.h"
#include "script_host.h"
#include "testing/allocation_counter.h"

namespace {

namespace reactive = qel_core::reactive;

// The module must put what the benchmark calls on globalThis, since a module's own top-level names
// are not properties of the global object that the benchmarks look in.
std::unique_ptr<qel_js::host::JsHost> make_host(const std::string& module_source) {
  return bench_support::make_script_host(module_source);
}

// Times the global `step` of a host whose module has already built its graph. `nodes` only scales
// the ns_per_node figure; it does not change the work done.
void run_steps(benchmark::State& state, qel_js::host::JsHost& host, int64_t nodes) {
  JSValue step = JS_UNDEFINED;
  qel_js::host::enter_js(host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    // JS_GetPropertyStr gives an owned reference, so the function outlives this entry and stays
    // valid until the JS_FreeValue after the loop.
    step = JS_GetPropertyStr(ctx, global, "step");
    JS_FreeValue(ctx, global);
  });
  long allocations = 0;
  qel_js::host::enter_js(host, [&](JSContext* ctx) {
    auto call = [&] {
      JSValue r = JS_Call(ctx, step, JS_UNDEFINED, 0, nullptr);
      // Without this stop, a step that throws early would be timed as a very fast one.
      if (JS_IsException(r)) qel_util::invariant_stop("a bench step threw");
      JS_FreeValue(ctx, r);
    };
    for (int i = 0; i < 3; ++i) call();
    const long before = qel_testing::thread_allocations();
    // The timer starts with the first pass of this loop, so building the graph and the warm-up
    // calls stay out of the time.
    for (auto _ : state) call();
    allocations = qel_testing::thread_allocations() - before;
    JS_FreeValue(ctx, step);
  });
  state.counters["allocs_per_flush"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  // kIsRate divides the count by the time and kInvert turns that over, giving seconds per node:
  // 1,000 nodes over 2,000 iterations in 0.1 s is 0.1 / 2,000,000, or 50 ns.
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScriptFanOut(benchmark::State& state) {
  const int64_t n = state.range(0);
  // `++v` writes 1, 2, 3 and so on, so no write repeats the value before it.
  auto host = make_host("import { signal, effect } from 'qel';"
                        "const s = signal(0); let v = 0;"
                        "for (let i = 0; i < " + std::to_string(n) + "; i++) effect(() => { s(); });"
                        "globalThis.step = () => s.set(++v);");
  run_steps(state, *host, n);
}
BENCHMARK(BM_ScriptFanOut)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ScriptChain(benchmark::State& state) {
  const int64_t n = state.range(0);
  // `prev` is a fresh constant in each pass. A closure over `last` itself would read the final
  // computed, which would then depend on itself. With n = 1000, a write of 1 makes the end of the
  // chain 1001.
  auto host = make_host("import { signal, computed, effect } from 'qel';"
                        "const s = signal(0); let v = 0; let last = s; globalThis.keep = [];"
                        "for (let i = 0; i < " + std::to_string(n) + "; i++) {"
                        "  const prev = last; last = computed(() => prev() + 1); keep.push(last); }"
                        "effect(() => { last(); });"
                        "globalThis.step = () => s.set(++v);");
  run_steps(state, *host, n);
}
BENCHMARK(BM_ScriptChain)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ScriptDiamond(benchmark::State& state) {
  const int64_t n = state.range(0);
  // Every write changes all n middle values and so the sum: with n = 1000, a write of 1 gives 1000
  // * 2 = 2000. The n passed on counts the middle computeds, not the sum or the effect.
  auto host = make_host("import { signal, computed, effect } from 'qel';"
                        "const s = signal(0); let v = 0; globalThis.keep = [];"
                        "for (let i = 0; i < " + std::to_string(n) + "; i++) keep.push(computed(() => s() + 1));"
                        "const sum = computed(() => { let t = 0; for (const m of keep) t += m(); return t; });"
                        "effect(() => { sum(); });"
                        "globalThis.step = () => s.set(++v);");
  run_steps(state, *host, n);
}
BENCHMARK(BM_ScriptDiamond)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Each round makes n effects under a fresh owner and disposes the owner.
void BM_ScriptChurn(benchmark::State& state) {
  const int64_t n = state.range(0);
  // The signal belongs to the module and outlives the rounds; only the effects come and go.
  auto host = make_host("import { signal, effect } from 'qel';"
                        "const s = signal(0);"
                        "globalThis.make = () => { for (let i = 0; i < " + std::to_string(n) + "; i++)"
                        "  effect(() => { s(); }); };");
  JSValue make = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    make = JS_GetPropertyStr(ctx, global, "make");
    JS_FreeValue(ctx, global);
  });
  reactive::ReactiveRuntime& rt = bench_support::engine_runtime();
  long allocations = 0;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto round = [&] {
      const uint32_t owner = reactive::create_owner();
      // The owner is current while `make` runs, so that the new effects belong to it, and it is
      // popped before it is disposed, so that a disposed owner is never left current.
      const reactive::OwnerGuard guard = reactive::push_owner(owner);
      JS_FreeValue(ctx, JS_Call(ctx, make, JS_UNDEFINED, 0, nullptr));
      reactive::pop_owner(guard);
      reactive::dispose_node(owner);
    };
    // One round outside the count and the time, so that first-use allocations are not charged to
    // the measured rounds.
    round();
    const long before = qel_testing::thread_allocations();
    for (auto _ : state) round();
    allocations = qel_testing::thread_allocations() - before;
    JS_FreeValue(ctx, make);
  });
  // Divided by rounds and by effects: 3,000,000 allocations over 10 rounds of 100,000 effects is
  // 3.
  state.counters["allocs_per_effect"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / static_cast<double>(n);
  benchmark::DoNotOptimize(rt.nodes.size());
  // The time per node covers both making an effect and its share of the disposal, as both are
  // inside the timed round.
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptChurn)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

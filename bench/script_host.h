// A script host for the benchmarks that drive module code: the engine
// thread's reactive runtime installed, the context set up with the module
// loader, and `module_source` evaluated as a module (it usually defines
// `globalThis.step`).
#pragma once

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/loader.h"
#include "qel_util/panic.h"
#include "testing/allocation_counter.h"

namespace bench_support {

inline qel_core::reactive::ReactiveRuntime& engine_runtime() {
  static qel_core::reactive::ReactiveRuntime runtime;
  qel_core::reactive::set_current_runtime(&runtime);
  return runtime;
}

// A host whose context is set up as the engine thread sets it up, without
// the module loader; `no_code_from_strings` 1 refuses the Function
// constructor as the runner does.
inline std::unique_ptr<qel_js::host::JsHost> make_context_host(const qel_js::host::HostOptions& host_options = {},
                                                               uint8_t no_code_from_strings = 0) {
  engine_runtime();
  auto host = std::move(*qel_js::host::create(host_options));
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = host->shared;
    options.no_code_from_strings = no_code_from_strings;
    if (!qel_js::engine_context::set_up(ctx, options)) qel_util::invariant_stop("the bench context could not be set up");
  });
  return host;
}

inline std::unique_ptr<qel_js::host::JsHost> make_script_host(const std::string& module_source) {
  auto host = make_context_host();
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) { qel_js::modules::loader::install(JS_GetRuntime(ctx)); });
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue r = JS_Eval(ctx, module_source.c_str(), module_source.size(), "bench.js", JS_EVAL_TYPE_MODULE);
    if (JS_IsException(r)) qel_util::invariant_stop("the bench module threw");
    JS_FreeValue(ctx, r);
  });
  return host;
}

// Calls the module's `globalThis.step` four times, then once per
// iteration, inside one script entry; `after_step` runs after every call.
template <class AfterStep>
void run_global_step(benchmark::State& state, qel_js::host::JsHost& host, AfterStep after_step) {
  qel_js::host::enter_js(host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue step = JS_GetPropertyStr(ctx, global, "step");
    JS_FreeValue(ctx, global);
    auto call = [&] {
      JSValue r = JS_Call(ctx, step, JS_UNDEFINED, 0, nullptr);
      if (JS_IsException(r)) qel_util::invariant_stop("a bench step threw");
      JS_FreeValue(ctx, r);
      after_step();
    };
    for (int i = 0; i < 4; ++i) call();
    for (auto _ : state) call();
    JS_FreeValue(ctx, step);
  });
}

// Defines `globalThis.run(n)` from the script `source` (in a context host),
// then calls `run(items)` in one entry per iteration; counts the native
// allocations per operation and the items processed.
inline void run_script_items(benchmark::State& state, const std::string& source, int items) {
  auto host = make_context_host();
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

}  // namespace bench_support

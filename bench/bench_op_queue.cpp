// The node command queue: what it costs the script to build and update an
// element tree, measured from the script call to the queued commands.
//
// "allocs per command" counts C++ heap allocations (the JS heap is not
// counted) divided by the commands queued in one round, after the list of
// the previous round has been taken as the engine's op batch does.
#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "testing/allocation_counter.h"

namespace {

namespace reactive = qel_core::reactive;
namespace op = qel_core::messages;
using qel_js::handles::Value;

reactive::ReactiveRuntime& engine_runtime() {
  static reactive::ReactiveRuntime runtime;
  reactive::set_current_runtime(&runtime);
  return runtime;
}

std::unique_ptr<qel_js::host::JsHost> make_host() {
  engine_runtime();
  qel_js::dom::install_class_hooks();
  auto host = std::move(*qel_js::host::create({}));
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = host->shared;
    auto ready = qel_js::engine_context::set_up(ctx, options);
    if (!ready) qel_util::invariant_stop("the bench context could not be set up");
    Value global = qel_js::handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "root", qel_js::dom::root_node(ctx));
    JS_SetPropertyStr(ctx, global.get(), "prop", JS_NewCFunction(ctx, qel_js::dom::js_prop, "prop", 4));
    JS_SetPropertyStr(ctx, global.get(), "element", JS_NewCFunction(ctx, qel_js::dom::js_element, "element", 1));
    JS_SetPropertyStr(ctx, global.get(), "insert", JS_NewCFunction(ctx, qel_js::dom::js_insert, "insert", 3));
    JS_SetPropertyStr(ctx, global.get(), "handler", JS_NewCFunction(ctx, qel_js::dom::js_handler, "handler", 3));
  });
  return host;
}

void report(benchmark::State& state, size_t commands, long allocations) {
  state.counters["ns_per_command"] = benchmark::Counter(
      static_cast<double>(commands) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_command"] = static_cast<double>(allocations) / static_cast<double>(commands);
}

// push_op alone: 10,000 CreateElement commands into an empty list.
void BM_PushOp(benchmark::State& state) {
  auto host = make_host();
  constexpr size_t kCommands = 10'000;
  long allocations = 0;
  for (auto _ : state) {
    host->shared->pending_ops.take();
    qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
      const long before = qel_testing::thread_allocations();
      for (uint32_t i = 0; i < kCommands; ++i) {
        auto r = qel_js::dom::push_op(ctx, op::OpRecord{op::CreateElement{2 + 2 * i, 0}});
        benchmark::DoNotOptimize(r);
      }
      allocations = qel_testing::thread_allocations() - before;
    });
  }
  report(state, kCommands, allocations);
}
BENCHMARK(BM_PushOp);

constexpr const char* kBuild = R"((function () {
  const f = () => 1;
  for (let i = 0; i < 10000; i++) {
    const v = element("view");
    handler(v, "onPress", f);
    handler(v, "onLongPress", f);
    handler(v, "onFocus", f);
    insert(root, v);
  }
}))";

// The value of a benchmark script; a script that does not compile or throws
// stops the benchmark program, since its figures would mean nothing.
JSValue evaluate_or_stop(JSContext* ctx, const char* source) {
  auto value = qel_js::host::evaluate(ctx, source, "bench.js", 0);
  if (!value || value->is_exception()) qel_util::invariant_stop("a benchmark script failed");
  return value->release();
}

// Runs a script function that builds a tree under a fresh `root` each round
// and reports the commands it queued (which must number `expected`).
void run_build_script(benchmark::State& state, const char* source, size_t expected) {
  auto host = make_host();
  JSValue fn = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    fn = evaluate_or_stop(ctx, source);
  });
  size_t commands = 0;
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh tree each round: the old nodes go with the old context state's
    // table entries once unreferenced.
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto r = qel_js::host::evaluate(ctx, "root = element('view')", "bench.js", 0);
      benchmark::DoNotOptimize(r);
      JS_RunGC(JS_GetRuntime(ctx));
    });
    host->shared->pending_ops.take();
    state.ResumeTiming();
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      const long before = qel_testing::thread_allocations();
      JS_FreeValue(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr));
      allocations = qel_testing::thread_allocations() - before;
    });
    commands = host->shared->pending_ops.borrow()->size();
  }
  if (commands != expected) state.SkipWithError("unexpected command count");
  report(state, commands, allocations);
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, fn); });
}

// A script that creates 10,000 elements with three props each and inserts
// them: 50,000 commands (CreateElement, three SetEventListening, InsertChild).
void BM_ScriptBuildsElements(benchmark::State& state) { run_build_script(state, kBuild, 50'000); }
BENCHMARK(BM_ScriptBuildsElements)->Unit(benchmark::kMillisecond);

// The same tree built through `prop` (dom::set_prop) with three kinds of
// prop: a style object, a native prop and an event handler; 50,000 commands
// (CreateElement, SetStyle, SetNativeProp, SetEventListening, InsertChild).
constexpr const char* kBuildWithProps = R"((function () {
  const f = () => 1;
  const style = {width: 10, opacity: 0.5};
  for (let i = 0; i < 10000; i++) {
    const v = element("input");
    prop(v, "style", style);
    prop(v, "keyboardType", "numeric");
    prop(v, "onPress", f);
    insert(root, v);
  }
}))";

void BM_ScriptBuildsElementsWithProps(benchmark::State& state) { run_build_script(state, kBuildWithProps, 50'000); }
BENCHMARK(BM_ScriptBuildsElementsWithProps)->Unit(benchmark::kMillisecond);

// The loop of the 10,000-element page (bench/apps/ten_thousand): each view
// given a fresh style object literal of four keys (one of eight colours)
// and inserted; 30,000 commands (CreateElement, SetStyle, InsertChild).
constexpr const char* kBuildStyledViews = R"((function () {
  const colours = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899"];
  for (let i = 0; i < 10000; i++) {
    const cell = element("view");
    prop(cell, "style", { width: 8, height: 8, margin: 1, backgroundColor: colours[i % colours.length] });
    insert(root, cell);
  }
}))";

void BM_ScriptBuildsStyledViews(benchmark::State& state) { run_build_script(state, kBuildStyledViews, 30'000); }
BENCHMARK(BM_ScriptBuildsStyledViews)->Unit(benchmark::kMillisecond);

// Runs `setup` once, then the script function `update_source` each round
// with an alternating boolean; each round must queue 10,000 commands.
void run_update_script(benchmark::State& state, const char* setup, const char* update_source) {
  auto host = make_host();
  JSValue update = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    update = evaluate_or_stop(ctx, update_source);
    auto r = qel_js::host::evaluate(ctx, setup, "bench.js", 0);
    benchmark::DoNotOptimize(r);
  });
  size_t commands = 0;
  long allocations = 0;
  bool on = false;
  for (auto _ : state) {
    state.PauseTiming();
    host->shared->pending_ops.take();
    state.ResumeTiming();
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      const long before = qel_testing::thread_allocations();
      JSValue arg = JS_NewBool(ctx, on);
      JS_FreeValue(ctx, JS_Call(ctx, update, JS_UNDEFINED, 1, &arg));
      allocations = qel_testing::thread_allocations() - before;
    });
    on = !on;
    commands = host->shared->pending_ops.borrow()->size();
  }
  if (commands != 10'000) state.SkipWithError("unexpected command count");
  report(state, commands, allocations);
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, update); });
}

// One prop updated on each of 10,000 existing elements: the onPress handler
// is cleared and set again in turn, one SetEventListening per element.
void BM_ScriptUpdatesOneProp(benchmark::State& state) {
  run_update_script(state, R"(
      globalThis.__nodes = [];
      for (let i = 0; i < 10000; i++) __nodes.push(element("view"));
      for (const v of __nodes) handler(v, "onPress", () => 1);
    )", R"((function (on) {
      const f = on ? () => 2 : null;
      for (const v of globalThis.__nodes) handler(v, "onPress", f);
    }))");
}
BENCHMARK(BM_ScriptUpdatesOneProp)->Unit(benchmark::kMillisecond);

// One prop set through `prop` (dom::set_prop) on each of 10,000 existing
// elements, the value alternating between two: 10,000 commands. `style`
// decodes a style object into a SetStyle with its boxed style record;
// `keyboardType` decodes a keyword into a SetNativeProp.
void script_sets_prop(benchmark::State& state, const char* update_source) {
  run_update_script(state, R"(
      globalThis.__nodes = [];
      for (let i = 0; i < 10000; i++) { const v = element("input"); insert(root, v); __nodes.push(v); }
    )", update_source);
}

void BM_ScriptSetsStyleProp(benchmark::State& state) {
  script_sets_prop(state, R"((function (on) {
    const style = on ? {opacity: 0.5} : {opacity: 1};
    for (const v of globalThis.__nodes) prop(v, "style", style);
  }))");
}
BENCHMARK(BM_ScriptSetsStyleProp)->Unit(benchmark::kMillisecond);

void BM_ScriptSetsNativeProp(benchmark::State& state) {
  script_sets_prop(state, R"((function (on) {
    const type = on ? "numeric" : "url";
    for (const v of globalThis.__nodes) prop(v, "keyboardType", type);
  }))");
}
BENCHMARK(BM_ScriptSetsNativeProp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

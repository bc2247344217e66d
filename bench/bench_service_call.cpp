// The cost of calling a service member from script, per call: a `Plain`
// member (the native answers at once) and a `Command` member (the native
// checks its argument and hands back deferred work, queued as a core call
// that the core would apply at its next turn). Each iteration is one entry
// whose script loop makes 100,000 calls; the counters give the time and the
// heap allocations of one call.
#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/services/library.h"
#include "testing/allocation_counter.h"

namespace {

namespace reactive = qel_core::reactive;
namespace lib = qel_js::services::library;
using qel_js::value_host::ScriptValueHost;

constexpr int kCalls = 100'000;

reactive::ReactiveRuntime& engine_runtime() {
  static reactive::ReactiveRuntime runtime;
  reactive::set_current_runtime(&runtime);
  return runtime;
}

// Deferred work that is done at once (the core never runs it here).
class Done final : public qel_js::native_functions::NativeFuture {
 public:
  qel_core::executor::Poll poll(const qel_core::executor::Waker&) override { return qel_core::executor::Poll::Ready; }
  qel_js::components::CallOutcome take_outcome() override {
    return qel_js::components::ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
  }
};

const lib::ServiceClass& bench_object() {
  static const lib::ServiceClass object = [] {
    lib::ServiceClass o;
    o.name = "Bench";
    o.functions = {
        lib::plain("plain", {{"value"}},
                   [](ScriptValueHost& host) -> qel_js::native_functions::SyncResult {
                     return host.make_bool(host.as_number(host.argument(0).get()).has_value());
                   }),
        lib::deferred("command", lib::CallStyle::Command, {{"value"}},
                      [](ScriptValueHost& host) -> qel_js::native_functions::AsyncResult {
                        if (!host.as_number(host.argument(0).get()))
                          return std::unexpected(qel_js::binding_error::BindingError{
                              qel_js::binding_error::ErrorClass::TypeError, "Bench.command: `value`: a number", {}});
                        return std::make_unique<Done>();
                      }),
    };
    return o;
  }();
  return object;
}

struct BenchHost {
  std::unique_ptr<qel_js::host::JsHost> host;
  JSValue loop = JS_UNDEFINED;
};

BenchHost make_host(const char* member) {
  engine_runtime();
  BenchHost out{std::move(*qel_js::host::create({}))};
  qel_js::host::enter_lock_only(*out.host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = out.host->shared;
    if (!qel_js::engine_context::set_up(ctx, options)) qel_util::invariant_stop("the bench context could not be set up");
  });
  qel_js::host::enter_js(*out.host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue object = JS_NewObject(ctx);
    qel_js::native_functions::install_exports(ctx, object, bench_object());
    JS_SetPropertyStr(ctx, global, "bench", object);
    JS_FreeValue(ctx, global);
    const std::string source =
        std::string("(function () { for (let i = 0; i < 100000; ++i) bench.") + member + "(i); })";
    out.loop = qel_js::host::evaluate(ctx, source, "bench.js", 0)->release();
  });
  return out;
}

void run_calls(benchmark::State& state, const char* member) {
  BenchHost bench = make_host(member);
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    qel_js::host::enter_js(*bench.host, [&](JSContext* ctx) {
      JSValue r = JS_Call(ctx, bench.loop, JS_UNDEFINED, 0, nullptr);
      benchmark::DoNotOptimize(r);
      JS_FreeValue(ctx, r);
    });
    allocations += qel_testing::thread_allocations() - before;
    state.PauseTiming();
    // The queued core calls leave with the turn that would apply them.
    bench.host->shared->pending_ops.borrow_mut()->clear();
    state.ResumeTiming();
  }
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / calls;
  qel_js::host::enter_js(*bench.host, [&](JSContext* ctx) { JS_FreeValue(ctx, bench.loop); });
}

void BM_PlainMember(benchmark::State& state) { run_calls(state, "plain"); }
BENCHMARK(BM_PlainMember)->Unit(benchmark::kMillisecond);

void BM_CommandMember(benchmark::State& state) { run_calls(state, "command"); }
BENCHMARK(BM_CommandMember)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

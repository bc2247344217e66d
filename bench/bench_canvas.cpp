// Canvas recording and conversion: a script records 10,000 context calls
// (path steps, style assignments with shared texts, rectangles and texts),
// then the recorded cells are converted into draw records. Counters give
// ns and operator-new allocations per call (the engine's own allocations
// are not counted). The hit test: 1,000 `isPointInPath` calls on a
// context of 5,000 recorded calls, each converting and replaying them all.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "script_host.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/canvas/convert.h"
#include "testing/allocation_counter.h"

namespace {

// Equals 2,500 rounds times 4, with the fillStyle assignment counted as a call. The script holds
// its own literal 2500, so both must change together or the size check in the convert benchmark
// stops the program.
constexpr int kCalls = 10'000;

// 2,500 rounds of four calls each.
constexpr const char* kModule = R"(
globalThis.record = (c) => {
  for (let i = 0; i < 2500; i++) {
    c.moveTo(i, 1);
    c.lineTo(i + 0.5, 2);
    c.fillStyle = "red";
    c.fillText("label", i, 3);
  }
};
)";

// 1,250 triangles of four calls each, then the hit tests.
constexpr int kHitTests = 1'000;
// Triangle i has corners (i, 0), (i + 1, 0) and (i, 1). The point (i + 0.25, 0.25) lies inside it
// because 0.25 + 0.25 is below 1; for i = 3 that is (3.25, 0.25). The 1,000 points stay within the
// 1,250 triangles, so every test must hit. The literal 1000 has to match kHitTests.
constexpr const char* kHitModule = R"(
globalThis.record = (c) => {
  for (let i = 0; i < 1250; i++) {
    c.moveTo(i, 0);
    c.lineTo(i + 1, 0);
    c.lineTo(i, 1);
    c.closePath();
  }
};
globalThis.hits = (c) => {
  let n = 0;
  for (let i = 0; i < 1000; i++) if (c.isPointInPath(i + 0.25, 0.25)) n++;
  return n;
};
)";

// Runs `record` on a fresh context; gives the context (one reference).
JSValue record_once(JSContext* ctx, JSValueConst record) {
  // A plain object takes the place of the canvas the context belongs to.
  JSValue canvas = JS_NewObject(ctx);
  JSValue c = qel_js::canvas::new_context(ctx, canvas);
  JS_FreeValue(ctx, canvas);
  // The context is lent to the script as its argument; the reference held here is the one returned
  // to the caller.
  JSValue r = JS_Call(ctx, record, JS_UNDEFINED, 1, &c);
  if (JS_IsException(r)) qel_util::invariant_stop("the canvas bench threw");
  JS_FreeValue(ctx, r);
  return c;
}

void BM_CanvasRecord(benchmark::State& state) {
  auto host = bench_support::make_script_host(kModule);
  long allocations = 0;
  double calls = 0;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    // The property read gives its own reference, so the global object can be released at once
    // while `record` is used in every iteration.
    JSValue record = JS_GetPropertyStr(ctx, global, "record");
    JS_FreeValue(ctx, global);
    for (auto _ : state) {
      const long before = qel_testing::thread_allocations();
      // Making the canvas object and the context is measured along with the 10,000 calls.
      JSValue c = record_once(ctx, record);
      allocations += qel_testing::thread_allocations() - before;
      calls += kCalls;
      // Freeing a context with its recorded calls is not recording work, so it happens off the
      // clock and after the allocation count is read.
      state.PauseTiming();
      JS_FreeValue(ctx, c);
      state.ResumeTiming();
    }
    JS_FreeValue(ctx, record);
  });
  // `calls` already holds the total over all iterations, so this is a plain rate and not an
  // iteration-invariant one.
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_call"] = static_cast<double>(allocations) / calls;
}
BENCHMARK(BM_CanvasRecord)->Unit(benchmark::kMillisecond);

void BM_CanvasConvert(benchmark::State& state) {
  auto host = bench_support::make_script_host(kModule);
  qel_js::canvas::CellList cells;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue record = JS_GetPropertyStr(ctx, global, "record");
    JS_FreeValue(ctx, global);
    JSValue c = record_once(ctx, record);
    // The cells are taken before `c` is freed, because the call list is reached through it. They
    // outlive the script scope, and the timed loop converts them without entering the engine.
    cells = qel_js::canvas::call_list(ctx, c)->cells;
    JS_FreeValue(ctx, c);
    JS_FreeValue(ctx, record);
  });
  long allocations = 0;
  double calls = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    // The full cell count is passed, so the whole recording is converted anew in each iteration.
    auto list = qel_js::canvas::convert_calls(cells, cells.size());
    allocations += qel_testing::thread_allocations() - before;
    calls += kCalls;
    // Each recorded call must give exactly one draw record; otherwise the division by `calls`
    // would not be a cost per record.
    if (!list || list->ops.size() != kCalls) qel_util::invariant_stop("the canvas bench did not convert");
    benchmark::DoNotOptimize(list);
  }
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_call"] = static_cast<double>(allocations) / calls;
}
BENCHMARK(BM_CanvasConvert)->Unit(benchmark::kMillisecond);

void BM_CanvasHitTest(benchmark::State& state) {
  auto host = bench_support::make_script_host(kHitModule);
  double tests = 0;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue record = JS_GetPropertyStr(ctx, global, "record");
    JSValue hits = JS_GetPropertyStr(ctx, global, "hits");
    JS_FreeValue(ctx, global);
    // Recorded once, outside the timed loop, so the iterations measure only hit tests against the
    // same 5,000 calls.
    JSValue c = record_once(ctx, record);
    for (auto _ : state) {
      JSValue n = JS_Call(ctx, hits, JS_UNDEFINED, 1, &c);
      std::int32_t in = 0;
      // The exception test comes first, so a thrown value is never converted to a number.
      // Requiring all 1,000 hits also shows that each test really looked at the path.
      if (JS_IsException(n) || JS_ToInt32(ctx, &in, n) < 0 || in != kHitTests) {
        qel_util::invariant_stop("the canvas hit bench did not find its points");
      }
      JS_FreeValue(ctx, n);
      tests += kHitTests;
    }
    // Script values are released inside the lambda, while the context is still entered.
    JS_FreeValue(ctx, c);
    JS_FreeValue(ctx, hits);
    JS_FreeValue(ctx, record);
  });
  // Seconds per isPointInPath call: an iteration of 2 s would read as 2 ms.
  state.counters["time_per_test"] = benchmark::Counter(tests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CanvasHitTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The op-array decoder over script values: 10,000 interpolation arrays of 8
// stops each (opcode 1, numeric outputs, a Bezier easing), and one composite
// start whose description holds 1,000 nested descriptions (a sequence of 100
// parallel groups of 9 timing drives each). "ns_per_decode" and
// "ns_per_description" divide an iteration's time; the allocation counters
// count operator new (the engine's own allocations are not among them) per
// decode and per description.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qel_js/protocol/animation_op.h"
#include "qel_util/panic.h"
#include "quickjs.h"
#include "testing/allocation_counter.h"

namespace {

// Spliced into the script text, used as the loop bound and used as the divisor of both counters,
// so changing it here keeps all of them in step.
constexpr int kInterpolations = 10000;
// Must be kept equal to the count the script builds. There are 100 groups of up to 9 drives, but
// `left` stops at 899, so the last group gets 8: 99 * 9 + 8 = 899, plus 100 groups and 1 sequence.
constexpr int kDescriptions = 1000;

// Owns a bare runtime and context. The runtime is declared first because the context's initializer
// reads it, and the destructor frees them in the opposite order. Values taken from the context
// must be freed before the engine goes out of scope.
struct Engine {
  JSRuntime* runtime = JS_NewRuntime();
  JSContext* context = JS_NewContext(runtime);
  ~Engine() {
    JS_FreeContext(context);
    JS_FreeRuntime(runtime);
  }
  // The result carries a reference that the caller must free. A script that throws stops the
  // program, so callers never see an exception value.
  JSValue eval(const std::string& source) {
    JSValue v = JS_Eval(context, source.c_str(), source.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(v)) qel_util::invariant_stop("the bench script threw");
    return v;
  }
};

// The elements of one op array, borrowed from the array that holds them.
std::vector<JSValue> elements(JSContext* ctx, JSValueConst array) {
  int64_t length = 0;
  JS_GetLength(ctx, array, &length);
  std::vector<JSValue> out;
  // Each read returns a new reference, so the list stays valid after the array is freed, and its
  // holder frees the elements one by one.
  for (int64_t i = 0; i < length; ++i) out.push_back(JS_GetPropertyUint32(ctx, array, static_cast<uint32_t>(i)));
  return out;
}

void BM_InterpolationArrays(benchmark::State& state) {
  Engine engine;
  JSContext* ctx = engine.context;
  JSValue all = engine.eval(
      "Array.from({ length: " + std::to_string(kInterpolations) +
      " }, (_, i) => [1, 0, i * 2, [0, 1, 2, 3, 4, 5, 6, 7], [0, 10, 20, 30, 40, 50, 60, 70 + i], 'extend', "
      "'clamp', [0.25, 0.1, 0.25, 1]])");
  std::vector<std::vector<JSValueConst>> arrays;
  for (int i = 0; i < kInterpolations; ++i) {
    JSValue one = JS_GetPropertyUint32(ctx, all, static_cast<uint32_t>(i));
    arrays.push_back(elements(ctx, one));
    // Only the handle to the inner array is dropped; the elements just read keep their own
    // references.
    JS_FreeValue(ctx, one);
  }
  long allocations = 0;
  for (auto _ : state) {
    // Read around the decode loop only, so setup allocations stay out of the count.
    const long before = qel_testing::thread_allocations();
    for (const std::vector<JSValue>& values : arrays) {
      auto op = qel_js::protocol::decode_animation_op(ctx, values);
      if (!op) qel_util::invariant_stop("a bench decode failed");
      benchmark::DoNotOptimize(op);
    }
    allocations += qel_testing::thread_allocations() - before;
  }
  const double decodes = static_cast<double>(kInterpolations) * static_cast<double>(state.iterations());
  // An inverted rate is seconds per decode: 10 iterations in 0.05 s are 100,000 decodes, shown as
  // 500 ns.
  state.counters["ns_per_decode"] =
      benchmark::Counter(decodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_decode"] = static_cast<double>(allocations) / decodes;
  // These references must go before `engine` is destroyed at the end of the function.
  for (auto& values : arrays)
    for (JSValue v : values) JS_FreeValue(ctx, v);
  JS_FreeValue(ctx, all);
}

void BM_NestedDescriptions(benchmark::State& state) {
  Engine engine;
  JSContext* ctx = engine.context;
  // 1 sequence + 100 groups + 899 drives = 1,000 descriptions.
  JSValue array = engine.eval(
      "(() => { let left = 899; const groups = [];"
      "  for (let g = 0; g < 100; g++) { const children = [];"
      "    for (let d = 0; d < 9 && left > 0; d++, left--)"
      "      children.push({ type: 'timing', node: 2 * d, to: d, duration: 100, easing: [0.4, 0, 0.2, 1] });"
      "    groups.push({ type: 'parallel', children }); }"
      "  return [8, 2, 4, { type: 'sequence', children: groups }]; })()");
  std::vector<JSValue> values = elements(ctx, array);
  // Copies the handles without taking references; `values` stays the owner and is the one freed
  // below.
  const std::vector<JSValueConst> view(values.begin(), values.end());
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    // One call decodes the whole tree, so the time per iteration is divided by 1,000 descriptions,
    // not by one decode.
    auto op = qel_js::protocol::decode_animation_op(ctx, view);
    if (!op) qel_util::invariant_stop("the bench decode failed");
    benchmark::DoNotOptimize(op);
    allocations += qel_testing::thread_allocations() - before;
  }
  const double descriptions = static_cast<double>(kDescriptions) * static_cast<double>(state.iterations());
  state.counters["ns_per_description"] =
      benchmark::Counter(descriptions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_description"] = static_cast<double>(allocations) / descriptions;
  for (JSValue v : values) JS_FreeValue(ctx, v);
  JS_FreeValue(ctx, array);
}

BENCHMARK(BM_InterpolationArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedDescriptions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

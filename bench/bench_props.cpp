// Setting props: what `dom::set_prop` costs per native prop, from the
// script's `prop` call to the queued SetNativeProp, and the name lookup of
// the native vocabulary alone.
//
// "allocs per prop" counts C++ heap allocations (the JS heap is not counted)
// divided by the props set in one round, after the previous round's command
// list has been taken as the engine's op batch does.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/native_prop.h"
#include "testing/allocation_counter.h"

namespace {

namespace reactive = qel_core::element::reactive;

// Builds a host whose global object has the two native functions the script calls, `prop` and
// `element`. Any failure of the context set-up stops the process, since no figure could be taken
// without it.
std::unique_ptr<qel_js::host::JsHost> make_host() {
  // Static, so the pointer handed to set_current_runtime stays valid after this function returns
  // and while the host is in use. A later call uses the same runtime again.
  static reactive::ReactiveRuntime runtime;
  reactive::set_current_runtime(&runtime);
  qel_js::dom::install_class_hooks();
  auto host = std::move(*qel_js::host::create({}));
  qel_js::host::enter_lock_only(*host, [&](JSContext* ctx) {
    qel_js::engine_context::SetUpOptions options;
    options.shared = host->shared;
    if (!qel_js::engine_context::set_up(ctx, options)) qel_util::invariant_stop("the bench context could not be set up");
    qel_js::handles::Value global = qel_js::handles::global_object(ctx);
    // JS_SetPropertyStr takes over the reference to the new function, so nothing is freed here.
    // The declared length is 4 but the script passes three arguments; QuickJS fills the missing
    // one with undefined, so the callee can read four.
    JS_SetPropertyStr(ctx, global.get(), "prop", JS_NewCFunction(ctx, qel_js::dom::js_prop, "prop", 4));
    JS_SetPropertyStr(ctx, global.get(), "element", JS_NewCFunction(ctx, qel_js::dom::js_element, "element", 1));
  });
  return host;
}

// Fifty native props with typical values, each on an element of a kind that
// takes it; the function sets all of them `rounds` times.
constexpr const char* kMix = R"((function () {
  const e = (tag) => element(tag);
  const view = e("view"), scroll = e("scroll"), list = e("list"), input = e("input"), image = e("image");
  const screen = e("screen"), modal = e("modal"), web = e("webview"), video = e("video");
  const shader = e("shader"), transition = e("shadertransition");
  const av = {__av: 3};
  const props = [
    [view, "testID", "row-7"], [view, "focusable", true], [view, "accessible", true],
    [view, "accessibilityLabel", "Open the settings"], [view, "role", "button"],
    [view, "accessibilityState", {disabled: false, selected: true}], [view, "hitSlop", 8],
    [view, "class", "flex-1 p-4"], [view, "elevation", 2], [view, "windowDrag", true],
    [view, "element", "section"], [view, "copyText", "copy me"], [view, "pinch", {scale: av}],
    [view, "ripple", {color: "#33000000", radius: 24}], [view, "delayLongPress", 400],
    [view, "importantForAccessibility", "yes"], [view, "allowFontScaling", false],
    [view, "captureKeys", "text"], [view, "backdrop", {material: "sidebar"}], [view, "selectable", true],
    [scroll, "horizontal", true], [scroll, "bounces", false], [scroll, "pagingEnabled", true],
    [scroll, "contentInset", {top: 10, bottom: 20}], [scroll, "decelerationRate", "fast"],
    [scroll, "scrollEventThrottle", 16], [scroll, "keyboardShouldPersistTaps", "handled"],
    [list, "count", 1000], [list, "estimatedItemSize", 44], [list, "numColumns", 2],
    [list, "stickyHeaderIndices", [0, 10, 20]], [list, "inverted", false],
    [input, "value", "hello"], [input, "placeholder", "Search"], [input, "keyboardType", "email-address"],
    [input, "returnKeyType", "search"], [input, "autoCapitalize", "none"], [input, "maxLength", 64],
    [input, "multiline", false], [image, "src", "asset:/icon.png"], [image, "blurRadius", 4],
    [screen, "title", "Settings"], [screen, "headerLargeTitle", true], [modal, "presentation", "pageSheet"],
    [modal, "detent", "medium"], [web, "javaScriptEnabled", true], [video, "muted", true],
    [shader, "renderScale", 0.5], [shader, "uniforms", {time: av, tint: "#ff8800"}],
    [transition, "progress", 0.25],
  ];
  return function (rounds) {
    for (let r = 0; r < rounds; r++) {
      for (let i = 0; i < props.length; i++) prop(props[i][0], props[i][1], props[i][2]);
    }
    return props.length;
  };
})())";

// Each iteration makes one call into the script that sets 50 props 100 times, 5,000 in all, so the
// cost of entering the engine is spread thin. The elements and value objects are built once, when
// the script is evaluated, and are not part of the timing.
void BM_SetNativePropMix(benchmark::State& state) {
  auto host = make_host();
  constexpr int kRounds = 100;
  JSValue fn = JS_UNDEFINED;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto value = qel_js::host::evaluate(ctx, kMix, "bench.js", 0);
    if (!value || value->is_exception()) qel_util::invariant_stop("the benchmark script failed");
    // release() takes the function out of its handle, which would otherwise drop the reference at
    // the end of this block. From here on this benchmark owns it and must free it itself.
    fn = value->release();
  });
  size_t props = 0;
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Empties the queue outside the timing, so that every iteration starts with no commands
    // waiting. Without this the list would grow from one iteration to the next and the size check
    // after the loop would fail.
    host->shared->pending_ops.take();
    state.ResumeTiming();
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      const long before = qel_testing::thread_allocations();
      JSValue arg = JS_NewInt32(ctx, kRounds);
      JSValue n = JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg);
      // Overwritten each time, so the reported figure is that of the last iteration, not a sum. It
      // is read before the result is converted and covers only the making of the argument and the
      // call.
      allocations = qel_testing::thread_allocations() - before;
      int32_t per_round = 0;
      JS_ToInt32(ctx, &per_round, n);
      // The script returns the length of its table, not the number of calls made, hence the
      // multiplication: 50 * 100 = 5,000.
      props = static_cast<size_t>(per_round) * kRounds;
      JS_FreeValue(ctx, n);
    });
  }
  // The queue now holds only the last iteration's commands, as each iteration begins by taking the
  // earlier ones. The check therefore expects exactly one command per prop set, 5,000 for the
  // present table; a new entry must keep to that.
  if (host->shared->pending_ops.borrow()->size() != props) state.SkipWithError("a prop queued no command");
  // kIsRate divides the total by the elapsed seconds and kInvert turns the result over, giving
  // seconds per prop. For example, 10 iterations of 5,000 props in 0.05 s give 50,000 / 0.05 =
  // 1,000,000 per second, inverted 1 microsecond.
  state.counters["ns_per_prop"] = benchmark::Counter(static_cast<double>(props) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_prop"] = static_cast<double>(allocations) / static_cast<double>(props);
  // Gives back the reference released above. This has to happen while the host is still alive, and
  // it is destroyed when this function returns.
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { JS_FreeValue(ctx, fn); });
}
BENCHMARK(BM_SetNativePropMix)->Unit(benchmark::kMillisecond);

// One iteration looks up the whole list, and the counter divides by its size, so lists of
// different lengths can be compared. DoNotOptimize keeps the compiler from dropping lookups whose
// results go unused.
void run_lookups(benchmark::State& state, const std::vector<std::string>& names) {
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(qel_js::protocol::native_name_index(name));
  }
  state.counters["ns_per_name"] = benchmark::Counter(static_cast<double>(names.size()) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every name of the vocabulary once.
void BM_LookupVocabulary(benchmark::State& state) {
  // Copied into strings so that both lookup benchmarks pass the same type to run_lookups.
  std::vector<std::string> names;
  for (std::string_view n : qel_js::protocol::native_prop_names()) names.emplace_back(n);
  run_lookups(state, names);
}
BENCHMARK(BM_LookupVocabulary);

// 1,000 unknown names: near misses of the vocabulary (one byte changed at a
// random place, so the length and often the first word match) and event-like
// and random names of 3 to 40 bytes.
void BM_LookupUnknown(benchmark::State& state) {
  const std::vector<std::string_view> vocabulary = qel_js::protocol::native_prop_names();
  // The fixed seed gives the same names in every run as long as the vocabulary stays the same,
  // which keeps results comparable.
  std::mt19937 random(7);
  std::vector<std::string> names;
  while (names.size() < 1000) {
    std::string name;
    // The kind of name follows from how many have been kept: even counts give a near miss, a
    // remainder of 1 by 4 gives a name starting with "on", and 3 gives purely random letters. That
    // makes 500, 250 and 250 of the 1,000.
    if (names.size() % 2 == 0) {
      name = std::string(vocabulary[random() % vocabulary.size()]);
      name[random() % name.size()] = '_';
    } else {
      // The remainder runs from 0 to 37, so lengths run from 3 to 40. Even the shortest name
      // starting with "on" gets one random letter.
      const size_t length = 3 + random() % 38;
      name = names.size() % 4 == 1 ? "on" : "";
      while (name.size() < length) name += static_cast<char>('a' + random() % 26);
    }
    // A candidate can still be a known name, for instance when the replaced byte was already an
    // underscore. It is then dropped, and since the count has not moved, the next pass tries the
    // same kind again.
    if (qel_js::protocol::native_name_index(name) < 0) names.push_back(std::move(name));
  }
  run_lookups(state, names);
}
BENCHMARK(BM_LookupUnknown);

}  // namespace

BENCHMARK_MAIN();

// One touch move through the responder system: a path of 20 nested views,
// each with an `onTouchMoveCapture` and an `onTouchMove` handler that count,
// the innermost the responder (it claimed at the start). Each iteration
// dispatches one move event (40 raw handlers, the negotiation over the
// nodes above the responder, `onResponderMove`) inside one script entry;
// "per_event" is the time of one event, "handlers_per_event" how many of
// the counting handlers each event ran (41).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/input/touch.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/touch.h"
#include "script_host.h"

namespace {

namespace in = qel_core::input;

constexpr int kDepth = 20;

in::TouchEvent touch_at(in::Phase phase, double timestamp, const std::vector<uint32_t>& path) {
  in::TouchEvent event;
  event.detail.phase = phase;
  event.timestamp = timestamp;
  in::TouchPoint point;
  point.identifier = 1;
  point.words = path;
  point.target = path.front();
  point.page_x = static_cast<float>(timestamp);
  point.changed = 1;
  event.points.push_back(std::move(point));
  return event;
}

void BM_TouchMoveThroughTwentyNodes(benchmark::State& state) {
  const std::string source =
      "import { element, insert, prop } from 'qel:rt';"
      "let count = 0; const ids = []; let parent = null;"
      "for (let i = 0; i < " + std::to_string(kDepth) + "; i++) {"
      "  const v = element('view');"
      "  prop(v, 'onTouchMoveCapture', (e) => { count++; });"
      "  prop(v, 'onTouchMove', (e) => { count++; });"
      "  if (i === " + std::to_string(kDepth - 1) + ") {"
      "    prop(v, 'onStartShouldSetResponder', () => true);"
      "    prop(v, 'onResponderMove', () => { count++; });"
      "  }"
      "  if (parent) insert(parent, v);"
      "  parent = v; ids.push(v);"
      "}"
      "globalThis.nodes = ids; globalThis.count = () => count;";
  auto host = bench_support::make_script_host(source);
  // The path is target first: the innermost view, then its ancestors.
  std::vector<uint32_t> path;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue nodes = JS_GetPropertyStr(ctx, global, "nodes");
    for (int i = kDepth - 1; i >= 0; --i) {
      JSValue node = JS_GetPropertyUint32(ctx, nodes, static_cast<uint32_t>(i));
      if (auto id = qel_js::dom::node_id_of(ctx, node)) path.push_back(*id);
      JS_FreeValue(ctx, node);
    }
    JS_FreeValue(ctx, nodes);
    JS_FreeValue(ctx, global);
  });
  if (path.size() != kDepth) qel_util::invariant_stop("the bench's views have no ids");
  double t = 0;
  int32_t handled = 0;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    qel_js::touch::dispatch_touch(ctx, touch_at(in::Phase::Start, t, path));
    auto count = [&] {
      JSValue global = JS_GetGlobalObject(ctx);
      JSValue fn = JS_GetPropertyStr(ctx, global, "count");
      JSValue n = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
      int32_t value = 0;
      JS_ToInt32(ctx, &value, n);
      JS_FreeValue(ctx, n);
      JS_FreeValue(ctx, fn);
      JS_FreeValue(ctx, global);
      return value;
    };
    const int32_t before = count();
    for (auto _ : state) {
      t += 16;
      qel_js::touch::dispatch_touch(ctx, touch_at(in::Phase::Move, t, path));
    }
    handled = count() - before;
  });
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["handlers_per_event"] = static_cast<double>(handled) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TouchMoveThroughTwentyNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

// One touch move through the responder system: a path of 20 nested views,
// each with an `onTouchMoveCapture` and an `onTouchMove` handler that count,
// the innermost the responder (it claimed at the start). Each iteration
// dispatches one move event (40 raw handlers, the negotiation over the
// nodes above the responder, `onResponderMove`) inside one script entry;
// "us_per_event" is the time of one event.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/input/touch.h"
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
      "  parent = v;"
      "}"
      "globalThis.count = () => count;";
  auto host = bench_support::make_script_host(source);
  // Node ids run 2, 4, ... in creation order; the path is target first.
  std::vector<uint32_t> path;
  for (int i = kDepth - 1; i >= 0; --i) path.push_back(static_cast<uint32_t>(2 + 2 * i));
  double t = 0;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    qel_js::touch::dispatch_touch(ctx, touch_at(in::Phase::Start, t, path));
    for (auto _ : state) {
      t += 16;
      qel_js::touch::dispatch_touch(ctx, touch_at(in::Phase::Move, t, path));
    }
  });
  state.counters["us_per_event"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TouchMoveThroughTwentyNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

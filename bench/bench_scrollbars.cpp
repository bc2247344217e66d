// Scroll bars following their views: 100 Scrollbars, each over its own
// scroll view (track 200 long, content 4,000, viewport 200), all reported
// a new offset every turn, as the watch step does while the views scroll.
// Each report moves the bar's copy of the metrics, which re-lays its thumb
// and moves its hide deadline (the one hide task per bar sleeps on). The
// manual clock moves 16 ms a turn and the executor runs; 600 turns a run.
// The figure is per turn: the 100 metrics callbacks and what they wake.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_base/scrollbar/scrollbar.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/time.h"

namespace {

namespace c = qel_core::components;
namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;

constexpr int kBars = 100;
constexpr int kTurns = 600;

void lay_out(const c::ElementBuilder& element, rec::RectF frame) {
  const rec::EventPayload payload = rec::FieldList{{{qel_core::commands::kLayoutField, frame}}};
  for (const c::HandlerEntry& h : element.handlers)
    if (h.event_kind == rec::to_byte(rec::EventKind::Layout)) h.handler->call(payload);
}

struct Bench {
  r::ReactiveRuntime runtime;
  rec::Instant now{10, 0};
  std::shared_ptr<rec::ManualClock> clock = std::make_shared<rec::ManualClock>(rec::to_steady(now));
  rec::ClockSetting previous;
  std::shared_ptr<ex::TaskExecutor> executor = std::make_shared<ex::TaskExecutor>();
  size_t records = 0;
  std::vector<std::unique_ptr<c::ComponentObject>> bars;
  std::vector<c::ElementBuilder> roots;

  Bench() {
    r::set_current_runtime(&runtime);
    previous = rec::set_thread_clock(rec::ClockSetting{true, clock});
    (void)qel_core::ambient::set_tokens(runtime, std::make_shared<const qel_core::tokens::Tokens>());
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    (void)qel_core::ambient::set_environment(runtime, environment);
    executor->set_request_runner([this](ex::TaskRecord) { ++records; });
    runtime.executor = executor;
    const qel_base::registry::TypeRow& row = *qel_base::registry::find_row(qel_base::scrollbar::kTypeName);
    for (int i = 0; i < kBars; ++i) {
      std::unique_ptr<c::ComponentObject> object = qel_base::registry::factory(row)();
      object->mounted(static_cast<uint32_t>(1000 + i));
      auto& bar = dynamic_cast<qel_base::registry::TableComponent&>(*object);
      (void)bar.update_prop("scroll", r::make_value<m::ScrollTarget>(
                                          m::ScrollTarget{m::ScrollTarget::Form::Node, static_cast<uint32_t>(i + 1), 0}));
      c::ElementBuilder root = *bar.view();
      lay_out(root, {0, 0, 8, 200});
      lay_out(root.children.at(0), {0, 0, 8, 200});
      bars.push_back(std::move(object));
      roots.push_back(std::move(root));
    }
    report(0);
  }
  ~Bench() {
    roots.clear();
    bars.clear();
    runtime.executor.reset();
    rec::set_thread_clock(std::move(previous));
    r::set_current_runtime(nullptr);
  }
  void report(float offset) {
    for (const ex::ScrollWatch& watch : executor->watches->scroll_watches) {
      (*watch.changed)(ex::ScrollMetrics{0, offset, 8, 4000, 8, 200, 1});
    }
  }
  void turn(int i) {
    report(static_cast<float>(1 + i % 3700));
    now = rec::add(now, rec::Duration::from_millis(16));
    clock->set(rec::to_steady(now));
    executor->run_ready();
  }
};

void BM_ScrollbarsFollowScrollingViews(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>();
    state.ResumeTiming();
    for (int i = 0; i < kTurns; ++i) bench->turn(i);
    benchmark::DoNotOptimize(bench->records);
    state.PauseTiming();
    if (bench->executor->task_count() != static_cast<size_t>(kBars)) state.SkipWithError("one hide task per bar");
    bench.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_turn"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTurns * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollbarsFollowScrollingViews)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

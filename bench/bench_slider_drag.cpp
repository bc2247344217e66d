// A range Slider's thumb dragged by 1,000 pointer moves: each move maps the
// displacement to a track position, snaps it to the step grid and, only
// when the snapped value changed, writes the drag value and the slider's
// own value and queues "change". The track is 400 points long for 0 to
// 100 in steps of 1, and the moves sweep the end thumb back and forth by a
// point each (50 points up and back, ten times), so about one move in four
// changes the value.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_base/testing/owners.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/component_event.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/json.h"
#include "qel_util/panic.h"

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace registry = qel_base::registry;

constexpr int kMoves = 1000;

struct World {
  std::shared_ptr<ex::TaskExecutor> executor = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope{runtime};
  std::unique_ptr<c::ComponentObject> object;
  c::ElementBuilder root;

  World() {
    runtime.executor = executor;
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    if (!qel_core::ambient::set_environment(runtime, environment)) qel_util::invariant_stop("environment");
    if (!qel_core::ambient::set_tokens(runtime, std::make_shared<const qel_core::tokens::Tokens>()))
      qel_util::invariant_stop("tokens");
    object = registry::factory(*registry::find_row("qel_base::slider::Slider"))();
    object->mounted(7);
    auto& slider = dynamic_cast<registry::TableComponent&>(*object);
    const qel_util::JsonValue start = *qel_util::json::parse("[20, 60]");
    if (!slider.set_named_prop("defaultValue", &start)) qel_util::invariant_stop("defaultValue");
    std::optional<c::ElementBuilder> view = slider.view();
    if (!view) qel_util::invariant_stop("no view");
    root = std::move(*view);
    // The indicator, 400 points long.
    rec::FieldList fields;
    fields.fields.push_back({qel_core::commands::kLayoutField, rec::RectF{0, 0, 400, 10}});
    for (const c::HandlerEntry& h : indicator().handlers)
      if (h.event_kind == rec::to_byte(rec::EventKind::Layout)) h.handler->call(fields);
  }
  const c::ElementBuilder& indicator() const { return root.children[0].children[0]; }
  const c::PointerGesture& end_thumb() const {
    return *r::value_as<c::PropBlock>(indicator().children[2].prop_block)->gesture;
  }
};

void BM_DragMoves(benchmark::State& state) {
  World world;
  const c::PointerGesture& thumb = world.end_thumb();
  uint64_t changes = 0;
  for (auto _ : state) {
    thumb.start(0, 0);
    for (int i = 0; i < kMoves; ++i) {
      // Up 50 points and back down, a point a move; the last move comes
      // back to the start, so every round drags from the same value.
      const int phase = (i + 1) % 100;
      thumb.move(static_cast<float>(phase <= 50 ? phase : 100 - phase), 0);
    }
    thumb.end();
    changes += world.runtime.component_events.size();
    world.runtime.component_events.clear();
    ex::hand_over_pending(*world.executor);
    ex::run_after_answer(*world.executor, world.runtime, [&] { world.executor->run_queued_records(); });
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
  state.counters["events_per_move"] =
      static_cast<double>(changes) / static_cast<double>(state.iterations() * kMoves);
}
BENCHMARK(BM_DragMoves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

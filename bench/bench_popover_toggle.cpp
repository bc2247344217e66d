// A Popover's open and close under the manual clock: 1,000 toggles by its
// trigger's press, each entry mounting the panel in its starting phase
// and finishing at the next frame's answer, each exit asking the core for
// the panel's transition time (answered 0) and unmounting. The panel's
// bindings are applied once per opening, as the component runtime would.
// The figure is per toggle (an opening and a closing).
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "qel_base/popover/popover.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/component_event.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/time.h"
#include "qel_core/state/query_records.h"
#include "qel_util/json.h"

namespace {

namespace c = qel_core::components;
namespace ex = qel_core::executor;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;

struct Bench {
  r::ReactiveRuntime runtime;
  std::shared_ptr<rec::ManualClock> clock = std::make_shared<rec::ManualClock>(rec::to_steady(rec::Instant{10, 0}));
  rec::ClockSetting previous;
  std::shared_ptr<ex::TaskExecutor> executor = std::make_shared<ex::TaskExecutor>();
  std::vector<ex::TaskRecord> records;
  std::unique_ptr<c::ComponentObject> object;
  c::ElementBuilder root;
  c::ElementBuilder trigger;

  Bench() {
    r::set_current_runtime(&runtime);
    previous = rec::set_thread_clock(rec::ClockSetting{true, clock});
    (void)qel_core::ambient::set_tokens(runtime, std::make_shared<const qel_core::tokens::Tokens>());
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    (void)qel_core::ambient::set_environment(runtime, environment);
    executor->set_request_runner([this](ex::TaskRecord record) { records.push_back(std::move(record)); });
    runtime.executor = executor;
    object = qel_base::registry::factory(*qel_base::registry::find_row(qel_base::popover::kTypeName))();
    object->mounted(7);
    auto& popover = dynamic_cast<qel_base::registry::TableComponent&>(*object);
    const qel_util::JsonValue starting = *qel_util::json::parse(R"("opacity-0")");
    (void)popover.set_named_prop("popupStartingClass", &starting);
    (void)popover.set_named_prop("popupEndingClass", &starting);
    popover.slot_filled("trigger", true);
    popover.has_children(true);
    root = *popover.view();
    // The trigger element, which the trigger's conditional node shows
    // while the slot is filled.
    const c::Show& trigger_node = std::get<c::Show>(std::get<c::FlowPayload>(root.children.at(0).payload).child);
    trigger = std::move(trigger_node.children->render()->front());
    *c::node_handle_cell(trigger.props.extras->node_handle) = 40;
    settle();
  }
  ~Bench() {
    trigger = {};
    root = {};
    object.reset();
    runtime.executor.reset();
    rec::set_thread_clock(std::move(previous));
    r::set_current_runtime(nullptr);
  }

  void settle() {
    executor->run_ready();
    ex::hand_over_pending(*executor);
    ex::run_after_answer(*executor, runtime, [this] { executor->run_queued_records(); });
    executor->run_ready();
  }
  void press() {
    for (const c::HandlerEntry& h : trigger.handlers)
      if (h.event_kind == rec::to_byte(rec::EventKind::Press)) h.handler->call(rec::EventPayload{});
  }
  // Answers the frame waits and transition questions queued so far.
  void answer() {
    std::deque<ex::TaskCellRef> cells;
    for (ex::TaskRecord& record : records) {
      if (record.kind == rec::TaskKind::FrameWait) cells.push_back(std::get<ex::FrameWaitTask>(record.payload).cell);
      if (record.kind == rec::TaskKind::MeasureTransition) {
        auto& query =
            std::get<qel_core::state::TransitionQuery>(std::get<ex::NodeQueryTask>(record.payload).query->query);
        ex::complete_reply(std::move(query.reply), rec::Duration{});
      }
    }
    records.clear();
    ex::start_frame(*executor, cells);
    settle();
  }
  // The panel, built and bound while it is present, under an owner of its
  // own as the flow gives it.
  r::OptionalHandle panel_owner;
  void build_panel() {
    r::NewOwnerGuard made = r::enter_new_owner();
    const c::Show& show = std::get<c::Show>(std::get<c::FlowPayload>(root.children.at(1).payload).child);
    std::vector<c::ElementBuilder> panel = *show.children->render();
    *c::node_handle_cell(panel.back().props.extras->node_handle) = 50;
    c::ElementProps props;
    for (const auto& binding : panel.back().prop_bindings) (void)binding->apply(props);
    benchmark::DoNotOptimize(props);
    r::leave_new_owner(made);
    panel_owner = made.new_owner;
  }
  void drop_panel() { r::dispose_owner_handle(std::exchange(panel_owner, r::OptionalHandle{})); }
};

void BM_PopoverToggle(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      bench.press();
      bench.settle();
      bench.build_panel();
      bench.answer();
      bench.press();
      bench.settle();
      bench.answer();
      bench.drop_panel();
      bench.runtime.component_events.clear();
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["us_per_toggle"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PopoverToggle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

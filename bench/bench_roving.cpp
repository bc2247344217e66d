// A toolbar's roving focus with 500 Buttons: one arrow key moving the focus
// (the key command's handler, the tab stop computed again over the items
// and the two tab-stop signals written, the focus request queued), and
// 500 Buttons joining the toolbar and leaving it again with their owner.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_base/roving/group.h"
#include "qel_base/testing/owners.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace ex = qel_core::executor;
namespace roving = qel_base::roving;
namespace registry = qel_base::registry;

constexpr int kButtons = 500;

using qel_base::testing::kept_owner;
using qel_base::testing::under;

// A horizontal toolbar's group provided on an owner of its own, with what
// the controls need of the runtime.
struct World {
  std::shared_ptr<ex::TaskExecutor> executor = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope{runtime};
  r::OptionalHandle toolbar;
  roving::Group group;
  std::vector<std::unique_ptr<c::ComponentObject>> buttons;

  World() {
    runtime.executor = executor;
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    if (!qel_core::ambient::set_environment(runtime, environment)) qel_util::invariant_stop("environment");
    if (!qel_core::ambient::set_tokens(runtime, std::make_shared<const qel_core::tokens::Tokens>()))
      qel_util::invariant_stop("tokens");
    toolbar = kept_owner();
    under(toolbar, [&] {
      group = roving::new_group(roving::RovingKind::Toolbar, roving::kHorizontal);
      roving::provide_group_context(
          roving::group_context(group, r::create_typed_signal<bool>(false), roving::kHorizontal));
    });
  }
  // An owner below the toolbar's, under which Buttons find its group.
  r::OptionalHandle row() {
    r::OptionalHandle made;
    under(toolbar, [&] { made = kept_owner(); });
    return made;
  }
  // Makes a Button under the current owner and builds its view.
  c::ElementBuilder button() {
    std::unique_ptr<c::ComponentObject> object =
        registry::factory(*registry::find_row("qel_base::button::Button"))();
    object->mounted(7);
    std::optional<c::ElementBuilder> view = dynamic_cast<registry::TableComponent&>(*object).view();
    buttons.push_back(std::move(object));
    if (!view) qel_util::invariant_stop("no view");
    return std::move(*view);
  }
  static void fire(const c::ElementBuilder& element, qel_core::records::EventKind kind) {
    for (const c::HandlerEntry& h : element.handlers)
      if (h.event_kind == qel_core::records::to_byte(kind)) h.handler->call({});
  }
};

void BM_ArrowMove(benchmark::State& state) {
  World world;
  std::vector<c::ElementBuilder> views;
  const r::OptionalHandle row = world.row();
  under(row, [&] {
    for (int i = 0; i < kButtons; ++i) views.push_back(world.button());
  });
  if (roving::item_nodes(*world.group).size() != kButtons) qel_util::invariant_stop("the Buttons did not join");
  World::fire(views.front(), qel_core::records::EventKind::Focus);
  uint32_t right = 0;
  for (const ex::KeyBinding& b : world.executor->key_bindings->entries)
    if (*b.keystroke == "right") right = b.id;
  if (right == 0) qel_util::invariant_stop("the toolbar bound no right key");
  for (auto _ : state) {
    ex::run_key_command(*world.executor, ex::kFirstKeyBindingAction + right);
    // The focus requests go to the core; none holds a node here.
    benchmark::DoNotOptimize(world.executor->take_all());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrowMove);

// 500 Buttons built under one owner (each joins), then that owner disposed
// (each leaves).
void BM_JoinAndLeave500(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    const r::OptionalHandle row = world.row();
    under(row, [&] {
      for (int i = 0; i < kButtons; ++i) benchmark::DoNotOptimize(world.button());
    });
    r::dispose_owner_handle(row);
    world.buttons.clear();
    if (!roving::item_nodes(*world.group).empty()) qel_util::invariant_stop("the Buttons did not leave");
  }
  state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_JoinAndLeave500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#include "qel_core/frame/watch.h"

#include <iterator>
#include <utility>

#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/frame/flush.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/relations.h"
#include "qel_core/frame/scroll/pacing.h"
#include "qel_core/frame/transitions/batch_order.h"
#include "qel_core/frame/transitions/layout_animations.h"
#include "qel_core/frame/transitions/shader_refresh.h"
#include "qel_core/frame/transitions/shared_transitions.h"
#include "qel_core/frame/scroll/scroll_requests.h"
#include "qel_core/frame/watches/tree_watches.h"
#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/executor/quit_hooks.h"
#include "qel_core/messages/op_record.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace reactive = reactive;
namespace task = executor;
namespace vu = records;
namespace op = messages;

namespace {

// The closures queued to run after the application's answer, each under
// its owner (dropped uncalled when the owner died), with the queued core
// tasks run after each. A failure goes to the component that owns the
// closure's owner, which reports it as its own error.
void run_after_answer_closures(state::CoreState& core) {
  if (!core.executor) return;
  task::TaskExecutor& executor = *core.executor;
  task::run_after_answer(
      executor, *core.reactive_runtime, [&executor] { executor.run_queued_records(); },
      [&core](reactive::OptionalHandle owner, const std::string& message) {
        std::optional<records::NodeId> host = components::find_owner_instance(core.components, owner);
        if (!host) return false;
        components::run_in_instance(core.components, *host, message);
        return true;
      });
}

// The list windows: entries the settle keeps stay pending in their order,
// followed by the entries queued while the pass ran.
bool settle_list_windows(state::CoreState& core) {
  if (core.pending_list_windows.empty() || !core.settle_list_window) return false;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  std::vector<state::PendingListWindow> taken = std::move(core.pending_list_windows);
  core.pending_list_windows.clear();
  bool rerun = false;
  std::vector<state::PendingListWindow> kept;
  kept.reserve(taken.size());
  for (state::PendingListWindow& entry : taken) {
    if (core.settle_list_window(core, entry, rerun)) kept.push_back(entry);
  }
  kept.insert(kept.end(), core.pending_list_windows.begin(), core.pending_list_windows.end());
  core.pending_list_windows = std::move(kept);
  return rerun;
}

// One settle cycle: whether the frame update must run again.
bool settle_cycle(state::CoreState& core) {
  const bool watched = frame::watches::run_tree_watches(core);
  const bool list_rerun = settle_list_windows(core);
  if (list_rerun) return true;
  // New orders, focus or scroll reports, or a list viewport that changed.
  if (std::exchange(core.list_viewport_changed, false) || watched) return true;
  if (std::exchange(core.list_scrolls_queued, false)) return true;
  if (std::exchange(core.cull_changed, false)) return true;
  if (std::exchange(core.estimates_changed, false)) return true;
  // Containers that laid out at a new width restyle their dependants.
  if (core.tree().classes().settle_containers()) return true;
  return !core.frame_callbacks.empty() || !core.dispatcher.flags().bar_requests.empty();
}

}  // namespace

bool sync_quit_listener_prop(state::CoreState& core) {
  if (!core.executor || !core.executor->quit_hooks) return false;
  task::quit_hooks::QuitHooks& hooks = *core.executor->quit_hooks;
  // The UI thread's quit grace waits only while "quit" hooks exist.
  if (core.quit_listeners_flag) {
    core.quit_listeners_flag->store(!task::quit_hooks::empty(*hooks.quit), std::memory_order_relaxed);
  }
  const bool present = !task::quit_hooks::empty(*hooks.quit_request);
  if (present == core.quit_listeners_published) return false;
  core.quit_listeners_published = present;
  // The platform quits at once on its quit triggers when nobody listens.
  core.quit_on_request = !present;
  op::WindowCommand request{.form = op::kSetQuitOnRequestForm};
  request.quit_on_request = !present;
  core.dispatcher.view_commands().push_back(
      op::ViewCommand{op::ViewCommandKind::Desktop, records::kRootNode, std::move(request)});
  return true;
}

std::optional<std::vector<vu::ViewUpdate>> watch_step(state::CoreState& core,
                                                      std::vector<tree::NodeEvent>* node_events) {
  tree::ElementTree& tree = core.tree();
  // The frame's work budget, unless the op batch reset it for this frame.
  if (!std::exchange(core.frame_resets_held, false))
    frame::scroll::reset_work_budget(core, frame::scroll::BudgetStart::FrameTick);
  // Entry steps.
  tree.drain_stale_parents();
  core.pending_text_layouts.clear();
  core.list_motion.clear();
  core.list_content_changes.clear();
  run_after_answer_closures(core);
  // The downloads' time-outs of this turn.
  events::downloads::tick_downloads(core);
  (void)sync_quit_listener_prop(core);
  tree.classes().begin_container_settle();
  frame_update(core);
  // Settle cycles.
  for (int cycle = 0; cycle < kMaxSettleCycles; ++cycle) {
    if (!settle_cycle(core)) break;
    frame_update(core);
  }
  // After the cycles: the core's own scroll moves become scroll updates,
  // then the quit-listener setting again, with one more frame update when
  // it changed.
  frame::scroll::apply_scroll_requests(core);
  if (sync_quit_listener_prop(core)) frame_update(core);
  // The accessibility relations against the settled tree, with the flush
  // of what that changed.
  if (!core.dispatcher.relations().empty()) {
    refresh_relations(core);
    if (!tree.dirty_nodes().empty()) flush_dirty_nodes(core);
  }
  // Shared-element transitions, then the commit steps: layout animations,
  // shader refreshes and the batch order.
  frame::transitions::run_shared_transitions(core);
  frame::transitions::apply_layout_animations(core);
  frame::transitions::refresh_shaders(core);
  frame::transitions::finish_batch(core);
  // Output. The node events were pruned by the frame update; they go with
  // the turn's results when the caller takes them, and are released here
  // otherwise rather than kept for the next turn.
  std::vector<tree::NodeEvent> events = core.dispatcher.node_events().take();
  if (node_events) {
    node_events->insert(node_events->end(), std::make_move_iterator(events.begin()),
                        std::make_move_iterator(events.end()));
  }
  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  if (updates.empty() ||
      (updates.size() == 1 && updates.front().tag() == vu::ViewUpdateTag::Transaction)) {
    (void)tree.take_view_updates();
    return std::nullopt;
  }
  ++core.frame_serial;
  return tree.take_view_updates();
}

}  // namespace qel_core::frame

#include "qel_core/frame/frame_update.h"

#include <utility>

#include "qel_core/components/flow/render_cache.h"
#include "qel_core/state/kept_rows.h"
#include "qel_core/state/scrollbars.h"
#include "qel_core/frame/component_pass.h"
#include "qel_core/frame/focus_pass.h"
#include "qel_core/frame/key_phase.h"
#include "qel_core/frame/layer_roots.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/lists/anchoring.h"
#include "qel_core/frame/lists/cull.h"
#include "qel_core/frame/lists/estimates.h"
#include "qel_core/frame/lists/list_windows.h"
#include "qel_core/frame/lists/row_layout.h"
#include "qel_core/frame/overlay_pass.h"
#include "qel_core/frame/overlay_placement.h"
#include "qel_core/frame/paint/canvas_paint.h"
#include "qel_core/frame/pointer.h"
#include "qel_core/frame/queries/measurement.h"
#include "qel_core/frame/queries/press.h"
#include "qel_core/frame/queries/reveal.h"
#include "qel_core/frame/scroll/follow.h"
#include "qel_core/events/reports/view_reports.h"
#include "qel_core/frame/scroll/pacing.h"
#include "qel_core/frame/scroll/sticky.h"
#include "qel_core/frame/requests/dispatch.h"
#include "qel_core/frame/requests/focus_moves.h"
#include "qel_core/frame/requests/orphaned_downloads.h"
#include "qel_core/frame/slot_changes.h"
#include "qel_core/frame/transitions/layout_animations.h"
#include "qel_core/frame/view_update_compaction.h"
#include "qel_core/frame/windows/attribute_sync.h"
#include "qel_core/frame/windows/closed_windows.h"
#include "qel_core/frame/windows/status_bar.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/frame/text_measure.h"
#include "qel_util/log.h"

namespace qel_core::frame {

namespace reactive = reactive;

namespace {

// Phase 3: the follow-up callbacks of component views, in one reactive
// batch, so that the effects they schedule run before the component pass.
void run_frame_callbacks(state::CoreState& core) {
  if (core.frame_callbacks.empty()) return;
  std::vector<std::function<void()>> callbacks = std::move(core.frame_callbacks);
  core.frame_callbacks.clear();
  reactive::RuntimeScope scope(*core.reactive_runtime);
  const reactive::BatchToken batch = reactive::begin_batch();
  for (std::function<void()>& callback : callbacks) {
    callback();
    callback = nullptr;
  }
  reactive::end_batch(batch);
}

// Phase 8, the flush after the deferred compactions: parents whose
// children changed get their positions and sibling styles, and the queued
// sibling-style checks run.
void child_list_flush(state::CoreState& core) { core.tree().classes().flush_child_refresh(); }

// Phase 10: the queued restyle checks. The viewport the classes are
// matched against follows the window; the queued restyles run; the `ch`
// nodes whose font changed width are restyled; what the restyles (and the
// child-list flush before them) changed of layouts and pointer-events
// modes reaches the layout stage.
void restyle_phase(state::CoreState& core) {
  tree::classes::Resolver classes = core.tree().classes();
  classes.set_viewport(core.window_size[0], core.window_size[1]);
  classes.run_queued_restyles([&](records::NodeId id) { return core.dispatcher.is_live(id); });
  tree::classes::ClassContext& cx = core.tree().class_context();
  commands::FrameFlags& flags = core.dispatcher.flags();
  if (std::exchange(cx.layout_changed, false)) flags.relayout_needed = true;
  if (!cx.pointer_events_changed.empty()) {
    flags.pointer_events_dirty.insert(flags.pointer_events_dirty.end(), cx.pointer_events_changed.begin(),
                                      cx.pointer_events_changed.end());
    cx.pointer_events_changed.clear();
  }
}

}  // namespace

void frame_update(state::CoreState& core) {
  ++core.frame_updates;
  // 1. Pointer queries and hover tracking.
  answer_pointer_queries(core);
  // 2. Built-in scroll bars.
  state::update_bars(core);
  // 3. Frame callbacks.
  run_frame_callbacks(core);
  {
    // 4. The core's runtime stays installed through phases 5 to 7.
    reactive::RuntimeScope scope(*core.reactive_runtime);
    // The render-prop keys given up since the last run go back to their
    // caches, which drop those still unused.
    components::hand_back_releases();
    // 5. Component pass.
    component_pass(core);
    // 6. Slot changes.
    settle_slot_changes(core);
    // 7. View-update compaction.
    compact_view_updates(core);
  }
  // 8. Deferred compactions of children lists, then the child-list and
  // sibling-class flush, then reveal attaching.
  core.tree().drain_stale_parents();
  child_list_flush(core);
  attach_revealed_text(core);
  // 9. Focus pass.
  focus_pass(core);
  // 10. Queued restyle checks.
  restyle_phase(core);
  // 11. Overlay pass: layer hosting, modal attachment, overlay anchors and
  // the overlay stack.
  overlay_pass(core);
  // 12. Key routing, root listeners and insets.
  key_and_inset_phase(core);
  // Kept list rows: the rows of held, focused and placed nodes stay.
  state::keep_rows(core);
  // 13. Layout stage, with the provisional size of the views marked for
  // an estimate since the last frame.
  frame::lists::start_marked_estimates(core);
  const std::uint64_t generation = core.geometry_generation;
  layout_stage(core);
  // 14. Root layout, then the layer roots laid out on their own.
  root_layout(core);
  layout_layer_roots(core);
  const bool layout_ran = core.geometry_generation != generation;
  // 15. List row layout.
  frame::lists::layout_list_rows(core);
  // 16. Scroll-anchor adjustment.
  frame::lists::adjust_scroll_anchors(core);
  // 17. Size estimates and the cull pass, which a changed estimate defers.
  const bool estimate_changed = frame::lists::update_size_estimates(core);
  frame::lists::run_first_cull(core, estimate_changed);
  // 18. List windows and parent viewports, the windows forced when the
  // layout ran.
  core.sticky_changed.clear();
  // Rows of lists move under the turn's layout animation.
  frame::transitions::take_turn_transition(core);
  frame::lists::update_list_windows(core, layout_ran);
  // 19. Sticky positioning, then the second cull pass when it was asked
  // for.
  frame::scroll::update_sticky(core, layout_ran);
  frame::lists::run_second_cull(core, estimate_changed);
  // Content bounds of what props changed without moving a frame.
  update_content_bounds(core);
  // 20. Paced attaching.
  frame::scroll::attach_waiting(core);
  // The text inputs whose reported value waited for them to be mounted.
  events::reports::refresh_mounted_inputs(core);
  // 21. Follow.
  frame::scroll::follow_targets(core, layout_ran);
  // 22. Built-in scroll bar layout.
  layout_scroll_bars(core);
  // 23. Overlay placement.
  place_overlays(core);
  // 24. Canvas paint: the drawings that waited for their canvas's size.
  frame::paint::paint_deferred_canvases(core);
  // 25. Text measuring.
  measure_text(core);
  // 26. Inline attachment placement, then the overflow extents of what
  // moved.
  place_attachments(core);
  update_overflow_extents(core);
  // 27. Status bar and orientation requests.
  frame::windows::update_status_bar(core);
  frame::windows::update_orientations(core);
  // 28. Closed windows, last-window listeners and quit; 29. window
  // attribute sync, skipped when the core keeps no window.
  if (frame::windows::close_removed_windows(core)) {
    frame::windows::sync_window_attributes(core);
  } else {
    frame::windows::take_element_window_attributes(core);
  }
  // 30. Measurement queries.
  frame::queries::answer_measurement_queries(core);
  // 31. Reveal requests.
  frame::queries::turn_reveals_into_scrolls(core);
  // 32. Press-at-point requests.
  frame::queries::answer_press_queries(core);
  // 33. Orphaned downloads.
  frame::requests::end_orphaned_downloads(core);
  // 34. Focus moves.
  frame::requests::move_focus(core);
  // 35. Node request dispatch; the node events about nodes released this
  // turn are dropped before the turn sends the list.
  frame::requests::dispatch_node_requests(core);
  core.dispatcher.node_events().prune();
}

}  // namespace qel_core::frame

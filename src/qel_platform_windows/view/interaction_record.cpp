/*
 * Merges an engine semantics update into a view's interaction record and returns the result,
 * leaving both inputs unmodified.
 */
#include "qel_platform_windows/view/interaction_record.h"

namespace qel_platform_windows::view {

Semantics build_interaction_record(const qel_core::records::SetSemantics& update, const Semantics& previous) {
  // Starting from the copy matters: a Semantics field that is not assigned below keeps its old
  // value.
  Semantics next = previous;
  next.disabled = update.disabled;
  next.focusable = update.focusable;
  next.hit_slop = update.hit_slop;
  next.selectable = update.selectable;
  next.window_drag = update.window_drag;
  next.window_control = update.window_control;
  next.window_resize = update.window_resize;
  next.focus_excluded = update.focus_excluded;
  next.focus_after = update.focus_after;
  next.focus_axis = update.focus_axis;
  next.continues = update.continues;
  return next;
}

}  // namespace qel_platform_windows::view

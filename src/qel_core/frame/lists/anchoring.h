// Scroll anchoring: before layout each scrolled vertical scroll view notes
// the first element in view and its offset from the top of the content;
// after the root and list row layouts the view's offset moves by exactly as
// much as that element moved, clamped to the scrollable range, and the UI
// thread is asked (through the view's pending scroll) to shift by the same
// amount. Horizontal scroll views, lists and scroll views that scroll a
// nested list are never anchored; neither is a view at offset 0.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::lists {

// Changes under this many points are not applied.
inline constexpr float kAnchorTolerance = 0.01f;

// The capture, in the layout stage before the relayout: fills
// `core.scroll_anchors` in slab order.
void capture_scroll_anchors(state::CoreState& core);

// The adjustment, after the list row layout: takes `core.scroll_anchors`.
void adjust_scroll_anchors(state::CoreState& core);

}  // namespace qel_core::frame::lists

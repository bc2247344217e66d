// Scroll requests: the scroll moves the core decided for its scroll views
// and lists during the frame (an adjustment that keeps visible content in
// place, a scroll to a computed offset) wait as the element's pending
// scroll (`parent_viewport::adjust_scroll`), queued once. After the watch
// step's settle cycles each becomes the core's own bookkeeping (the scroll
// view's programmatic steps, or the list's scroll commands) and view
// updates for the UI thread: `ScrollBy` for the adjustment, placed so that
// the UI applies it in order with the content changes of the same frame,
// then a forwarded `ScrollTo` command at the clamped target.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::scroll {

inline constexpr std::uint8_t kScrollToCode = 14;

// Every queued element's pending scroll becomes bookkeeping and view
// updates; an element queued twice yields them once.
void apply_scroll_requests(state::CoreState& core);

}  // namespace qel_core::frame::scroll

// Scroll requests: the scroll moves the core decided for its scroll views
// and lists during the frame (an adjustment that keeps visible content in
// place, a scroll to a computed offset) wait as the element's pending
// scroll, queued once. After the watch step's settle cycles each becomes
// the core's own bookkeeping (the scroll view's programmatic steps, or the
// list's scroll commands) and view updates for the UI thread: `ScrollBy`
// for the adjustment, placed so that the UI applies it in order with the
// content changes of the same frame, then a forwarded `ScrollTo` command
// at the clamped target.
#pragma once

#include <cstdint>

#include "qel_core/core/core_state.h"

namespace qel_core::frame::scroll {

inline constexpr std::uint8_t kScrollToCode = 14;

enum class PendingKind : std::uint8_t { Jump = 0, AdjustAndAnimate = 1, AdjustOnly = 2 };

// The offsets a scroll view or list allows along its axis. `known` is
// false while the element has not been laid out.
struct ScrollRange {
  bool known = false;
  float min = 0;
  float max = 0;
};

// The range of a scroll view: from minus the leading content inset to the
// content length plus the trailing inset less the viewport (at least the
// minimum); a list answers its own range. A dead key stops the thread.
ScrollRange scroll_range(const core::CoreState& core, std::uint32_t key);
// `value` within the range; unchanged when the range is not known. A range
// whose minimum exceeds its maximum, or with a NaN bound, gives its
// minimum.
float clamp_to_range(float value, const ScrollRange& range);

// Gives the element a pending scroll and queues it once: an adjustment
// (kinds AdjustOnly and AdjustAndAnimate) adds to one already pending; a
// target replaces the pending one. An element without a scroll view
// record is ignored.
void request_scroll(core::CoreState& core, std::uint32_t key, PendingKind kind, float adjust, float target);

// The scrolls the list layout asked of the scroll views that lists lie in
// (`CoreState::viewport_scrolls`) become those views' pending scrolls.
void queue_viewport_scrolls(core::CoreState& core);

// The watch step's scroll requests: every queued element's pending scroll
// becomes bookkeeping and view updates; an element queued twice yields
// them once.
void apply_scroll_requests(core::CoreState& core);

}  // namespace qel_core::frame::scroll

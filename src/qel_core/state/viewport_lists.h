// What a scroll view gathers from the lists in its content: every sticky
// record that concerns it, in the order the sticky positioning sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/parent_viewport.h"

namespace qel_core::state {

// The records of the viewport's own list (unless that list lies in a
// parent viewport itself), of the lists nested in it and of its plain
// sticky children, sorted stably by script id except that the records of
// the viewport's front id come last. Empty for an element without a
// scroll view record. A dead key stops the thread.
std::vector<list::StickyRecord> sticky_records(const CoreState& core, std::uint32_t viewport);

// Marks every list that the scroll view windows (its `nested_lists`) for a
// window update at the view's new offset.
void mark_windowed_lists(CoreState& core, const tree::ScrollViewRecord& scroll);

// The size of the content an element scrolls over: a list's as its layout
// last sent it to the UI thread (its rows are not laid out in its box), any
// other element's from its laid-out content extent (measured from its
// border box's corner), with the far border added where the content
// reaches past the box, so that its end scrolls out from under that
// border, and for a scroll view at least the view's size across its axis;
// none while it is not known.
std::optional<qel_layout::AxisPair<float>> content_size(const CoreState& core, std::uint32_t key);

// The range of the element's scroll offsets: for a list its list state's;
// for a scroll view min is minus its leading content inset and max the
// larger of min and its content length plus the trailing inset less its
// laid-out length (a content length not laid out counts as the laid-out
// length). Not known for an element without a scroll view record or a
// laid-out length. A dead key stops the thread.
tree::ScrollRange scroll_range(const CoreState& core, std::uint32_t key);

// Where the element's content stands (x, y) once what was asked of it is
// applied: the offset the platform reported, and along the element's axis
// a list's own offset, or a scroll view's with the steps the UI thread has
// not confirmed, then the pending scroll of this frame (an adjustment is
// added; a move to a target is clamped to the range). With nothing asked
// for, the reported offset unchanged. An element without a scroll view
// record is a broken invariant ("scroll").
std::pair<float, float> scroll_extent(const CoreState& core, std::uint32_t key);

// The axis component of `scroll_extent`.
float scroll_position(const CoreState& core, std::uint32_t key);

// Queues a scroll of the element for the scroll requests after the settle
// cycles: `mode` tree::kAdjustOnly adds `delta` to the adjustment already
// pending in this frame; tree::kMoveToTarget and tree::kAdjustAndAnimate
// also set the target `value`. The element joins `core.scroll_requests`
// once; a list also moves its window offset by `delta` (to the target and
// the frame's adjustments for tree::kMoveToTarget), clamped to its range,
// and is laid out again; the lists in the element's viewport are marked
// for a window update. An element without a scroll view record changes
// nothing.
void adjust_scroll(CoreState& core, std::uint32_t key, float value, std::uint8_t mode, float delta);

}  // namespace qel_core::state

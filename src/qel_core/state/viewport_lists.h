// What a scroll view gathers from the lists in its content: every sticky
// record that concerns it, in the order the sticky positioning sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::core::parent_viewport {

// The records of the viewport's own list (unless that list lies in a
// parent viewport itself), of the lists nested in it and of its plain
// sticky children, sorted stably by script id except that the records of
// the viewport's front id come last. Empty for an element without a
// scroll view record. A dead key stops the thread.
std::vector<list::StickyRecord> sticky_records(const CoreState& core, std::uint32_t viewport);

// Marks every list that the scroll view windows (its `nested_lists`) for a
// window update at the view's new offset.
void mark_windowed_lists(CoreState& core, const ScrollViewRecord& scroll);

// The size of the content an element scrolls over: a list's as its layout
// last sent it to the UI thread (its rows are not laid out in its box), any
// other element's as laid out; none while it is not known.
std::optional<qel_layout::AxisPair<float>> content_size(const CoreState& core, std::uint32_t key);

}  // namespace qel_core::core::parent_viewport

// Selection ends the script gives by element: a `setSelection` end may name
// an element and an offset in that element's text. The view of a
// selectable text tree works in one flat text, so such an end becomes an
// offset in the flat text of the tree the command names (its root) before
// the command goes to the UI thread. Engine thread.
#pragma once

#include <cstdint>

#include "qel_core/messages/op_record.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

// Turns the element-relative ends of a selection command for the tree
// under `root` into flat offsets. False when an end names an element that
// has no selectable text in that tree: the command selects nothing and is
// dropped.
bool flatten_selection_ends(const state::CoreState& core, std::uint32_t root, messages::RangeCommand& range);

}  // namespace qel_core::frame::requests

// The list pass of the frame update: for each list element that scrolls
// itself, the element's laid-out size becomes the list's viewport, and when
// the list is dirty, its viewport changed or `force` is set, the window pass
// runs: the rows near the viewport get slots, the slots whose binding the
// pass sent are queued for the op batch (which renders their items at the
// start of the next turn), and a changed content size goes to the UI thread.
#pragma once

#include <cstdint>

#include "qel_core/core/core_state.h"

namespace qel_core::core {

// Runs the pass for the list element `key`. Answers whether it ran.
bool layout_list(CoreState& core, std::uint32_t key, commands::ListState& list, bool force);

// `layout_list` for every list element.
void layout_lists(CoreState& core, bool force);

}  // namespace qel_core::core

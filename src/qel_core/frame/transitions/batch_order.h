// The batch-order steps, the last commit steps of the watch step: updates
// the node commands made before the frame go in front of the frame's own;
// every anchored overlay records the element that precedes it in reading
// order (sent with its paint record when it changed); and when the tree's
// order may have changed, the order of all mounted elements is sent.
#pragma once

#include <memory>

#include "qel_core/state/core_state.h"

namespace qel_core::frame::transitions {

void finish_batch(state::CoreState& core);

// The element's paint record, carrying the preceding element an overlay
// last recorded and the input a text input's built-in bar scrolls for, with its focus ring drawn inside its box when an ancestor
// would clip it (noted in the element's `ring_inside`).
std::shared_ptr<const records::NodePaint> paint_record_with_reading_order(tree::ElementTree& tree,
                                                                          std::uint32_t key);

}  // namespace qel_core::frame::transitions

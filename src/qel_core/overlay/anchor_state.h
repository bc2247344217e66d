// The anchor an overlay's placement stood against, kept in its record for
// the frames after: whether it is still anchored, to what, on which side,
// and whether its bounds window was known then. A change drops a popup size
// limit that no longer fits the anchor.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

// Stores `state` for the overlay `key` when it differs from the stored one
// (rectangles compared as numbers, so a NaN always differs). The popup
// size limit is cleared, and a frame asked for, when the overlay lost its
// anchor or the anchor rectangle is not the one the limit was recorded
// for. An element without an overlay record changes nothing. Answers
// whether anything was stored.
bool store_anchor_state(state::CoreState& core, std::uint32_t key, const tree::AnchorState& state);
// The same for the overlay record `record`.
bool store_anchor_state(state::CoreState& core, tree::OverlayRecord& record, const tree::AnchorState& state);

}  // namespace qel_core::overlay

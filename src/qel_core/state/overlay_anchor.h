// Where an overlay's anchor lies now, for its placement and for the anchor
// reports of the windows.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::state {

// The overlay's anchor as a rectangle in window points, or none: the
// external anchor the overlay is placed against (none while that id holds
// no anchor), an element's laid-out box (while it is live, mounted and laid
// out), or the point or rectangle of the overlay's placement (a point
// snapped down to whole cells in terminal mode).
std::optional<tree::PlacedAnchor> anchor_rect(const CoreState& core, std::uint32_t key);

}  // namespace qel_core::state

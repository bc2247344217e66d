// Overlay placement, the frame update's last geometry step before canvas
// painting: each overlay of the stack is laid out as a root of its own
// (sized to its content, no wider than the room its window leaves it) and
// moved to the origin its anchor and the window
// call for; an overlay without an anchor has that recorded. Overlays that
// are not mounted or not laid out yet wait for a later frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/overlay/placement.h"
#include "qel_core/state/core_state_fwd.h"
#include "qel_core/state/overlay_anchor.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::frame {

// The `placement` field of an overlay's Position event, by side.
using overlay::kAvailableField;
using overlay::kBoundsField;
using overlay::kPlacementField;
using overlay::kSideNames;

// Where the overlay goes, from its anchor and its current rectangle
// (`overlay::place`: on its side of the anchor, kept inside its window's
// bounds, reported on change). Ends by storing the anchor.
std::array<float, 2> place_overlay(state::CoreState& core, std::uint32_t key, const tree::PlacedAnchor& anchor,
                                   const std::array<float, 4>& rect);

void place_overlays(state::CoreState& core);

}  // namespace qel_core::frame

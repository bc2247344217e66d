// Overlay placement, the frame update's last geometry step before canvas
// painting: each overlay of the stack is laid out as a root of its own
// (sized to its content) and moved to the origin its anchor and the window
// call for; an overlay without an anchor has that recorded. Overlays that
// are not mounted or not laid out yet wait for a later frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::frame {

// The `placement` field of an overlay's Position event, by side.
inline constexpr std::array<std::string_view, 4> kSideNames = {"top", "bottom", "left", "right"};
inline constexpr std::string_view kPlacementField = "placement";
inline constexpr std::string_view kBoundsField = "bounds";
inline constexpr std::string_view kAvailableField = "available";

// The overlay's anchor as a rectangle in window points, or none: the
// external anchor the overlay is placed against (none while that id holds
// no anchor), an element's laid-out box (while it is live, mounted and laid
// out), or the point or rectangle of the overlay's placement (a point
// snapped down to whole cells in terminal mode).
std::optional<overlay::PlacedAnchor> anchor_rect(const core::CoreState& core, std::uint32_t key);

// Where the overlay goes, from its anchor and its current rectangle: below
// the anchor with the left edges aligned, above it when it does not fit
// below and more room lies above, kept inside the window. Records the side,
// the bounds and the space left on that side; when one of them changed and
// the overlay listens to Position, queues that event. Ends by storing the
// anchor.
std::array<float, 2> place_overlay(core::CoreState& core, std::uint32_t key, const overlay::PlacedAnchor& anchor,
                                   const std::array<float, 4>& rect);

// Stores the anchor the placement used (none: no anchor); a change asks
// for layout.
void set_anchor_state(core::CoreState& core, std::uint32_t key, std::optional<overlay::PlacedAnchor> anchor);

void place_overlays(core::CoreState& core);

}  // namespace qel_core::frame

// Where an overlay stands: its anchor as a window rectangle, the bounds of
// its window, the side and alignment chosen against them, the result on
// device pixels, and an `onPosition` report to the script when the outcome
// changed since the last one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/overlay/bounds.h"
#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

// The `placement` field of an overlay's Position event, by side.
inline constexpr std::array<std::string_view, 4> kSideNames = {"top", "bottom", "left", "right"};
inline constexpr std::string_view kPlacementField = "placement";
inline constexpr std::string_view kBoundsField = "bounds";
inline constexpr std::string_view kAvailableField = "available";

// One coordinate on the device pixel grid at `scale`.
float snap_coordinate(float value, float scale);

// Places the overlay `key` laid out at `rect` (window coordinates) against
// `anchor` inside the bounds of its window, and answers its new origin.
// Without bounds the laid-out origin stays. On terminal cells the overlay
// keeps its clearance round its first box. An aligned item (option 12)
// lines up with the anchor's middle; in fit mode the overlay is placed with
// its content's extent cut to the room on its side. The side, bounds and
// room left are recorded; when one changed and the overlay listens to
// Position, the event is queued, which also switches fit mode on. Without
// an anchor the overlay stays where it was laid out, except that on
// terminal cells it is kept inside its window. Ends by storing the anchor
// state (`store_anchor_state`). `measure` measures text for fit mode; without
// it the overlay's laid-out extent stands for its content's.
std::array<float, 2> place(state::CoreState& core, std::uint32_t key, const std::optional<tree::PlacedAnchor>& anchor,
                           const std::array<float, 4>& rect, layout::MeasureServices* measure = nullptr);

}  // namespace qel_core::overlay

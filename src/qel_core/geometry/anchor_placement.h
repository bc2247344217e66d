// Placing an overlay (a popover, hover card, tooltip, a sheet shown from a
// side) against its anchor: which side of the anchor it goes on, where it
// sits along that side, how large it may become there, kept inside the
// area it may use. Pure geometry in one coordinate space (logical pixels).
#pragma once

#include <cstdint>

namespace qel_core::geometry {

enum class PlacementSide : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };
enum class Alignment : std::uint8_t { Start = 0, Center = 1, End = 2 };

struct PlacementRect {
  float x = 0, y = 0, width = 0, height = 0;
  float right() const { return x + width; }
  float bottom() const { return y + height; }
};

struct PlacementOptions {
  float gap = 0;  // between anchor and overlay
  Alignment align = Alignment::Start;
  PlacementSide side = PlacementSide::Bottom;  // the preferred side
};

struct OverlayPlacement {
  float x = 0, y = 0;  // the overlay's top-left corner
  // The room on the chosen side (main axis) and the area's extent across
  // it; never negative.
  float max_width = 0, max_height = 0;
  PlacementSide side = PlacementSide::Bottom;
};

// One placement of an overlay of `width` × `height` against `anchor` inside
// `area`. The preferred side is kept when it has the room, else its
// opposite when that has it, else whichever has more (a tie keeps the
// preferred one). `mirror` (right-to-left) swaps start and end along a top
// or bottom side only. The position is held inside the area; when the
// overlay is larger than the area its top-left edges win. Comparisons with
// NaN fail, and a NaN bound is ignored.
OverlayPlacement compute_placement(const PlacementRect& anchor, float width, float height, const PlacementRect& area,
                                   const PlacementOptions& options, bool mirror);

// Places once to choose the side, cuts the overlay's size on the main axis
// to the room found there (a NaN room leaves it), and places again with the
// chosen side preferred.
OverlayPlacement compute_placement_fitted(const PlacementRect& anchor, float width, float height,
                                          const PlacementRect& area, const PlacementOptions& options, bool mirror);

}  // namespace qel_core::geometry

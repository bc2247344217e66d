// The device pixel grid: coordinates and node layouts rounded to whole
// device pixels of their window, and distances between snapped points (an
// overlay placed against its anchor moves by the distance of the two
// snapped points, so both land on whole device pixels).
//
// A coordinate v at scale s rounds to the nearest 1/64 of a device pixel
// first (halves away from zero), which drops the float noise of the scaling,
// then to the nearest device pixel (halves up); all in doubles.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace qel_core::geometry {

// A point in logical units, and per axis whether the caller moved its
// snapped coordinate back by one device pixel.
struct SnappedPoint {
  float x = 0;
  float y = 0;
  std::uint8_t back_x = 0;
  std::uint8_t back_y = 0;
};

// Per axis, (snap(b) − b's back-step − (snap(a) − a's back-step)) ÷ scale,
// where snap(v) rounds v × scale to 1/64 of a device pixel (halves away
// from zero) and then to the nearest device pixel (halves up).
std::pair<float, float> snapped_offset(const SnappedPoint& a, const SnappedPoint& b, float scale_x, float scale_y);

// One node's layout in logical pixels; rectangles left, right, top, bottom.
// `overflow` is the content's reach from the box's top-left corner (left
// and top zero or below, right and bottom from the left and top edges).
struct NodeLayout {
  std::array<float, 4> overflow{};
  std::array<float, 4> border{};
  std::array<float, 4> padding{};
  std::array<float, 4> margin{};
  float x = 0, y = 0;           // from the parent's origin
  float width = 0, height = 0;
  float scrollbar_width = 0, scrollbar_height = 0;
  std::uint32_t order = 0;
  friend bool operator==(const NodeLayout&, const NodeLayout&) = default;
};

// The node's parent in the window: its unrounded origin, and per axis the
// device pixels its own rounding moved it back.
struct ParentOrigin {
  float x = 0, y = 0;
  std::uint8_t back_x = 0, back_y = 0;
};

// The layout with its edges on whole device pixels: the edges are rounded
// in window coordinates (parent origin plus location) and every size is the
// difference of two rounded edges, so neighbours share their edges; a box
// that is not empty keeps at least one device pixel. Margins and order stay.
NodeLayout round_to_device(const NodeLayout& layout, const ParentOrigin& parent, float scale_x, float scale_y);

// A box in window coordinates (x, y, width, height) on the device pixel
// grid: the location and size `round_to_device` gives the same box under
// the window's origin, without the rest of a layout.
std::array<float, 4> snap_window_box(float x, float y, float width, float height, float scale);

// `snap_window_box`'s box with the carries `near_edge_carry` gives for the
// same box (from x to x + width, and from y to y + height), each axis's
// edges rounded once for both.
struct SnappedWindowBox {
  std::array<float, 4> box;
  std::uint8_t carry_x = 0, carry_y = 0;
};
SnappedWindowBox snap_window_box_with_carries(float x, float y, float width, float height, float scale);

// Whether rounding a box from `start` to `end` (window coordinates, one
// axis) pulls its near edge back one device pixel to keep the box one
// pixel wide: the carry its children are placed against.
std::uint8_t near_edge_carry(float start, float end, float scale);

// `std::round`'s answer (the nearest whole number, halves away from zero;
// infinities, NaN and the sign of zero kept) without the library call.
double round_half_away(double v);

// One coordinate on the device pixel grid, in logical units.
float snap_to_device(float value, float scale);

}  // namespace qel_core::geometry

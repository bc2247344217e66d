// Small paint helpers that the drawing code of the platform calls while it
// prepares a frame: whether a box's edges are plain, whether it has a
// border side to draw, and corner radii scaled down to fit their box.
#pragma once

#include <array>
#include <cstdint>

namespace qel_core::paint {

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

// A box's edges as its paint record holds them: the four side widths (top,
// right, bottom, left), the four side colours (RGBA, alpha in the low byte)
// and the line style (0 solid, 1 dashed, 2 dotted). The defaults are those
// of a record that sets none of them.
struct BorderSides {
  std::array<float, 4> widths{0, 0, 0, 0};
  std::array<std::uint32_t, 4> colours{0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu};
  std::uint8_t style = 0;
};

// True when the edges still hold the defaults: every width equal to 0 (-0
// is, NaN is not), every colour opaque black and the style solid. Such
// edges draw nothing, so the border's drawing passes over them without
// looking at the sides.
bool edges_are_plain(const BorderSides& border);

// True when some side is wider than 0 (NaN is not) and has a colour other
// than 0.
bool has_visible_border(const BorderSides& border);

// The radii (negative and NaN ones as 0) times one factor, the largest up to
// 1 at which each side's two radii fit its length (the overlapping-curves
// rule of CSS Backgrounds and Borders).
Radii fit_corner_radii(float width, float height, const Radii& radii);

}  // namespace qel_core::paint

// Small paint helpers that the drawing code of the platform calls while it
// prepares a frame: whether a box has a border side to draw, and corner
// radii scaled down to fit their box.
#pragma once

#include <array>
#include <cstdint>

namespace qel_core::paint {

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

// The four side widths (top, right, bottom, left) and the four side
// colours (RGBA, alpha in the low byte).
struct BorderSides {
  std::array<float, 4> widths{};
  std::array<std::uint32_t, 4> colours{};
};

// True when some side is wider than 0 (NaN is not) and has a colour other
// than 0.
bool has_visible_border(const BorderSides& border);

// The radii (negative and NaN ones as 0) times one factor, the largest up to
// 1 at which each side's two radii fit its length (the overlapping-curves
// rule of CSS Backgrounds and Borders).
Radii fit_corner_radii(float width, float height, const Radii& radii);

}  // namespace qel_core::paint

// The colour matrix of one colour filter function of a node's `filter`
// list, as the compositor applies it: four rows (output red, green, blue,
// alpha) of five columns (input red, green, blue, alpha, and a constant
// offset), the layout of the feColorMatrix matrix of the Filter Effects
// module, whose shorthand filters these are.
#pragma once

#include <array>
#include <cstdint>

namespace qel_core::effects {

struct ColorMatrix {
  bool present = false;
  std::array<float, 20> m{};
};

// Kinds: 0 blur and 9 drop-shadow have no matrix; 1 brightness, 2 contrast,
// 3 grayscale, 4 hue-rotate (amount in radians), 5 invert, 6 opacity,
// 7 saturate, 8 sepia. The amount is used as given, without clamping.
ColorMatrix filter_color_matrix(std::uint32_t kind, float amount);

}  // namespace qel_core::effects

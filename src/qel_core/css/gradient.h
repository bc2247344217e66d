// Gradients: linear, radial and conic gradient images, each optionally
// "repeating-", read into one record (https://www.w3.org/TR/css-images-3/,
// https://www.w3.org/TR/css-images-4/#conic-gradients).
//
// A gradient that interpolates in a space other than plain sRGB has its stops
// resolved into a denser list of sRGB stops, so that the painter only ever
// interpolates linearly between packed colours. The resolver is skipped for
// plain sRGB and single-colour gradients, the common cases.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/css/color.h"

namespace qel_core::css {

enum class StopPosition : int32_t { None = -1, Pixels = 0, Rem = 1, Fraction = 2 };

// The pixels of one rem, for stop positions given in rem.
inline constexpr float kRemPixels = 16.0f;

struct GradientStop {
  StopPosition kind = StopPosition::None;
  float position = 0.0f;
  PackedColor color = 0;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

enum class GradientKind : uint8_t { Linear = 0, LinearCorner = 1, Radial = 2, Conic = 3 };

enum class RadialExtent : uint8_t {
  ClosestSide = 0,
  ClosestCorner = 1,
  FarthestSide = 2,
  FarthestCorner = 3,
};

struct Gradient {
  std::vector<GradientStop> stops;
  GradientKind kind = GradientKind::Linear;
  // Radial: a RadialExtent; LinearCorner: 1 for a corner on the right.
  uint8_t extent = 0;
  // Radial: 1 for a circle; LinearCorner: 1 for a corner at the bottom.
  uint8_t circle = 0;
  // Linear: angle in radians (0 up, pi/2 right); LinearCorner: -1 top or 1
  // bottom in geometry[0]; Radial: centre x, centre y (fractions), 0.5;
  // Conic: start angle in radians, centre x, centre y.
  float geometry[3] = {0.0f, 0.0f, 0.0f};
  uint8_t repeating = 0;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct GradientCentre {
  float x = 0.5f;
  float y = 0.5f;
};

std::optional<Gradient> parse_gradient(std::string_view text);

// The words after "at".
std::optional<GradientCentre> parse_gradient_position(std::string_view words);

std::vector<GradientStop> resolve_gradient_stops(std::vector<GradientStop> stops,
                                                 ColorSpace space, HueMethod method);

}  // namespace qel_core::css

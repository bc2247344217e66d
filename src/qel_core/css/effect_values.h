// Four small value grammars that the property readers call: one shadow, one
// filter function, one component of a position, and a length that may name
// an environment inset through env() (the window's safe area or the
// on-screen keyboard). Each reads one token or function into a plain record
// and refuses silently; list handling belongs to the property readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/css/color.h"

namespace qel_core::css {

// https://www.w3.org/TR/css-backgrounds-3/#box-shadow
struct Shadow {
  float x = 0.0f;
  float y = 0.0f;
  float blur = 0.0f;  // never negative
  float spread = 0.0f;
  PackedColor color = 0x000000FFu;
  uint8_t inset = 0;
  uint8_t has_color = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// In alphabetical order of the function names.
enum class FilterKind : uint32_t {
  Blur = 0,
  Brightness = 1,
  Contrast = 2,
  Grayscale = 3,
  HueRotate = 4,
  Invert = 5,
  Opacity = 6,
  Saturate = 7,
  Sepia = 8,
  DropShadow = 9,
};

// https://www.w3.org/TR/filter-effects-1/#filter-functions
struct FilterFunction {
  FilterKind kind = FilterKind::Blur;
  // Blur: radius in pixels; HueRotate: radians; DropShadow: x offset;
  // otherwise the factor.
  float amount = 0.0f;
  // DropShadow: y offset and blur radius.
  float y = 0.0f;
  float blur = 0.0f;
  PackedColor color = 0;  // DropShadow only
  uint8_t has_color = 1;  // 0 only for a drop-shadow without colour
  friend bool operator==(const FilterFunction&, const FilterFunction&) = default;
};

enum class PositionKind : uint32_t {
  Pixels = 0,
  Fraction = 2,
  Left = 3,
  Right = 4,
  Top = 5,
  Bottom = 6,
  Center = 7,
};

struct PositionComponent {
  PositionKind kind = PositionKind::Center;
  float value = 0.0f;
  friend bool operator==(const PositionComponent&, const PositionComponent&) = default;
};

enum class InsetCode : uint8_t {
  SafeAreaTop = 0,
  SafeAreaRight = 1,
  SafeAreaBottom = 2,
  SafeAreaLeft = 3,
  KeyboardHeight = 4,
  Invalid = 254,
  Length = 255,
};

struct InsetValue {
  InsetCode code = InsetCode::Invalid;
  float length = 0.0f;  // pixels, for Length
  friend bool operator==(const InsetValue&, const InsetValue&) = default;
};

std::optional<Shadow> parse_shadow(std::string_view text);
std::optional<FilterFunction> parse_filter_function(std::string_view token);
std::optional<PositionComponent> parse_position_component(std::string_view text);
// Invalid for refusal.
InsetValue parse_inset_value(std::string_view text);
// The code of an environment inset name, or 255.
uint8_t env_inset_name(std::string_view name);

}  // namespace qel_core::css

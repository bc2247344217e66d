// Colours: the single colour reader of the system, and the colour-space
// machinery that colour mixing and gradient interpolation share.
//
// `parse_color` reads hexadecimal forms, the CSS named colours,
// "transparent", and the functions rgb(a), hsl(a), oklab, oklch and
// color-mix into one packed 8-bit RGBA value, following CSS Color Module
// Levels 4 and 5 (https://www.w3.org/TR/css-color-4/,
// https://www.w3.org/TR/css-color-5/#color-mix). The keyword currentColor is
// not a colour here: callers test for it first. All colour arithmetic is in
// single precision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel_core::css {

// 0xRRGGBBAA.
using PackedColor = uint32_t;

inline constexpr PackedColor kTransparent = 0x00000000u;

constexpr PackedColor pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | uint32_t(a);
}
constexpr uint8_t red_of(PackedColor c) { return uint8_t(c >> 24); }
constexpr uint8_t green_of(PackedColor c) { return uint8_t(c >> 16); }
constexpr uint8_t blue_of(PackedColor c) { return uint8_t(c >> 8); }
constexpr uint8_t alpha_of(PackedColor c) { return uint8_t(c); }

struct NamedColor {
  std::string_view name;
  PackedColor color;
};
// Sorted by name in byte order; every colour opaque.
extern const std::array<NamedColor, 148> NAMED_COLORS;

enum class ColorSpace : uint8_t { Srgb = 0, Linear = 1, Oklab = 2, Oklch = 3, Hsl = 4 };

enum class HueMethod : uint8_t {
  Shorter = 0,
  Longer = 1,
  Increasing = 2,
  Decreasing = 3,
  Unspecified = 255,  // acts as Shorter
};

// A colour inside one space. Srgb, Linear: red, green, blue in [0, 1];
// Oklab: L, a, b; Oklch: L, C, h in degrees; Hsl: h in degrees, s, l.
struct SpaceColor {
  std::array<float, 3> c{};
  float alpha = 1.0f;
  bool hue_missing = false;
};

struct InterpolationMethod {
  ColorSpace space = ColorSpace::Srgb;
  HueMethod hue = HueMethod::Unspecified;
  friend bool operator==(const InterpolationMethod&, const InterpolationMethod&) = default;
};

// The colour at t (clamped into [0, 1]) between two packed colours,
// interpolated with premultiplied alpha so that a transparent end adds no
// colour: red to transparent blue at 0.5 is half-transparent red. Channels
// round half away from zero.
PackedColor mix_packed_rgba(PackedColor from, PackedColor to, float t);

std::optional<PackedColor> parse_color(std::string_view text);

// False when the trimmed text starts (ASCII case-insensitively) with
// "oklch(", "oklab(", "lab(", "lch(", "color(" or "color-mix("; true
// otherwise, an empty text included.
bool is_legacy_color_syntax(std::string_view text);

// The clause "in <space> [<method> hue]".
std::optional<InterpolationMethod> parse_interpolation_method(std::string_view text);

SpaceColor to_space(PackedColor color, ColorSpace space);
// t is the weight of the first colour.
SpaceColor mix_in_space(const SpaceColor& first, const SpaceColor& second, float t,
                        ColorSpace space, HueMethod method);
PackedColor from_space(const SpaceColor& color, float alpha, ColorSpace space);

struct Rgb {
  float r, g, b;
};
// Gamma-encoded sRGB in [0, 1] of an OKLab colour.
Rgb oklab_to_srgb(float l, float a, float b);

// A channel value nominally in [0, 1] as a byte: clamped, scaled by 255 and
// rounded half away from zero.
uint8_t channel_byte(float v);

}  // namespace qel_core::css

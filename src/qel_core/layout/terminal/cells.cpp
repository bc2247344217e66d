/*
 * Turns pixel lengths, colours and text into what a character grid needs: whole cells, fill
 * decisions and text widths. Pixel values pass through cells_nearest or cells_floor, which absorb
 * small float errors before rounding, and then through saturate. Fill decisions compose a colour
 * over its backdrop and compare the lightness of the two. All functions are stateless, so they can
 * be called in any order.
 */
#include "qel_core/layout/terminal/cells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel_core::layout::terminal {
namespace {

// The largest float below 2^31.
constexpr double kLargestCellMagnitude = 2147483648.0 - 128.0;

// Converting a double outside the int32 range is undefined in C++, so large values are replaced
// before the cast. NaN passes both comparisons and would reach the cast; callers must filter it
// first.
std::int32_t saturate(double signed_cells) {
  if (signed_cells > kLargestCellMagnitude) return std::numeric_limits<std::int32_t>::max();
  if (signed_cells < -kLargestCellMagnitude) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(signed_cells);
}

double channel(std::uint32_t colour, int index) {  // 0 red, 1 green, 2 blue
  return static_cast<double>((colour >> (8 * (index + 1))) & 0xFF);
}
double alpha(std::uint32_t colour) { return static_cast<double>(colour & 0xFF); }

double linear(double v) {
  v /= 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// 51 is a fifth of the 255 range. Greys have a spread of 0 and so never count as saturated.
bool saturated(std::uint32_t colour) {
  double r = channel(colour, 0), g = channel(colour, 1), b = channel(colour, 2);
  return std::max({r, g, b}) - std::min({r, g, b}) >= 51.0;
}

}  // namespace

std::int32_t cells_nearest(float value, float extent) {
  double q = static_cast<double>(value) / static_cast<double>(extent);
  if (std::isnan(q)) return 0;
  double m = std::fabs(q);
  if (m > kLargestCellMagnitude) return saturate(q);
  // Rounding works on the magnitude, so -2.5 gives -2 just as 2.5 gives 2. The small addition lets
  // 0.99995 reach 1 at once; m - r is then slightly negative and the next step leaves it alone.
  // For 2.6, r is 2 and the remainder 0.6 passes 0.5001, giving 3.
  double r = std::floor(m + 1e-4);
  if (m - r > 0.5001) r += 1.0;
  return saturate(q < 0 ? -r : r);
}

std::int32_t cells_floor(float value, float extent) {
  // The tolerance is added both in pixels and in cells, so 15.9999 pixels over 8 counts as 2 cells
  // while 15.9 stays at 1.
  double q = std::floor((static_cast<double>(value) + 1e-4) / static_cast<double>(extent) + 1e-4);
  if (std::isnan(q)) return 0;
  return std::max(0, saturate(q));
}

std::int32_t length_cells(const qel_layout::Length& length, float extent) {
  if (length.kind != qel_layout::LengthKind::pixels) return 0;
  std::int32_t cells = cells_nearest(length.value, extent);
  // The test is on the rounded count: 3 pixels at 8 per cell give 0, but 5 pixels (0.625) round to
  // 1. Negative lengths end as 0 too.
  return cells < 1 ? 0 : cells;
}

std::optional<float> style_pixels(const qel_layout::Length& length, std::optional<float> base) {
  if (length.kind == qel_layout::LengthKind::pixels) return length.value;
  if (length.kind == qel_layout::LengthKind::percent && base) return length.value * *base;
  return std::nullopt;
}

std::optional<std::int32_t> style_cells(const qel_layout::Length& length, std::optional<float> base,
                                        float extent) {
  const std::optional<float> px = style_pixels(length, base);
  // None stays distinct from 0, so a caller can tell an unresolved length from an empty one.
  if (!px) return std::nullopt;
  return std::max(cells_nearest(*px, extent), 0);
}

double colour_lightness(std::uint32_t colour) {
  double y = 0.2126 * linear(channel(colour, 0)) + 0.7152 * linear(channel(colour, 1)) +
             0.0722 * linear(channel(colour, 2));
  return y > 0.008856451679035631 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
}

std::uint32_t compose_over(std::uint32_t colour, std::uint32_t backdrop) {
  double a = alpha(colour) / 255.0;
  // Starting from 0xFF makes the result opaque whatever the two alphas are; the loop then ORs red,
  // green and blue into the bytes above.
  std::uint32_t out = 0xFF;
  for (int i = 0; i < 3; ++i) {
    double c = 255.0 * (a * channel(colour, i) / 255.0 + (1.0 - a) * channel(backdrop, i) / 255.0);
    auto v = static_cast<std::uint32_t>(std::clamp(std::round(c), 0.0, 255.0));
    out |= v << (8 * (i + 1));
  }
  return out;
}

bool fill_contrasts(std::uint32_t colour, std::uint32_t backdrop) {
  return std::fabs(colour_lightness(compose_over(colour, backdrop)) -
                   colour_lightness(backdrop)) >= 15.0;
}

bool fill_is_visible(std::uint32_t colour, std::uint32_t backdrop) {
  // Alpha 7 of 255 (2.7%) stops here, while alpha 8 (3.1%) goes on to the lightness test.
  if (alpha(colour) / 255.0 <= 0.03) return false;
  std::uint32_t composed = compose_over(colour, backdrop);
  if (std::fabs(colour_lightness(composed) - colour_lightness(backdrop)) >= 1.5) return true;
  // A strongly coloured fill shows when it changes the backdrop at all,
  // however little its lightness moves.
  return saturated(colour) && (composed | 0xFF) != (backdrop | 0xFF);
}

qel_layout::Edges<std::int32_t> margin_cells(float cell_width, float cell_height,
                                             const qel_layout::LayoutStyle& style,
                                             bool axis_allows, std::optional<float> base,
                                             bool inside_border, bool exact) {
  // Percentages on all four sides use the same base; automatic margins and unresolved percentages
  // count as 0 pixels.
  const auto px = [&](const qel_layout::Length& l) -> float {
    if (l.kind == qel_layout::LengthKind::pixels) return l.value;
    if (l.kind == qel_layout::LengthKind::percent && axis_allows && base) return l.value * *base;
    return 0.0f;
  };
  const auto horizontal = [&](const qel_layout::Length& l) -> std::int32_t {
    const float v = px(l);
    if (exact) return std::max(cells_nearest(v, cell_width), 0);
    if (v >= 23.9999f) return 2;
    return v >= 7.9999f ? 1 : 0;
  };
  const float row_threshold = inside_border ? 11.9999f : 15.9999f;
  const auto vertical = [&](const qel_layout::Length& l) -> std::int32_t {
    const float v = px(l);
    if (exact) return std::max(cells_nearest(v, cell_height), 0);
    return v >= row_threshold ? 1 : 0;
  };
  return {horizontal(style.margin.left), horizontal(style.margin.right),
          vertical(style.margin.top), vertical(style.margin.bottom)};
}

bool has_painted_border(bool border_mark, const qel_layout::LayoutStyle& style) {
  if (!border_mark) return false;
  for (const qel_layout::Length* l :
       {&style.border.left, &style.border.right, &style.border.top, &style.border.bottom}) {
    // A border width given as a percentage does not count, nor does one of zero.
    if (l->kind == qel_layout::LengthKind::pixels && l->value > 0.0f) return true;
  }
  return false;
}

namespace {

// The code points a terminal draws two cells wide.
constexpr std::pair<char32_t, char32_t> kWideRanges[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

}  // namespace

std::int32_t code_point_cells(char32_t c) {
  for (const auto& [first, last] : kWideRanges) {
    if (c >= first && c <= last) return 2;
  }
  return 1;
}

TextCells text_cells(std::string_view text) {
  TextCells out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length; a stray byte counts as one.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4. For
    // E6 97 A5 the value goes 6, 0x197, 0x65E5, which is wide.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    // A sequence cut off by the end of the text still counts as one code point, and the position
    // is held at the text's size.
    at = std::min(at + length, text.size());
    out.cells += code_point_cells(c);
  }
  out.end = at;
  return out;
}

}  // namespace qel_core::layout::terminal

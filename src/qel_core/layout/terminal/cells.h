// Cell arithmetic of the terminal layout, which places the tree on a grid of
// character cells: pixel values become whole cells, and a fill counts only
// when it shows against what is behind it.
//
// Colours are packed as u32 with alpha in the lowest byte, then red, green
// and blue above it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_layout/style.h"

namespace qel_core::layout::terminal {

// value / extent rounded to the nearest cell, halves down (2.5 gives 2); NaN
// gives 0; magnitudes past the i32 range saturate.
std::int32_t cells_nearest(float value, float extent);
// Whole cells that fit in value, at least 0; NaN gives 0.
std::int32_t cells_floor(float value, float extent);
// A length in cells (nearest); below one cell, and anything but a length,
// is 0.
std::int32_t length_cells(const qel_layout::Length& length, float extent);
// A style length in pixels: a length, or a percentage of a known base;
// none otherwise.
std::optional<float> style_pixels(const qel_layout::Length& length, std::optional<float> base);
// The same in cells, the nearest one and at least 0.
std::optional<std::int32_t> style_cells(const qel_layout::Length& length, std::optional<float> base,
                                        float extent);

// A node's margins in cells (left, right, top, bottom). Exact: the nearest
// cell, negative results 0. Otherwise quantised: horizontally 2 cells from
// 23.9999 pixels and 1 from 7.9999; vertically 1 row from 11.9999 pixels
// inside a border, 15.9999 outside. Percentages count against `base` only
// when `axis_allows`.
qel_layout::Edges<std::int32_t> margin_cells(float cell_width, float cell_height,
                                             const qel_layout::LayoutStyle& style,
                                             bool axis_allows, std::optional<float> base,
                                             bool inside_border, bool exact);

// The border is painted (`border_mark`) and some side is a positive length.
bool has_painted_border(bool border_mark, const qel_layout::LayoutStyle& style);

// CIE lightness (0 to 100) of an opaque colour's red, green and blue.
double colour_lightness(std::uint32_t colour);
// `colour` composed over `backdrop` (the backdrop's alpha is not used).
std::uint32_t compose_over(std::uint32_t colour, std::uint32_t backdrop);
// The composition differs from the backdrop by 15 or more in lightness.
bool fill_contrasts(std::uint32_t colour, std::uint32_t backdrop);
// The fill shows at all: more than 3% alpha, and a composition that differs
// from the backdrop by 1.5 in lightness or is saturated and differs.
bool fill_is_visible(std::uint32_t colour, std::uint32_t backdrop);

// The cells a text takes: 2 for each code point of the wide East Asian and
// emoji ranges, 1 for every other (controls and combining marks included),
// with the position just after the text. Well-formed UTF-8 is assumed: each
// lead byte's length is taken as it says.
struct TextCells {
  std::int32_t cells = 0;
  std::size_t end = 0;
  friend bool operator==(const TextCells&, const TextCells&) = default;
};
TextCells text_cells(std::string_view text);
std::int32_t code_point_cells(char32_t c);

}  // namespace qel_core::layout::terminal

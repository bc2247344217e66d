/*
 * Checks the rounding, fill and text-width rules with small tables of cases, most of them placed
 * just beside a threshold. Cell extents are mostly 8 pixels, so the expected counts can be worked
 * out by hand. The fill cases pack their colours through rgba, and case names or values are
 * streamed into failures to identify the row.
 */
#include "qel_core/layout/terminal/cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel_core::layout::terminal {
namespace {

// Packs in the order the colour functions read: alpha lowest, then red, green and blue. Arguments
// must be within 0 to 255, since nothing masks them.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return b << 24 | g << 16 | r << 8 | a;
}

TEST(TerminalCells, NearestRoundsHalvesDownAndSaturates) {
  struct Case {
    float value, extent;
    std::int32_t cells;
  };
  const Case cases[] = {
      {20.0f, 8.0f, 2},     // 2.5
      {20.8f, 8.0f, 3},     // 2.6
      {-20.8f, 8.0f, -3},
      {7.9996f, 8.0f, 1},   // within 1e-4 of a whole cell
      {0.0f, 8.0f, 0},
      {NAN, 8.0f, 0},
      {1e12f, 1.0f, std::numeric_limits<std::int32_t>::max()},
      {-1e12f, 1.0f, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_nearest(c.value, c.extent), c.cells) << c.value;
}

// 15.9999 lies within the tolerance of two cells and 15.9 does not.
TEST(TerminalCells, FloorCountsWholeCellsAndNeverGoesNegative) {
  EXPECT_EQ(cells_floor(15.9999f, 8.0f), 2);
  EXPECT_EQ(cells_floor(15.9f, 8.0f), 1);
  EXPECT_EQ(cells_floor(-5.0f, 8.0f), 0);
  EXPECT_EQ(cells_floor(NAN, 8.0f), 0);
}

// Half of 80 pixels is 40, which is 5 cells of 8. Without a base the same percentage must give
// none rather than 0.
TEST(TerminalCells, StyleCellsTakePercentagesOnlyOfAKnownBase) {
  using qel_layout::Length;
  struct Case {
    Length length;
    std::optional<float> base;
    std::optional<std::int32_t> cells;
  };
  const Case cases[] = {
      {Length::px(20.0f), std::nullopt, 2},     // 2.5 rounds down
      {Length::px(-20.0f), std::nullopt, 0},    // never below 0
      {Length::percent(0.5f), 80.0f, 5},
      {Length::percent(0.5f), std::nullopt, std::nullopt},
      {Length::automatic(), 80.0f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(style_cells(c.length, c.base, 8.0f), c.cells) << c.length.value;
  EXPECT_EQ(style_pixels(Length::percent(0.25f), 40.0f), 10.0f);
}

TEST(TerminalCells, LengthCellsDropsLessThanOneCellAndNonLengths) {
  EXPECT_EQ(length_cells(qel_layout::Length::px(24), 8), 3);
  EXPECT_EQ(length_cells(qel_layout::Length::px(3), 8), 0);
  EXPECT_EQ(length_cells(qel_layout::Length::percent(0.5f), 8), 0);
  EXPECT_EQ(length_cells(qel_layout::Length::automatic(), 8), 0);
}

// Dark grey 32 has a lightness of about 12 over black: past the 1.5 needed to be visible, short of
// the 15 needed to contrast. In the blend, alpha 128 is slightly over half, hence 128 red against
// 127 blue.
TEST(TerminalFill, ContrastAndVisibilityAgainstTheBackdrop) {
  const std::uint32_t black = rgba(0, 0, 0, 255);
  struct Case {
    const char* name;
    std::uint32_t fill;
    bool contrasts, visible;
  };
  const Case cases[] = {
      {"white", rgba(255, 255, 255, 255), true, true},
      {"dark grey", rgba(32, 32, 32, 255), false, true},
      {"transparent white", rgba(255, 255, 255, 0), false, false},
      {"3% white", rgba(255, 255, 255, 7), false, false},
      {"black", black, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_contrasts(c.fill, black), c.contrasts) << c.name;
    EXPECT_EQ(fill_is_visible(c.fill, black), c.visible) << c.name;
  }
  EXPECT_EQ(compose_over(rgba(255, 0, 0, 128), rgba(0, 0, 255, 255)), rgba(128, 0, 127, 255));
}

// Grey 131 over grey 128 moves the lightness by about 1.2 and has no colour spread, so it fails
// both tests. The faint red blends to (132, 124, 124), which differs from the backdrop and passes
// by its saturation.
TEST(TerminalFill, AFaintStrongColourShowsWhereAFaintGreyDoesNot) {
  const std::uint32_t grey = rgba(128, 128, 128, 255);
  struct Case {
    const char* name;
    std::uint32_t fill, backdrop;
    bool visible;
  };
  const Case cases[] = {
      {"opaque black over white", rgba(0, 0, 0, 255), rgba(255, 255, 255, 255), true},
      {"alpha 5", rgba(255, 255, 255, 5), rgba(0, 0, 0, 255), false},
      // The blend moves the lightness by about 1: only the fill's own colour
      // (a spread of 255) makes it show.
      {"faint red over grey", rgba(255, 0, 0, 8), grey, true},
      {"grey over a close grey", rgba(131, 131, 131, 255), grey, false},
      {"grey over the same grey", grey, grey, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_is_visible(c.fill, c.backdrop), c.visible) << c.name;
}

// U+D7A3 closes a wide range and U+D7A4 lies just past it, so that case adds up to 2 + 2 + 1. The
// expected end is the length in bytes, not in code points or cells.
TEST(TerminalCells, TextTakesTwoCellsForWideCodePointsAndOneForTheRest) {
  struct Case {
    std::string_view text;
    std::int32_t cells;
  };
  const Case cases[] = {
      {"\u65E5\u672C", 4}, {"ab", 2}, {"\u00E9", 1}, {"\U0001F600", 2}, {"\u2764", 1},
      {"e\u0301", 2},  // a combining mark counts
      {"\uAC00\uD7A3\uD7A4", 5}, {"\uFF01", 2}, {"\U00020000", 2}, {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_cells(c.text), (TextCells{c.cells, c.text.size()})) << c.text;
  }
}

}  // namespace
}  // namespace qel_core::layout::terminal

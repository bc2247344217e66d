#include "qel_core/layout/terminal/cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel_core::core::terminal {
namespace {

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

TEST(TerminalCells, FloorCountsWholeCellsAndNeverGoesNegative) {
  EXPECT_EQ(cells_floor(15.9999f, 8.0f), 2);
  EXPECT_EQ(cells_floor(15.9f, 8.0f), 1);
  EXPECT_EQ(cells_floor(-5.0f, 8.0f), 0);
  EXPECT_EQ(cells_floor(NAN, 8.0f), 0);
}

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

}  // namespace
}  // namespace qel_core::core::terminal

/*
 * Checks the cell arithmetic and the splitting of lines against tables of inputs and expected
 * results. The last test joins the pieces: a count from filled_cells and the sweep predicate each
 * drive bar_runs. Expected lines are put together from the same two cell constants the drawing
 * code uses, so they are compared byte for byte.
 */
#include "qel_base/terminal/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel_base::terminal {
namespace {

std::string cells(std::string_view cell, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += cell;
  return out;
}
const std::string L = std::string(kLightCell);
const std::string H = std::string(kHeavyCell);

TEST(TerminalCellCount, FollowsWidthOverCellWidth) {
  struct Case {
    float width;
    float cell;
    uint64_t cells;
  } cases[] = {
      {35.95f, 9.0f, 4},   // 3.9944 + 0.01 reaches 4
      {35.85f, 9.0f, 3},   // 3.9833 + 0.01 stays below 4
      {79.995f, 1.0f, 80},
      {79.98f, 1.0f, 79},
      {0.0f, 9.0f, 0},
      {-20.0f, 9.0f, 0},
      {100.0f, 0.0f, 0},   // no cell width: no cells
      {100.0f, -1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 9.0f, 0},
      // A huge width is capped before any text is built from the count.
      {1e30f, 1.0f, kMaxCells},
      {std::numeric_limits<float>::infinity(), 1.0f, kMaxCells},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_count(c.width, c.cell), c.cells) << c.width << " / " << c.cell;
}

TEST(TerminalRule, IsLightCellsThreeBytesEach) {
  EXPECT_EQ(rule_text(3), L + L + L);
  EXPECT_EQ(rule_text(3).size(), 9u);
  EXPECT_EQ(rule_text(0), "");
  // The cap has to come before the multiplication by the cell size, which would overflow here; the
  // result is 65535 * 3 = 196605 bytes.
  EXPECT_EQ(rule_text(std::numeric_limits<uint64_t>::max()).size(), kMaxCells * 3);
}

TEST(TerminalRuns, SplitsLightHeavyLight) {
  struct Case {
    std::string line;
    BarRuns runs;
  } cases[] = {
      {cells(H, 3) + cells(L, 3), {"", cells(H, 3), cells(L, 3)}},
      {cells(L, 1) + cells(H, 3) + cells(L, 2), {cells(L, 1), cells(H, 3), cells(L, 2)}},
      {"", {"", "", ""}},
      {cells(L, 3), {cells(L, 3), "", ""}},
      {cells(H, 3), {"", cells(H, 3), ""}},
      // A second heavy run stays in the trailing part.
      {H + L + H, {"", H, L + H}},
  };
  // The defaulted comparison covers the three strings one by one, so a cell in the wrong run fails
  // even if the joined line is right.
  for (const Case& c : cases) EXPECT_EQ(split_runs(c.line), c.runs) << c.line;
}

TEST(TerminalSweep, MovesOneCellPerPhaseAndWraps) {
  // Lists the heavy cells by index, so "234" means cells 2, 3 and 4. This stays unambiguous only
  // while n is at most 10 and each index is one digit.
  auto heavy_cells = [](uint64_t phase, uint64_t n) {
    std::string out;
    for (uint64_t i = 0; i < n; ++i)
      if (sweep(phase, i, n)) out += std::to_string(i);
    return out;
  };
  EXPECT_EQ(heavy_cells(0, 10), "");
  EXPECT_EQ(heavy_cells(1, 10), "0");
  EXPECT_EQ(heavy_cells(5, 10), "234");
  // Here h = 12 and w = 4 select the cells above 8 and below 12, of which only 9 exists.
  EXPECT_EQ(heavy_cells(12, 10), "9");
  EXPECT_EQ(heavy_cells(13, 10), "");
  // The cycle is n + min(n, 4) = 14 phases long.
  for (uint64_t p = 0; p < 14; ++p) EXPECT_EQ(heavy_cells(p, 10), heavy_cells(p + 14, 10)) << p;
  // Two cells repeat every four steps, one heavy cell at phases 1 and 2.
  EXPECT_EQ(heavy_cells(1, 2), "0");
  EXPECT_EQ(heavy_cells(2, 2), "1");
  EXPECT_EQ(heavy_cells(3, 2), "");
  EXPECT_EQ(heavy_cells(5, 2), "0");
  // One cell is never heavy; no cells, nothing.
  for (uint64_t p = 0; p < 4; ++p) EXPECT_EQ(heavy_cells(p, 1), "");
  EXPECT_FALSE(sweep(3, 0, 0));
}

TEST(TerminalBar, DeterminateFillRoundsHalvesUp) {
  struct Case {
    double percent;
    uint64_t n;
    uint64_t filled;
  } cases[] = {
      {50, 5, 3},  // 2.5 rounds up
      {12.5, 4, 1},  // 0.5 rounds up
      {150, 10, 10},
      {-5, 10, 0},
      {std::nan(""), 10, 0},
      {100, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(filled_cells(c.percent, c.n), c.filled) << c.percent << " of " << c.n;
  EXPECT_EQ(clamp_percent(150), 100);
  EXPECT_EQ(clamp_percent(-5), 0);
  EXPECT_EQ(clamp_percent(std::nan("")), 0);

  const uint64_t filled = filled_cells(50, 5);
  EXPECT_EQ(bar_runs(5, [&](uint64_t i, uint64_t) { return i < filled; }),
            (BarRuns{"", cells(H, 3), cells(L, 2)}));
  EXPECT_EQ(bar_runs(0, [](uint64_t, uint64_t) { return true; }), (BarRuns{"", "", ""}));
  // Phase 5 makes cells 2 to 4 heavy, leaving two light cells before them and five after.
  EXPECT_EQ(bar_runs(10, [](uint64_t i, uint64_t n) { return sweep(5, i, n); }),
            (BarRuns{cells(L, 2), cells(H, 3), cells(L, 5)}));
}

}  // namespace
}  // namespace qel_base::terminal

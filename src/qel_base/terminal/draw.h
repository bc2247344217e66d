// Text-mode drawing of the controls: in the terminal idiom the layout works
// in character cells, and controls draw lines of box-drawing cells and rows
// of glyphs instead of boxes. These are the shared routines: how many cells
// fit into a width, the light rule, the bar line split into its three runs,
// the sweep of an indeterminate bar and the filled count of a determinate
// one.
//
// Every line is built cell by cell (three bytes each), so the count is
// capped at `kMaxCells`: a huge styled width must not make a text of that
// many cells. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qel_base::terminal {

// U+2500 and U+2501 in UTF-8.
inline constexpr std::string_view kLightCell = "\u2500";
inline constexpr std::string_view kHeavyCell = "\u2501";
// Beyond any terminal line; a wider element draws this many cells.
inline constexpr uint64_t kMaxCells = 65535;

// floor(width / cell_width + 0.01), at least 0 and at most kMaxCells; 0
// for a cell width of 0 or less and for a width that is not a number.
uint64_t cell_count(float width, float cell_width);

// n light cells (n capped at kMaxCells).
std::string rule_text(uint64_t n);

// The three runs of a line of light and heavy cells: the light prefix,
// the heavy cells that follow it, and the rest.
struct BarRuns {
  std::string leading;
  std::string middle;
  std::string trailing;
  friend bool operator==(const BarRuns&, const BarRuns&) = default;
};
BarRuns split_runs(std::string_view line);

// Whether cell i of n is heavy.
using FillRule = std::function<bool(uint64_t i, uint64_t n)>;
// A line of n cells (capped at kMaxCells) by the fill rule, split into its
// runs.
BarRuns bar_runs(uint64_t n, const FillRule& heavy);

// Whether cell i of n is heavy in the sweep at phase p: with w = min(n, 4)
// and h = p mod (n + w), the cells strictly between h - w and h.
bool sweep(uint64_t phase, uint64_t i, uint64_t n);

// A progress value limited to [0, 100]; NaN gives 0.
double clamp_percent(double value);
// How many of n cells a determinate bar at `percent` fills: the clamped
// fraction times n, halves rounded away from zero.
uint64_t filled_cells(double percent, uint64_t n);

}  // namespace qel_base::terminal

/*
 * Turns widths, phases and percentages into cell decisions and builds lines of box-drawing cells
 * from them. A fill rule passed to bar_runs is asked once per cell, and the finished line goes to
 * split_runs. The rule can rest on sweep or on a count from filled_cells.
 */
#include "qel_base/terminal/draw.h"

#include <algorithm>
#include <cmath>

namespace qel_base::terminal {

uint64_t cell_count(float width, float cell_width) {
  // The negated comparison also catches NaN, which a plain `<= 0` test would let through.
  if (!(cell_width > 0.0f)) return 0;
  const double n = std::floor(static_cast<double>(width) / static_cast<double>(cell_width) + 0.01);
  if (!(n > 0.0)) return 0;
  // Capped before the cast, because converting an infinite or too large double to uint64_t is
  // undefined.
  if (n >= static_cast<double>(kMaxCells)) return kMaxCells;
  return static_cast<uint64_t>(n);
}

std::string rule_text(uint64_t n) {
  n = std::min(n, kMaxCells);
  std::string out;
  out.reserve(n * kLightCell.size());
  for (uint64_t i = 0; i < n; ++i) out += kLightCell;
  return out;
}

BarRuns split_runs(std::string_view line) {
  // Both cells are three bytes and differ only in the last one, so the runs
  // are found by walking whole cells.
  const size_t cell = kLightCell.size();
  size_t at = 0;
  while (at + cell <= line.size() && line.substr(at, cell) == kLightCell) at += cell;
  const size_t middle_start = at;
  while (at + cell <= line.size() && line.substr(at, cell) != kLightCell) at += cell;
  if (at + cell > line.size()) at = line.size();
  return BarRuns{std::string(line.substr(0, middle_start)), std::string(line.substr(middle_start, at - middle_start)),
                 std::string(line.substr(at))};
}

BarRuns bar_runs(uint64_t n, const FillRule& heavy) {
  n = std::min(n, kMaxCells);
  std::string line;
  line.reserve(n * kLightCell.size());
  for (uint64_t i = 0; i < n; ++i) line += heavy(i, n) ? kHeavyCell : kLightCell;
  return split_runs(line);
}

bool sweep(uint64_t phase, uint64_t i, uint64_t n) {
  // With n at 0, w would be 0 too and the modulo below would divide by zero.
  if (n == 0) return false;
  const uint64_t w = std::min<uint64_t>(n, 4);
  const uint64_t h = phase % (n + w);
  // h - w < i < h, without going below zero.
  return i < h && i + w > h;
}

double clamp_percent(double value) {
  // std::clamp would hand NaN back, and filled_cells would then cast it to an integer, which is
  // undefined.
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, 0.0, 100.0);
}

uint64_t filled_cells(double percent, uint64_t n) {
  const double fraction = std::clamp(clamp_percent(percent) / 100.0, 0.0, 1.0);
  // std::round rounds halves away from zero.
  return static_cast<uint64_t>(std::round(fraction * static_cast<double>(n)));
}

}  // namespace qel_base::terminal

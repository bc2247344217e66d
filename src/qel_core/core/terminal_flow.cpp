/*
 * Lays out items in lines on a grid of whole terminal cells. break_lines divides the items,
 * line_separators finds the space before each one, and line_extent and main_positions use those
 * separators to measure and place a line. grow_line and shrink_line_cells change main sizes in
 * place, so positions worked out earlier no longer fit; separators can change as well, since they
 * depend on whether a boxed item is one cell long.
 */
#include "qel_core/core/terminal_flow.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qel_core::core {

namespace {

constexpr float kEpsilon = 1e-4f;

// The minimum is applied after the maximum and wins a conflict: a maximum of 5 with a minimum of 8
// gives 8.
std::int32_t clamp_to_limits(const FlowItem& item, std::int64_t size) {
  if (item.main_max) size = std::min<std::int64_t>(size, *item.main_max);
  if (item.main_min) size = std::max<std::int64_t>(size, *item.main_min);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
}

// A boxed item that needs no more than a single cell between it and a
// neighbour.
bool single_boxed(const FlowItem& item) {
  return item.boxed && !(item.grow > 0.0f) && item.main_size == 1 && !item.has_text_14;
}

}  // namespace

// The limit sits just under 24 so that a gap a rounding error short of it still gives two cells. A
// gap of 8 gives one, and no gap gives more than two.
std::int32_t flow_column_gap_cells(float pixels) {
  if (pixels >= 23.9999f) return 2;
  return pixels > kEpsilon ? 1 : 0;
}

// A gap of 12 makes a row inside a border but not outside, where it takes 16. Next to a rule child
// any gap above kEpsilon is enough.
std::int32_t flow_row_gap_rows(float pixels, bool inside_border, bool rule_child) {
  const float threshold = inside_border ? 11.9999f : 15.9999f;
  if (pixels >= threshold) return 1;
  return rule_child && pixels > kEpsilon ? 1 : 0;
}

std::int32_t vertical_separator(std::int32_t gap, std::int32_t previous_end_margin,
                                std::int32_t next_start_margin) {
  // Takes the largest of the three instead of their sum, and at most one row: a gap of 1 with
  // margins of 2 and 1 gives 1.
  return std::min(std::max({gap, previous_end_margin, next_start_margin}), 1);
}

std::int32_t horizontal_separator(const FlowItem& previous, const FlowItem& next, std::int32_t gap,
                                  bool pair_alone, bool container_filled) {
  std::int32_t least = 0;
  if (previous.negative_margin || next.negative_margin) {
    least = 1;
  } else if (previous.boxed && next.boxed) {
    least = (container_filled || (previous.fill_shows && next.fill_shows)) ? 1 : 0;
  }
  // A previous item that ends in text and has a trail gives one cell back: margins of 1 and 0 with
  // a gap of 1 make 1 instead of 2.
  const std::int32_t base =
      std::max(least, previous.main_end_margin + next.main_start_margin + gap -
                          std::min(previous.trail, previous.trailing_text ? 1 : 0));
  if (!(next.boxed || next.line_items >= 1)) return base;
  std::int32_t boxed_gap = 2;
  if (pair_alone && previous.boxed && next.boxed && single_boxed(previous) &&
      single_boxed(next)) {
    boxed_gap = 0;
  } else if (single_boxed(next) || single_boxed(previous)) {
    boxed_gap = 1;
  }
  // Cells already in the next item's lead or the previous one's trail count towards the gap, so 2
  // with a lead of 1 leaves 1. Only when both fills show does the full 2 stay.
  if (!(boxed_gap == 2 && previous.fill_shows && next.fill_shows)) {
    boxed_gap = std::max(boxed_gap - next.lead - previous.trail, 0);
  }
  // The boxed gap can widen the separator but never narrows it below the base.
  if ((previous.boxed || previous.line_items >= 1) && boxed_gap >= base) return boxed_gap;
  return base;
}

std::vector<std::int32_t> line_separators(std::span<const FlowItem> items, FlowLine line,
                                          bool horizontal, std::int32_t gap,
                                          bool container_filled) {
  std::vector<std::int32_t> separators;
  if (line.count == 0) return separators;
  separators.reserve(line.count);
  // Entry k is the space before item k, so the first is a bare start margin. The last item's end
  // margin is not included; line_extent adds it.
  separators.push_back(items[line.first].main_start_margin);
  for (std::size_t i = line.first + 1; i < line.first + line.count; ++i) {
    const FlowItem& p = items[i - 1];
    const FlowItem& c = items[i];
    separators.push_back(horizontal
                             ? horizontal_separator(p, c, gap, line.count == 2, container_filled)
                             : vertical_separator(gap, p.main_end_margin, c.main_start_margin));
  }
  return separators;
}

std::vector<FlowLine> break_lines(std::span<const FlowItem> items, std::int32_t gap,
                                  std::int32_t limit) {
  std::vector<FlowLine> lines;
  std::int64_t extent = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FlowItem& item = items[i];
    const std::int64_t own =
        static_cast<std::int64_t>(item.main_start_margin) + item.main_size + item.main_end_margin;
    // Sizes 4, 4 and 4 with a gap of 1 and a limit of 9 break after the second: 4 + 1 + 4 fits, 9
    // + 1 + 4 does not. An item longer than the limit gets a line of its own.
    if (!lines.empty() && lines.back().count > 0 && extent + gap + own > limit) {
      lines.push_back({i, 0});
      extent = 0;
    } else if (lines.empty()) {
      lines.push_back({i, 0});
    } else {
      extent += gap;
    }
    extent += own;
    ++lines.back().count;
  }
  return lines;
}

std::int32_t line_extent(std::span<const FlowItem> items, FlowLine line,
                         std::span<const std::int32_t> separators) {
  if (line.count == 0) return 0;
  std::int64_t extent = items[line.first + line.count - 1].main_end_margin;
  for (std::size_t i = 0; i < line.count; ++i) {
    extent += items[line.first + i].main_size;
    if (i < separators.size()) extent += separators[i];
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(extent, INT32_MIN, INT32_MAX));
}

// Replaces the sizes of growing items instead of adding to them, so `free` has to cover their
// whole size. Three items of equal grow sharing 10 get 3 each, and the spare cell makes the first
// 4.
void grow_line(std::span<FlowItem> items, FlowLine line, std::int32_t free) {
  double total = 0.0;
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    if (items[i].grow > 0.0f) total += items[i].grow;
  }
  if (!(total > 0.0)) return;
  free = std::max(free, 0);
  std::int64_t given = 0;
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    if (!(items[i].grow > 0.0f)) continue;
    items[i].main_size =
        static_cast<std::int32_t>(std::floor(items[i].grow * static_cast<double>(free) / total));
    given += items[i].main_size;
  }
  std::int64_t spare = free - given;
  for (std::size_t i = line.first; i < line.first + line.count && spare > 0; ++i) {
    if (!(items[i].grow > 0.0f)) continue;
    ++items[i].main_size;
    --spare;
  }
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    // Limits come last and their effect is not shared out again, so the sizes may no longer add up
    // to `free`.
    if (items[i].grow > 0.0f) items[i].main_size = clamp_to_limits(items[i], items[i].main_size);
  }
}

std::int32_t shrink_line_cells(std::span<FlowItem> items, FlowLine line, std::int32_t excess,
                               bool horizontal) {
  const std::size_t end = line.first + line.count;
  if (horizontal) {
    while (excess > 0) {
      std::optional<std::size_t> widest;
      for (std::size_t i = line.first; i < end; ++i) {
        if (!items[i].trims || items[i].main_size < 5) continue;
        // Ties go to the later item. Widths 8 and 6 with an excess of 3 become 7 and 6, then 6 and
        // 6, then 6 and 5. No item is trimmed below 4.
        if (!widest || items[i].main_size >= items[*widest].main_size) widest = i;
      }
      if (!widest) break;
      --items[*widest].main_size;
      --excess;
    }
  }
  // The first two passes stop at the content minimum, the last two only at the plain minimum. In
  // each pair, shrink weights decide first, then size alone, which also reaches items with no
  // shrink.
  for (int pass = 0; pass < 4 && excess > 0; ++pass) {
    const bool respect = pass < 2;
    const bool weighted = pass % 2 == 0;
    while (excess > 0) {
      std::optional<std::size_t> largest;
      double largest_weight = 0.0;
      for (std::size_t i = line.first; i < end; ++i) {
        const FlowItem& item = items[i];
        if (item.line_items != 0) continue;
        const std::int32_t floor =
            respect ? std::max(item.content_minimum, item.minimum) : item.minimum;
        if (item.main_size <= floor) continue;
        if (weighted && !(item.shrink > 0.0f)) continue;
        const double weight = weighted ? static_cast<double>(item.shrink) * item.main_size
                                       : static_cast<double>(item.main_size);
        if (!largest || weight >= largest_weight) {
          largest = i;
          largest_weight = weight;
        }
      }
      if (!largest) break;
      --items[*largest].main_size;
      --excess;
    }
  }
  // What remains is the overflow that could not be removed.
  return excess;
}

std::vector<std::int32_t> main_positions(std::span<const FlowItem> items, FlowLine line,
                                         std::span<const std::int32_t> separators,
                                         FlowJustify justify,
                                         std::optional<std::int32_t> fixed_main_content,
                                         bool reverse) {
  std::vector<std::int32_t> positions(line.count, 0);
  if (line.count == 0) return positions;
  const std::int64_t extent = line_extent(items, line, separators);
  std::int64_t free = 0;
  std::int64_t overflow = 0;
  // At most one of the two becomes nonzero, and overflow is kept negative. Without a fixed size
  // both stay 0, so justification moves nothing.
  if (fixed_main_content) {
    const std::int64_t left = *fixed_main_content - extent;
    (left > 0 ? free : overflow) = left;
  }
  std::int64_t auto_count = 0;
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    auto_count += (items[i].auto_start ? 1 : 0) + (items[i].auto_end ? 1 : 0);
  }
  const auto n = static_cast<std::int64_t>(line.count);
  std::int64_t auto_share = 0;
  std::int64_t auto_rest = 0;
  std::int64_t lead = 0;
  std::int64_t gap_extra = 0;
  std::int64_t gap_rest = 0;
  // Any auto margin switches justification off, even when there is no free space to share.
  if (auto_count > 0) {
    auto_share = free / auto_count;
    auto_rest = free % auto_count;
  } else {
    switch (justify) {
      case FlowJustify::end:
      case FlowJustify::flex_end:
        lead = free + overflow;
        break;
      case FlowJustify::center:
        // Five free cells give a lead of 2, and an overflow of five gives -2.
        lead = free / 2 - (-overflow) / 2;
        break;
      case FlowJustify::space_between:
        if (n >= 2) {
          // Three items with 5 free cells get 3 extra cells in the first gap and 2 in the second.
          gap_extra = free / (n - 1);
          gap_rest = free % (n - 1);
        }
        break;
      case FlowJustify::space_evenly:
        // The remainder is not handed out: 10 free cells around three items give 2 per gap and
        // leave 2 at the end.
        lead = free / (n + 1);
        gap_extra = lead;
        break;
      case FlowJustify::space_around:
        gap_extra = free / n;
        lead = gap_extra / 2;
        break;
      default:
        break;
    }
  }
  // One auto-margin share, with a cell more for the first margins that take
  // the remainder.
  std::int64_t margins_seen = 0;
  const auto take_share = [&] { return auto_share + (margins_seen++ < auto_rest ? 1 : 0); };
  const std::int64_t line_main = fixed_main_content ? *fixed_main_content : extent;
  std::int64_t previous_end = lead;
  for (std::size_t k = 0; k < line.count; ++k) {
    const FlowItem& item = items[line.first + k];
    std::int64_t position = previous_end + (k < separators.size() ? separators[k] : 0);
    if (item.auto_start) position += take_share();
    std::int64_t end = position + item.main_size;
    if (k + 1 < line.count) end += gap_extra + (static_cast<std::int64_t>(k) < gap_rest ? 1 : 0);
    // Reversing mirrors the item within the line: in 20 cells, an item of 5 at 3 moves to 12.
    positions[k] = static_cast<std::int32_t>(
        reverse ? line_main - (position + item.main_size) : position);
    // Added after the position is stored, so an end margin moves only the items that follow.
    if (item.auto_end) end += take_share();
    previous_end = end;
  }
  return positions;
}

std::int32_t cross_offset(FlowCrossAlign align, bool auto_start, bool auto_end,
                          std::int32_t line_cross, std::int32_t size, std::int32_t start_margin,
                          std::int32_t end_margin) {
  const auto at_end = [&] { return line_cross - size - end_margin; };
  const auto centred = [&] {
    // An odd cell falls after the item: a size of 4 in 10 cells with a start margin of 1 sits at
    // 3.
    return start_margin + (line_cross - start_margin - size - end_margin) / 2;
  };
  // Auto margins take precedence over the alignment.
  if (auto_start && auto_end) return centred();
  if (auto_start) return at_end();
  if (auto_end) return start_margin;
  switch (align) {
    case FlowCrossAlign::end: return at_end();
    case FlowCrossAlign::center: return centred();
    case FlowCrossAlign::start:
    case FlowCrossAlign::stretch: break;
  }
  return start_margin;
}

}  // namespace qel_core::core

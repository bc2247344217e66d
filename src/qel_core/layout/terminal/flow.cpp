/*
 * Lays out a container's in-flow children along one main axis, in whole cells, for block stacks
 * and for flex rows and columns. flow_children builds two parallel vectors, items and kids,
 * sharing one index, and a FlowLine is a range into both. Each line then goes through separators,
 * growing, shrinking, cross sizing and positioning, in that order, since each step reads sizes the
 * earlier ones wrote. Separator 0 of a line is the first item's start margin, and the later ones
 * already contain the margins between neighbours; line_extent and main_positions depend on that.
 * Sums are kept in 64 bits and clamped when narrowed.
 */
#include "qel_core/layout/terminal/flow.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/terminal/measure.h"
#include "qel_core/layout/terminal/queries.h"

namespace qel_core::layout::terminal {

namespace {

constexpr float kEpsilon = 1e-4f;

// The minimum is applied after the maximum and so wins a conflict: with a maximum of 5 and a
// minimum of 8 the result is 8.
std::int32_t clamp_to_limits(const FlowItem& item, std::int64_t size) {
  if (item.main_max) size = std::min<std::int64_t>(size, *item.main_max);
  if (item.main_min) size = std::max<std::int64_t>(size, *item.main_min);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
}

// A boxed item that needs no more than a single cell between it and a
// neighbour.
bool single_boxed(const FlowItem& item) {
  // The size read here is the one before growing and shrinking, because separators are computed
  // first. Growing items are excluded, as their size is still to be decided.
  return item.boxed && !(item.grow > 0.0f) && item.main_size == 1 && !item.has_text_14;
}

}  // namespace

// A gap of 1 pixel already yields a cell, and 24 pixels or more yield 2, the most a column gap can
// take.
std::int32_t flow_column_gap_cells(float pixels) {
  if (pixels >= 23.9999f) return 2;
  return pixels > kEpsilon ? 1 : 0;
}

// A gap of 14 pixels is one row inside a border and none outside it. With rule_child set, any gap
// above the epsilon is enough for a row.
std::int32_t flow_row_gap_rows(float pixels, bool inside_border, bool rule_child) {
  const float threshold = inside_border ? 11.9999f : 15.9999f;
  if (pixels >= threshold) return 1;
  return rule_child && pixels > kEpsilon ? 1 : 0;
}

std::int32_t vertical_separator(std::int32_t gap, std::int32_t previous_end_margin,
                                std::int32_t next_start_margin) {
  // Margins and gap collapse to the largest of the three instead of adding up, and the cap keeps
  // stacked items at most one row apart. A start margin of 3 therefore counts in full only for the
  // first item of a line, where line_separators uses it directly.
  return std::min(std::max({gap, previous_end_margin, next_start_margin}), 1);
}

// Works out two candidates. The base adds margins and gap and respects a least value; the boxed
// gap starts at 2, drops for single-cell boxes, and is reduced by the padding and border cells
// already on the facing sides. Example: two wider boxes without visible fills, no margins or gap,
// next.lead 1 and previous.trail 0, in an unfilled container: base is 0, boxed gap is 2 - 1 = 1,
// so the result is 1.
std::int32_t horizontal_separator(const FlowItem& previous, const FlowItem& next, std::int32_t gap,
                                  bool pair_alone, bool container_filled) {
  std::int32_t least = 0;
  if (previous.negative_margin || next.negative_margin) {
    least = 1;
  } else if (previous.boxed && next.boxed) {
    least = (container_filled || (previous.fill_shows && next.fill_shows)) ? 1 : 0;
  }
  // The trail of an item with trailing text includes one extra cell for it, so that cell is taken
  // off here and not counted twice.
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
  // When both fills show, padding is part of the painted area and does not read as space between
  // the boxes, so a gap of 2 is kept whole.
  if (!(boxed_gap == 2 && previous.fill_shows && next.fill_shows)) {
    boxed_gap = std::max(boxed_gap - next.lead - previous.trail, 0);
  }
  // The boxed gap can only widen the result. It is used when the previous item is a box or holds
  // line items too, and when it is no smaller than the base.
  if ((previous.boxed || previous.line_items >= 1) && boxed_gap >= base) return boxed_gap;
  return base;
}

// Returns one entry per item of the line, the first being its start margin. The count of 2 passed
// on as pair_alone lets two single-cell boxes that make up a whole line touch.
std::vector<std::int32_t> line_separators(std::span<const FlowItem> items, FlowLine line,
                                          bool horizontal, std::int32_t gap,
                                          bool container_filled) {
  std::vector<std::int32_t> separators;
  if (line.count == 0) return separators;
  separators.reserve(line.count);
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

// Fills lines greedily, adding full margins and the gap rather than the separators computed later.
// With a limit of 10, a gap of 1 and marginless items of 4 cells, two fit (9) and the third would
// reach 14, so it starts a new line. An item larger than the limit gets a line of its own, so no
// returned line is empty.
std::vector<FlowLine> break_lines(std::span<const FlowItem> items, std::int32_t gap,
                                  std::int32_t limit) {
  std::vector<FlowLine> lines;
  std::int64_t extent = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FlowItem& item = items[i];
    const std::int64_t own =
        static_cast<std::int64_t>(item.main_start_margin) + item.main_size + item.main_end_margin;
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

// Start margins arrive through the separators, so only the last item's end margin is added apart.
// Sizes 3 and 4 with separators 1 and 2 and an end margin of 1 give 11.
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

// Sets the size of growing items instead of adding to it, so free must be measured while they
// stand at 0. With 10 free cells and three equal growers, the floors give 3 each and the spare
// cell goes to the first: 4, 3, 3.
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
  // Each floor drops less than one cell, so the spare is smaller than the number of growers and
  // one pass hands it out.
  std::int64_t spare = free - given;
  for (std::size_t i = line.first; i < line.first + line.count && spare > 0; ++i) {
    if (!(items[i].grow > 0.0f)) continue;
    ++items[i].main_size;
    --spare;
  }
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    // Limits come last, and cells cut off by a maximum are not offered to the others. A minimum
    // can push the line past its room; the shrinking step in flow_children deals with that
    // afterwards.
    if (items[i].grow > 0.0f) items[i].main_size = clamp_to_limits(items[i], items[i].main_size);
  }
}

// Takes one cell at a time from the widest trimming item, the later one on a tie, and leaves every
// item it cuts at 4 cells or more. Sizes 6 and 6 with an excess of 3 go to 6,5, then 5,5, then
// 5,4. The return value is the excess that could not be removed.
std::int32_t trim_line_cells(std::span<FlowItem> items, FlowLine line, std::int32_t excess) {
  const std::size_t end = line.first + line.count;
  while (excess > 0) {
    std::optional<std::size_t> widest;
    for (std::size_t i = line.first; i < end; ++i) {
      if (!items[i].trims || items[i].main_size < 5) continue;
      if (!widest || items[i].main_size >= items[*widest].main_size) widest = i;
    }
    if (!widest) break;
    --items[*widest].main_size;
    --excess;
  }
  return excess;
}

// Runs up to four passes, each more severe than the last: weighted by shrink factor and then by
// size alone, first down to the content minimum and then down to the bare minimum. The unweighted
// passes also take from items whose shrink factor is 0. Whatever excess remains is returned.
std::int32_t shrink_line_passes(std::span<FlowItem> items, FlowLine line, std::int32_t excess) {
  const std::size_t end = line.first + line.count;
  for (int pass = 0; pass < 4 && excess > 0; ++pass) {
    const bool respect = pass < 2;
    const bool weighted = pass % 2 == 0;
    while (excess > 0) {
      std::optional<std::size_t> largest;
      double largest_weight = 0.0;
      for (std::size_t i = line.first; i < end; ++i) {
        const FlowItem& item = items[i];
        // Items holding line items are left alone here; shrink_line has its own floors for them.
        if (item.line_items != 0) continue;
        const std::int32_t floor =
            respect ? std::max(item.content_minimum, item.minimum) : item.minimum;
        if (item.main_size <= floor) continue;
        if (weighted && !(item.shrink > 0.0f)) continue;
        // The weight is recomputed after every cell. Sizes 10 and 6 with factors 1 and 2 weigh 10
        // and 12, so the second loses a cell; at 10 against 10 the later one loses again, and at
        // 10 against 8 the first one does.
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
  return excess;
}

std::int32_t shrink_line_cells(std::span<FlowItem> items, FlowLine line, std::int32_t excess,
                               bool horizontal) {
  // Trimming goes first because it takes cells from items that have opted into it, before the
  // general passes touch the rest. Items with line items can lose cells here only through that
  // trimming.
  if (horizontal) excess = trim_line_cells(items, line, excess);
  return shrink_line_passes(items, line, excess);
}

// Removes the excess in stages: separators wider than 1, then items with line items down to the
// larger of their least size and row span, then down to the least size, and finally whole items.
// Both items and separators are changed in place. The result can be negative, because the last
// stage may give up more than was asked, so callers must compare with zero rather than test for
// equality.
std::int32_t shrink_line(std::span<FlowItem> items, FlowLine line,
                         std::span<std::int32_t> separators, std::int32_t excess) {
  const std::size_t end = line.first + line.count;
  const auto least = [](const FlowItem& item) {
    // The least size is 3 cells for one line item, 7 for two and 11 for three. The product is
    // taken in 64 bits.
    return static_cast<std::int64_t>(4) * item.line_items - 1;
  };
  while (excess > 0) {
    std::optional<std::size_t> widest;
    // Starts at 1 because entry 0 is the line's leading margin, which is not reduced. Ties go to
    // the later separator.
    for (std::size_t s = 1; s < separators.size(); ++s) {
      if (separators[s] > 1 && (!widest || separators[s] >= separators[*widest])) widest = s;
    }
    if (widest) {
      --separators[*widest];
      --excess;
      continue;
    }
    std::optional<std::size_t> pick;
    std::int64_t pick_over = 0;
    for (std::size_t i = line.first; i < end; ++i) {
      const FlowItem& item = items[i];
      if (item.line_items < 1) continue;
      const std::int64_t over = item.main_size - std::max<std::int64_t>(least(item), item.row_span);
      if (over > 0 && (!pick || over >= pick_over)) {
        pick = i;
        pick_over = over;
      }
    }
    // Reached when every such item is at or below its row span or least size; row spans are now
    // given up as well.
    if (!pick) {
      for (std::size_t i = line.first; i < end; ++i) {
        const FlowItem& item = items[i];
        if (item.line_items < 1 || item.main_size <= least(item)) continue;
        if (!pick || item.main_size >= items[*pick].main_size) pick = i;
      }
    }
    if (pick) {
      --items[*pick].main_size;
      --excess;
      continue;
    }
    // Nothing can lose a single cell: whole runs go, from the end.
    for (std::size_t i = end; i-- > line.first && excess > 0;) {
      FlowItem& item = items[i];
      if (item.line_items < 1 || item.main_size <= 0) continue;
      // A single line item goes as a whole: at 3 cells with an excess of 1 it drops to 0 and the
      // excess becomes -2. Items with several give up just what is needed.
      const std::int32_t given = item.line_items == 1 ? item.main_size
                                                       : std::min(excess, item.main_size);
      item.main_size -= given;
      excess -= given;
    }
    // By now either the excess is gone or every item with line items is at 0, and another round
    // would find nothing to take and loop forever.
    break;
  }
  return excess;
}

// Returns each item's main offset from the content start. Free space exists only when
// fixed_main_content is given; otherwise items sit packed, and justification and automatic margins
// have nothing to share out. For reverse the positions are computed forwards and then mirrored.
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
  // Automatic margins absorb all the free space, so justification applies only when the line has
  // none.
  if (auto_count > 0) {
    auto_share = free / auto_count;
    auto_rest = free % auto_count;
  } else {
    switch (justify) {
      case FlowJustify::end:
      case FlowJustify::flex_end:
        // One of the two is zero. On overflow the lead is negative and the line sticks out at its
        // start instead of its end.
        lead = free + overflow;
        break;
      case FlowJustify::center:
        lead = free / 2 - (-overflow) / 2;
        break;
      case FlowJustify::space_between:
        if (n >= 2) {
          // With 7 free cells and three items, each of the two gaps gets 3 and the first takes the
          // odd one: 4, then 3.
          gap_extra = free / (n - 1);
          gap_rest = free % (n - 1);
        }
        break;
      case FlowJustify::space_evenly:
        // The remainder is not spread: 10 free cells and three items give a lead and gaps of 2,
        // and the leftover stays after the last item.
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
  // Must be called in the order the margins lie on the line. With 5 free cells and three automatic
  // margins it returns 2, 2 and 1.
  const auto take_share = [&] { return auto_share + (margins_seen++ < auto_rest ? 1 : 0); };
  const std::int64_t line_main = fixed_main_content ? *fixed_main_content : extent;
  std::int64_t previous_end = lead;
  for (std::size_t k = 0; k < line.count; ++k) {
    const FlowItem& item = items[line.first + k];
    std::int64_t position = previous_end + (k < separators.size() ? separators[k] : 0);
    if (item.auto_start) position += take_share();
    std::int64_t end = position + item.main_size;
    // Extra space follows every item but the last, so it lands between items and not at the line's
    // end.
    if (k + 1 < line.count) end += gap_extra + (static_cast<std::int64_t>(k) < gap_rest ? 1 : 0);
    // Mirroring turns an item of 3 cells at 0 on a line of 10 into position 7. Without a fixed
    // size the line's own extent serves as the mirror length.
    positions[k] = static_cast<std::int32_t>(
        reverse ? line_main - (position + item.main_size) : position);
    if (item.auto_end) end += take_share();
    previous_end = end;
  }
  return positions;
}

// Automatic margins are looked at before the alignment: both centre the item, one alone pushes it
// to the opposite side. Centring a size of 4 with a start margin of 1 in a line of 10 gives 1 + 5
// / 2 = 3. Stretch sits at the start margin, since the caller has already enlarged the item.
std::int32_t cross_offset(FlowCrossAlign align, bool auto_start, bool auto_end,
                          std::int32_t line_cross, std::int32_t size, std::int32_t start_margin,
                          std::int32_t end_margin) {
  const auto at_end = [&] { return line_cross - size - end_margin; };
  const auto centred = [&] {
    return start_margin + (line_cross - start_margin - size - end_margin) / 2;
  };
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

namespace {

using qel_layout::AlignItems;
using qel_layout::AlignContent;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LengthKind;
using qel_layout::LayoutStyle;

// What the arrangement keeps of a child beside its flow item.
struct FlowChild {
  NodeKey key = 0;
  // Carried over from the frame's in-flow entry and handed on as the order of the placed cells.
  std::uint32_t index = 0;
  // None when the flex basis is automatic, or a percentage of a main size that is not known; the
  // child is then measured.
  std::optional<std::int32_t> basis;
  std::int32_t cross_start_margin = 0;
  std::int32_t cross_end_margin = 0;
  bool cross_auto_start = false;
  bool cross_auto_end = false;
  // Set when the alignment stretches, neither cross margin is automatic, and the cross size counts
  // as automatic.
  bool stretch = false;
  FlowCrossAlign align = FlowCrossAlign::stretch;
  // Filled in by the cross sizing step, first from measurement and then, for stretched children,
  // from the line.
  std::int32_t cross_size = 0;
};

// Goes back from whole cells to pixels so that percentages resolve against the rounded size: 10
// cells of 8 are a base of 80. An unknown size stays unknown.
std::optional<float> pixels(std::optional<std::int32_t> cells, float extent) {
  if (!cells) return std::nullopt;
  return static_cast<float>(*cells) * extent;
}

FlowJustify justify_of(AlignContent a) {
  switch (a) {
    case AlignContent::normal: return FlowJustify::not_set;
    case AlignContent::start: return FlowJustify::start;
    case AlignContent::end: return FlowJustify::end;
    case AlignContent::flex_start: return FlowJustify::flex_start;
    case AlignContent::flex_end: return FlowJustify::flex_end;
    case AlignContent::center: return FlowJustify::center;
    case AlignContent::stretch: return FlowJustify::stretch;
    case AlignContent::space_between: return FlowJustify::space_between;
    case AlignContent::space_around: return FlowJustify::space_around;
    case AlignContent::space_evenly: return FlowJustify::space_evenly;
  }
  return FlowJustify::not_set;
}

// Baseline alignment is taken as start.
FlowCrossAlign cross_align_of(AlignItems a) {
  switch (a) {
    case AlignItems::start:
    case AlignItems::flex_start:
    case AlignItems::self_start:
    case AlignItems::baseline: return FlowCrossAlign::start;
    case AlignItems::end:
    case AlignItems::flex_end:
    case AlignItems::self_end:
    // The last baseline counts as end, unlike the first one, which counts as start.
    case AlignItems::last_baseline: return FlowCrossAlign::end;
    case AlignItems::center: return FlowCrossAlign::center;
    case AlignItems::normal:
    case AlignItems::stretch: return FlowCrossAlign::stretch;
  }
  return FlowCrossAlign::stretch;
}

// Looks at the style itself because margin_cells turns negative margins into 0 and so loses the
// sign. A percentage needs no base for this.
bool negative(const Length& l) {
  return (l.kind == LengthKind::pixels || l.kind == LengthKind::percent) && l.value < 0.0f;
}

// Every child is decorative or absolutely positioned.
bool only_marks_or_out_of_flow(const LayoutTree& tree, NodeKey key) {
  // A node without children passes too, so the caller checks the child count as well.
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (!is_decorative(tree, c) && !tree.style_of(c).is_absolutely_positioned()) return false;
  }
  return true;
}

}  // namespace

// Serves both measuring and full layout: it returns the content size in cells, and places children
// only when the frame asks for a full layout. The main size is that of the longest line; the cross
// size is the sum of the lines and the gaps between them. Children are measured through
// measure_cells, possibly several times, as their main size changes between the steps.
ContentCells flow_children(LayoutContext& context, const ContainerFrame& frame) {
  if (frame.in_flow.empty()) return {};
  LayoutTree& tree = context.tree();
  const TerminalSettings& settings = frame.settings;
  const float cw = settings.cell_width;
  const float ch = settings.cell_height;
  const LayoutStyle& s = tree.style_of(frame.key);
  // A block container (flow-root is one too) stacks its children.
  const bool block =
      s.display == qel_layout::Display::block || s.display == qel_layout::Display::flow_root;
  const bool horizontal = !block && (s.flex_direction == FlexDirection::row ||
                                     s.flex_direction == FlexDirection::row_reverse);
  const bool reverse = !block && (s.flex_direction == FlexDirection::row_reverse ||
                                  s.flex_direction == FlexDirection::column_reverse);
  const AlignItems default_align = block ? AlignItems::stretch : s.align_items;
  const bool wrap = s.display == qel_layout::Display::flex && s.flex_wrap != qel_layout::FlexWrap::nowrap;
  const bool inside = context.inside_border();
  const bool container_flag_8 = tree.node(frame.key).terminal_hints.flag(8) != 0;

  const float column_gap_px = style_pixels(s.gap.width, frame.inputs.parent_width).value_or(0.0f);
  const float row_gap_px = style_pixels(s.gap.height, frame.inputs.parent_height).value_or(0.0f);
  const std::int32_t column_gap = flow_column_gap_cells(column_gap_px);
  // A rule child lowers the row threshold only when items are stacked; between wrapped rows the
  // plain threshold applies.
  const std::int32_t row_gap = flow_row_gap_rows(row_gap_px, inside, !horizontal && frame.rule_child);
  const std::int32_t main_gap = horizontal ? column_gap : row_gap;
  const std::int32_t cross_gap = horizontal ? row_gap : column_gap;

  const std::optional<std::int32_t> content_width = frame.content_width();
  const std::optional<std::int32_t> content_height = frame.content_height();
  const std::optional<std::int32_t> main_fixed_outer = horizontal ? frame.fixed_width : frame.fixed_height;
  // Fixed and merely known are different things here. Growing and justification need a fixed main
  // size, while wrapping and shrinking need only main_content. Later steps dereference
  // main_content and cross_content on the strength of these flags, so a fixed size must come with
  // a content size.
  const bool main_fixed = main_fixed_outer.has_value();
  const bool cross_fixed = (horizontal ? frame.fixed_height : frame.fixed_width).has_value();
  const std::optional<std::int32_t> main_content = horizontal ? content_width : content_height;
  const std::optional<std::int32_t> cross_content = horizontal ? content_height : content_width;
  const float main_extent = horizontal ? cw : ch;
  const CellSizes base{content_width, content_height};
  const std::optional<float> base_width_px = pixels(content_width, cw);
  const std::optional<float> main_content_px = pixels(main_content, main_extent);

  // Converts a main and cross pair back to width and height, so the steps below need not know the
  // direction.
  const auto cells_of = [&](std::optional<std::int32_t> main, std::optional<std::int32_t> cross) {
    return horizontal ? CellSizes{main, cross} : CellSizes{cross, main};
  };

  // Item records.
  const std::size_t n = frame.in_flow.size();
  std::vector<FlowItem> items(n);
  std::vector<FlowChild> kids(n);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = frame.in_flow[i].key;
    const LayoutStyle& cs = tree.style_of(c);
    const TerminalHints& h = tree.node(c).terminal_hints;
    const Classification cls = classify(tree, c);
    FlowItem& it = items[i];
    FlowChild& k = kids[i];
    k.key = c;
    k.index = frame.in_flow[i].index;
    k.basis = style_cells(cs.flex_basis, main_content_px, main_extent);
    it.main_min = style_cells(horizontal ? cs.min_size.width : cs.min_size.height, main_content_px,
                              main_extent);
    it.main_max = style_cells(horizontal ? cs.max_size.width : cs.max_size.height, main_content_px,
                              main_extent);
    // Vertical margins given as percentages also resolve against the content width. A child with
    // only out-of-flow content gets exact margins instead of the quantised ones.
    qel_layout::Edges<std::int32_t> m =
        margin_cells(cw, ch, cs, base_width_px.has_value(), base_width_px, inside,
                     only_out_of_flow(tree, c));
    if (horizontal && h.flag(3) == 0 && !h.is_text() && h.flag(6) == 0 &&
        tree.child_count(c) != 0 && !tree.node(c).measure() && cs.size.width.is_auto() &&
        !only_marks_or_out_of_flow(tree, c)) {
      // Cells the child bleeds into are taken out of its side margins. Nothing stops the margins
      // from going below zero here; between two items, horizontal_separator holds the result at
      // its least value.
      const BleedCells bleed = bleed_cells(tree, c, settings, inside,
                                                 base_width_px.has_value(), base_width_px);
      m.left -= bleed.left_taken;
      m.right -= bleed.right_taken;
    }
    // Replaces the quantised top margin with the nearest row count: 48 pixels on rows of 16 become
    // 3 rows instead of 1.
    if (container_flag_8) {
      if (const auto top = style_pixels(cs.margin.top, base_width_px)) {
        m.top = std::max(cells_nearest(*top, ch), 0);
      }
    }
    it.main_start_margin = horizontal ? m.left : m.top;
    it.main_end_margin = horizontal ? m.right : m.bottom;
    k.cross_start_margin = horizontal ? m.top : m.left;
    k.cross_end_margin = horizontal ? m.bottom : m.right;
    it.auto_start = (horizontal ? cs.margin.left : cs.margin.top).is_auto();
    it.auto_end = (horizontal ? cs.margin.right : cs.margin.bottom).is_auto();
    k.cross_auto_start = (horizontal ? cs.margin.top : cs.margin.left).is_auto();
    k.cross_auto_end = (horizontal ? cs.margin.bottom : cs.margin.right).is_auto();
    const AlignItems align = cs.align_self.value_or(default_align);
    k.align = cross_align_of(align);
    // In a row, a height that is not in pixels, such as a percentage, also counts as automatic
    // when cls.line is 0. In a column only an automatic width does.
    const bool cross_auto =
        horizontal ? (cs.size.height.is_auto() ||
                      (cls.line == 0 && cs.size.height.kind != LengthKind::pixels))
                   : cs.size.width.is_auto();
    k.stretch = (align == AlignItems::normal || align == AlignItems::stretch) &&
                !k.cross_auto_start && !k.cross_auto_end && cross_auto;
    // Only empty children without flag 0 may shrink away completely; the others keep one cell.
    it.minimum = cls.empty ? (h.flag(0) != 0 ? 1 : 0) : 1;
    it.negative_margin = horizontal && (negative(cs.margin.left) || negative(cs.margin.right));
    it.boxed = h.flag(3) != 0;
    it.fill_shows = fill_is_visible(h.fill, backdrop_of(tree, c, settings.default_background));
    it.trailing_text = horizontal && trailing_text(tree, c);
    it.trims = horizontal && h.flag(15) != 0 && cs.flex_shrink > 0.0f;
    it.has_text_14 = subtree_has_text_14(tree, c);
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    it.line_items = line_items(tree, c);
    it.row_span = row_span(tree, c);
  }

  // 1. Main sizes.
  for (std::size_t i = 0; i < n; ++i) {
    FlowItem& it = items[i];
    const FlowChild& k = kids[i];
    const bool grows = it.grow > 0.0f;
    // These start at 0 so that the free space in step 5 covers all they can get; grow_line then
    // sets their size.
    if (main_fixed && !wrap && grows) {
      it.main_size = 0;
      continue;
    }
    // A growing item with a basis below one cell is measured instead, so a container without a
    // fixed size still makes room for its content.
    if (k.basis && !(grows && *k.basis < 1)) {
      std::int64_t v = *k.basis;
      if (it.main_max) v = std::min<std::int64_t>(v, *it.main_max);
      if (it.main_min) v = std::max<std::int64_t>(v, *it.main_min);
      it.main_size = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
      continue;
    }
    std::optional<std::int32_t> available_main;
    // In a row whose fixed outer width is under 2 cells, the child is measured without a main
    // limit.
    if (main_content && !(horizontal && main_fixed && *main_fixed_outer < 2)) {
      available_main = std::max(*main_content - it.main_start_margin - it.main_end_margin, 0);
    }
    std::optional<std::int32_t> cross_room;
    if (cross_content) {
      cross_room = std::max(*cross_content - k.cross_start_margin - k.cross_end_margin, 0);
    }
    // The cross size is imposed only when the container fixes it. Otherwise the line's cross size
    // is not known yet and the child is measured freely.
    const std::optional<std::int32_t> known_cross =
        k.stretch && cross_fixed ? cross_room : std::nullopt;
    const auto size = layout::terminal::measure_cells(context, k.key, settings, qel_layout::RequestedAxis::both,
                                                      cells_of(std::nullopt, known_cross),
                                                      cells_of(available_main, cross_room), base);
    it.main_size = horizontal ? size.width : size.height;
  }

  // Lead and trail of boxed items in a row.
  if (horizontal) {
    for (std::size_t i = 0; i < n; ++i) {
      FlowItem& it = items[i];
      const NodeKey c = kids[i].key;
      const Classification cls = classify(tree, c);
      const TerminalHints& h = tree.node(c).terminal_hints;
      const bool filled = (cls.block & 1) != 0 && it.fill_shows;
      const BoxCells b = box_cells(tree, c, cls.packed(), base_width_px.has_value(),
                                      base_width_px, settings, inside, filled);
      it.lead = b.padding_left + b.border_left;
      it.trail = b.border_right + b.padding_right + (it.trailing_text ? 1 : 0);
      const std::optional<std::int32_t> width =
          style_cells(tree.style_of(c).size.width, base_width_px, cw);
      const std::int32_t mark = beside_text(tree, c) ? 1 : h.count_a;
      // Compares the declared width with what the mark and its padding take up. With lead 0, mark
      // 1 and trail 0, a width of 3 qualifies and the mark gets at least one cell on both sides.
      const bool wide_mark = cls.decorative && width &&
                             static_cast<std::int64_t>(*width) >
                                 static_cast<std::int64_t>(it.lead) + mark + it.trail;
      const bool clear_text_box = h.flag(3) != 0 && (h.fill & 0xFF) == 0 && h.flag(16) == 0 &&
                                  subtree_has_text_13(tree, c) && !it.has_text_14 &&
                                  it.main_size >= 3;
      if (wide_mark || clear_text_box) {
        it.lead = std::max(it.lead, 1);
        it.trail = std::max(it.trail, 1);
      }
    }
  }

  // 2. Lines.
  std::vector<FlowLine> lines;
  // Without a known main size there is no limit to break at, so all items share one line.
  if (!wrap || !main_content) {
    lines.push_back({0, n});
  } else {
    lines = break_lines(items, main_gap, *main_content);
    // Growing items are reset only after breaking, because break_lines needs their natural sizes.
    // Step 5 will size them line by line.
    if (main_fixed) {
      for (FlowItem& it : items) {
        if (it.grow > 0.0f) it.main_size = 0;
      }
    }
  }

  ContentCells content;
  std::int64_t cross_cursor = 0;
  const FlowJustify justify = justify_of(s.justify_content);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const FlowLine line = lines[li];
    const std::size_t end = line.first + line.count;
    if (li > 0) cross_cursor += cross_gap;
    // 3. Separators.
    std::vector<std::int32_t> separators =
        line_separators(items, line, horizontal, main_gap, frame.filled);
    double total_grow = 0.0;
    for (std::size_t i = line.first; i < end; ++i) {
      if (items[i].grow > 0.0f) total_grow += items[i].grow;
    }

    // 4. Room for what the growing items need by nature.
    if (horizontal && main_fixed && total_grow > 0.0) {
      // Growing items stand at 0, so an overflow of their natural content would go unnoticed. The
      // trial gives them natural sizes and shrinks the rest on copies. Example: 20 cells of room,
      // an item of 12 with one line item and no row span, a separator of 1 and a grower needing 10
      // make 23; the first drops to 9, which leaves the grower its 10 in step 5.
      std::vector<FlowItem> trial = items;
      std::vector<std::int32_t> trial_separators = separators;
      for (std::size_t i = line.first; i < end; ++i) {
        if (!(trial[i].grow > 0.0f)) continue;
        if (kids[i].basis && *kids[i].basis >= 1) {
          trial[i].main_size = *kids[i].basis;
          continue;
        }
        std::optional<std::int32_t> cross_room;
        if (cross_content) {
          cross_room =
              std::max(*cross_content - kids[i].cross_start_margin - kids[i].cross_end_margin, 0);
        }
        // No main size is offered, so the result is the size the child would take by itself.
        trial[i].main_size =
            layout::terminal::measure_cells(context, kids[i].key, settings, qel_layout::RequestedAxis::both, {},
                                            cells_of(std::nullopt, cross_room), base)
                .width;
      }
      const std::int32_t total = line_extent(trial, line, trial_separators);
      // The trial is adopted only if everything fits; otherwise sizes and separators stay as they
      // were. Growing items are not copied back, as grow_line must find them at 0.
      if (total > *main_content &&
          shrink_line(trial, line, trial_separators, total - *main_content) <= 0) {
        for (std::size_t i = line.first; i < end; ++i) {
          if (!(items[i].grow > 0.0f)) items[i].main_size = trial[i].main_size;
        }
        separators = std::move(trial_separators);
      }
    }

    // 5. Growing.
    if (main_fixed && total_grow > 0.0) {
      const std::int32_t extent = line_extent(items, line, separators);
      grow_line(items, line, std::max(*main_content - extent, 0));
    }

    // 6. Shrinking.
    if (main_content) {
      // Runs for any known main size, fixed or not, and also catches growth pushed past the room
      // by a minimum.
      std::int32_t excess = line_extent(items, line, separators) - *main_content;
      if (excess > 0) {
        if (horizontal) {
          // Each function returns what it could not remove, which becomes the input of the next. A
          // zero or negative excess makes the following calls do nothing.
          excess = trim_line_cells(items, line, excess);
          excess = shrink_line(items, line, separators, excess);
          if (excess > 0) {
            for (std::size_t i = line.first; i < end; ++i) {
              // Must be set before shrink_line_passes, whose first two passes use it as their
              // floor. It is looked up only when cells still have to go.
              items[i].content_minimum = layout::terminal::leaf_cells(context, kids[i].key, settings, std::nullopt);
            }
          }
        }
        shrink_line_passes(items, line, excess);
      }
    }

    // 7. Cross sizes.
    const bool line_fixed = lines.size() == 1 && cross_fixed;
    std::int64_t line_cross = 0;
    for (std::size_t i = line.first; i < end; ++i) {
      FlowChild& k = kids[i];
      std::optional<std::int32_t> cross_room;
      if (cross_content) {
        cross_room = std::max(*cross_content - k.cross_start_margin - k.cross_end_margin, 0);
      }
      const std::optional<std::int32_t> known_cross =
          line_fixed && k.stretch ? cross_room : std::nullopt;
      // Measured again with the final main size, since a narrower child may need more rows.
      const auto size = layout::terminal::measure_cells(context, k.key, settings, qel_layout::RequestedAxis::both,
                                                        cells_of(items[i].main_size, known_cross),
                                                        cells_of(std::nullopt, cross_room), base);
      k.cross_size = horizontal ? size.height : size.width;
      if (line_fixed && cross_room) k.cross_size = std::min(k.cross_size, *cross_room);
      line_cross = std::max<std::int64_t>(
          line_cross, static_cast<std::int64_t>(k.cross_size) + k.cross_start_margin + k.cross_end_margin);
    }
    if (line_fixed) line_cross = *cross_content;
    // Needs a second loop because the line's cross size is known only after every child has been
    // measured. Stretched children of 1 and 3 rows without margins both end at 3 when the height
    // is not fixed.
    for (std::size_t i = line.first; i < end; ++i) {
      FlowChild& k = kids[i];
      if (k.stretch) {
        k.cross_size = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            line_cross - k.cross_start_margin - k.cross_end_margin, 0, INT32_MAX));
      }
    }
    const auto line_cross32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(line_cross, 0, INT32_MAX));

    // 8 to 11. Positions and placing.
    const std::vector<std::int32_t> mains = main_positions(
        items, line, separators, justify, main_fixed ? main_content : std::nullopt, reverse);
    if (frame.full_layout()) {
      for (std::size_t i = line.first; i < end; ++i) {
        const FlowChild& k = kids[i];
        const std::int32_t main = mains[i - line.first];
        // Adds the line's own start to the child's offset within it; alignment works inside the
        // line, not the whole container.
        const std::int64_t cross =
            cross_cursor + cross_offset(k.align, k.cross_auto_start, k.cross_auto_end,
                                        line_cross32, k.cross_size, k.cross_start_margin,
                                        k.cross_end_margin);
        const auto cross32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(cross, INT32_MIN, INT32_MAX));
        layout::terminal::CellPlace place;
        place.x = frame.origin_x + (horizontal ? main : cross32);
        place.y = frame.origin_y + (horizontal ? cross32 : main);
        place.width = horizontal ? items[i].main_size : k.cross_size;
        place.height = horizontal ? k.cross_size : items[i].main_size;
        place.order = k.index;
        layout::terminal::place_cells(context, k.key, settings, place, base);
      }
    }
    // Taken after growing and shrinking, so a line that could not be shrunk enough reports its
    // real, larger extent.
    const std::int32_t extent = line_extent(items, line, separators);
    const std::int32_t content_main = horizontal ? content.width : content.height;
    (horizontal ? content.width : content.height) = std::max(content_main, extent);
    // The gap is added at the start of the next line, so none follows the last one.
    cross_cursor += line_cross;
  }
  // Lines stack from the cross start with the cross gap between them.
  (horizontal ? content.height : content.width) =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(cross_cursor, 0, INT32_MAX));
  return content;
}

}  // namespace qel_core::layout::terminal

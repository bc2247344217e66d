#include "qel_layout/grid_formatting_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kColumns = 0, kRows = 1;
// Bounds every grid axis at ten million tracks: line numbers, spans and
// repetitions clamp to it (https://www.w3.org/TR/css-grid-1/#overlarge-grids).
// Tracks are kept as runs of equal tracks, so the work grows with the
// template and the items, not with the number of tracks.
constexpr int kMaxTracks = 10'000'000;

template <class T>
T& at(AxisPair<T>& p, int axis) { return axis == kColumns ? p.width : p.height; }
template <class T>
const T& at(const AxisPair<T>& p, int axis) { return axis == kColumns ? p.width : p.height; }

// A run of `count` tracks with the same sizing and the same items, sized as
// one: each holds `base` and `limit`; `start` is the first track's start
// and `end` the last one's end.
struct GridTrack {
  TrackSize sizing;
  int count = 1;
  float n() const { return static_cast<float>(count); }
  float base = 0, limit = 0;
  // Scratch of the space distribution.
  float planned = 0, item_incurred = 0;
  bool infinitely_growable = false;
  bool touched = false;  // a target of the current distribution phase
  bool collapsed = false;  // an empty auto-fit track
  float start = 0, end = 0;  // offsets in the content box after alignment
};

struct GridItem {
  NodeKey node = 0;
  const LayoutStyle* style = nullptr;
  std::uint32_t index = 0;
  // Track-run indices, end exclusive, per axis (grid lines from the grid's
  // first line until the runs are built); -1 while unresolved.
  int start[2] = {-1, -1}, end[2] = {-1, -1};
  // The number of tracks spanned per axis.
  int tracks[2] = {1, 1};
  ResolvedBox box;
  SizeConstraints constraints;
  float used_width = 0;  // set before rows are sized
  // The height the item's widths are measured at: the height it stretches
  // to in its rows, once they are known (fixed rows from the start, every
  // row once the rows are sized).
  std::optional<float> stretched_height;
  // The height of the item's rows while its widths are measured, against
  // which its percentage heights resolve: as for the stretched height, the
  // fixed rows' from the start, every row's once the rows are sized; none
  // while a row it spans has no size yet.
  std::optional<float> rows_height;
  // Baseline alignment in the block axis: the item's baseline from its
  // margin-box top (a last baseline: from its margin-box bottom), and the
  // shim that lines it up with its row's group (its end row's, for a last
  // baseline).
  float baseline = 0, baseline_shim = 0;
  AlignItems justify = AlignItems::stretch, align = AlignItems::stretch;
  int span(int axis) const { return tracks[axis]; }
};

// The extent of a run of tracks: its tracks and the gaps between them.
float run_extent(const GridTrack& t, float gap) {
  return t.n() * t.base + static_cast<float>(t.count - 1) * gap;
}

// A stretch of the explicit grid: `reps` repetitions of `pattern`, from
// line `first` (lines numbered from 0 at the explicit grid's start).
struct TrackPiece {
  int first = 0, reps = 1;
  std::vector<TrackSize> pattern;
  int end() const { return first + reps * static_cast<int>(pattern.size()); }
};

// Line names of `reps` repetitions of `period` consecutive lines from line
// `first`; names[j] belongs to the j-th line of each repetition.
struct LineGroup {
  int first = 0, period = 1, reps = 1;
  std::vector<LineNames> names;
  int end() const { return first + period * reps; }
};

// Occupied grid cells for auto placement: a cell bitmap for grids of
// ordinary size, placed areas compared one by one for huge ones. `blocker`
// answers an occupied area that overlaps the asked one, as the major and
// minor lines where it ends, so that searches can skip past it.
class Occupancy {
 public:
  struct Blocked { int major_end, minor_end; };
  Occupancy(int major_lo, int minor_lo, int minor_count, bool dense)
      : major_lo_(major_lo), minor_lo_(minor_lo), minor_count_(minor_count), dense_(dense) {}

  std::optional<Blocked> blocker(int ma, int ma_span, int mi, int mi_span) {
    if (!dense_) {
      for (const Area& a : areas_)
        if (ma < a.major_end && ma + ma_span > a.major_start && mi < a.minor_end &&
            mi + mi_span > a.minor_start)
          return Blocked{a.major_end, a.minor_end};
      return std::nullopt;
    }
    ensure(ma + ma_span);
    const int b0 = std::max(mi, minor_lo_), b1 = std::min(mi + mi_span, minor_lo_ + minor_count_);
    for (int a = ma; a < ma + ma_span; ++a)
      for (int b = b1 - 1; b >= b0; --b)
        if (cells_[index(a, b)]) return Blocked{a + 1, b + 1};
    return std::nullopt;
  }
  void occupy(int ma, int ma_end, int mi, int mi_end) {
    if (!dense_) {
      areas_.push_back({ma, ma_end, mi, mi_end});
      return;
    }
    ensure(ma_end);
    for (int a = ma; a < ma_end; ++a)
      for (int b = std::max(mi, minor_lo_); b < std::min(mi_end, minor_lo_ + minor_count_); ++b)
        cells_[index(a, b)] = 1;
  }

 private:
  struct Area { int major_start, major_end, minor_start, minor_end; };
  std::size_t index(int a, int b) const {
    return static_cast<std::size_t>(a - major_lo_) * static_cast<std::size_t>(minor_count_) +
           static_cast<std::size_t>(b - minor_lo_);
  }
  void ensure(int major_end) {
    int need = major_end - major_lo_;
    if (need > rows_) {
      cells_.resize(static_cast<std::size_t>(need) * static_cast<std::size_t>(minor_count_), 0);
      rows_ = need;
    }
  }
  int major_lo_, minor_lo_, minor_count_;
  bool dense_;
  int rows_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<Area> areas_;
};

// A placement line before the implicit grid is known: lines numbered from 0
// at the explicit grid's start line; unset when auto.
struct ResolvedSpan {
  std::optional<int> start, end;
  int span = 1;
};

bool is_fixed(const TrackBreadth& b, std::optional<float> basis) {
  return b.kind == TrackBreadthKind::pixels || (b.kind == TrackBreadthKind::percent && basis);
}
bool is_intrinsic_min(const TrackBreadth& b, std::optional<float> basis) {
  return !is_fixed(b, basis);
}
bool is_intrinsic_max(const TrackBreadth& b, std::optional<float> basis) {
  return b.kind == TrackBreadthKind::automatic || b.kind == TrackBreadthKind::min_content ||
         b.kind == TrackBreadthKind::max_content || b.kind == TrackBreadthKind::fit_content ||
         (b.kind == TrackBreadthKind::percent && !basis);
}
float fixed_value(const TrackBreadth& b, std::optional<float> basis) {
  if (b.kind == TrackBreadthKind::percent) return basis ? *basis * b.value : 0.0f;
  return b.value;
}

// Whether a height, minimum or maximum height is a percentage.
bool has_percent_height(const LayoutStyle& s) {
  auto percent = [](Length l) { return l.kind == LengthKind::percent; };
  return percent(s.size.height) || percent(s.min_size.height) || percent(s.max_size.height);
}

// Whether a box's min-content width may change once it is given a
// definite height: something in it takes its size from that height (an
// aspect ratio, a percentage height or flex basis, a column flex container
// that wraps, rows repeated to fill the height). The height reaches the
// children of a flex or grid container, which may stretch or grow to a
// definite height of their own, and only the percentages of a block's
// children, whose auto heights are not definite for theirs. Leaves measure
// their widths apart from their heights.
bool widths_may_follow_height(const LayoutTree& tree, NodeKey node, const LayoutStyle& s) {
  if (has_aspect_ratio(s)) return true;
  const bool column = s.flex_direction == FlexDirection::column || s.flex_direction == FlexDirection::column_reverse;
  if (s.display == Display::flex && column && s.flex_wrap != FlexWrap::nowrap) return true;
  if (s.display == Display::grid) {
    for (const TemplateEntry& e : s.grid_template.height.entries)
      if (e.repeat && e.count.kind != RepeatKind::count) return true;
  }
  const bool passes_height = s.display == Display::flex || s.display == Display::grid;
  const std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    const LayoutStyle* cs = nullptr;
    const NodeKey child = tree.child_and_style_at(node, i, cs);
    if (has_percent_height(*cs) || cs->flex_basis.kind == LengthKind::percent) return true;
    if (passes_height && widths_may_follow_height(tree, child, *cs)) return true;
  }
  return false;
}

// The limit of fit-content(); a percentage of an indefinite size sets none.
float fit_content_limit(const TrackBreadth& b, std::optional<float> basis) {
  if (!b.fit_percent) return b.value;
  return basis ? *basis * b.value : kInfinity;
}

// https://drafts.csswg.org/css-align-3/#align-grid: normal is stretch,
// except in the block axis of a box with an aspect ratio whose width the
// ratio does not need, which takes its height from the ratio and starts at
// the top.
AlignItems self_alignment(std::optional<AlignItems> own, AlignItems items, bool ratio) {
  AlignItems a = own.value_or(items);
  if (a == AlignItems::normal) a = ratio ? AlignItems::start : AlignItems::stretch;
  return a;
}

// Whether an item's auto width fills its area: stretch in the inline axis
// and no auto margin there.
bool width_stretches(const LayoutStyle& s, AlignItems justify) {
  return justify == AlignItems::stretch && !s.margin.left.is_auto() && !s.margin.right.is_auto();
}

// Whether an item's width follows its height through its aspect ratio:
// its width neither is given nor fills its area (it is aligned in the
// inline axis, or has an auto margin there), or it is a content keyword,
// whose measure is the ratio's width at the height.
bool width_from_height(const LayoutStyle& s, AlignItems justify) {
  return has_aspect_ratio(s) && (s.size.width.is_intrinsic() ||
                                 (s.size.width.is_auto() && !width_stretches(s, justify)));
}

// The block-axis alignment of an item. An item with an aspect ratio whose
// width follows its height has no width for the ratio to carry over:
// normal stretches its height instead, and the width follows from the
// stretched height.
AlignItems block_self_alignment(const LayoutStyle& s, AlignItems items, AlignItems justify) {
  return self_alignment(s.align_self, items, has_aspect_ratio(s) && !width_from_height(s, justify));
}

// Whether an item joins its end row's last-baseline group: aligned to the
// last baseline with no auto margin in the block axis.
bool shares_last_baseline(const GridItem& it) {
  return it.align == AlignItems::last_baseline && !it.box.margin_auto.top &&
         !it.box.margin_auto.bottom;
}

class GridLayout {
 public:
  GridLayout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs)
      : tree_(tree), node_(node), in_(inputs), style_(tree.style_of(node)) {}

  LayoutOutput run();

 private:
  void resolve_container_size();
  void collect_items();
  void expand_explicit_grid(int axis);
  ResolvedSpan resolve_line_placement(const GridPlacement& p, int axis) const;
  std::optional<int> resolve_named_line(const std::string& name, int nth, int axis) const;
  bool has_named_line(const std::string& name, int axis) const;
  int named_line_after(const std::string& name, int line, int n, int axis) const;
  int named_line_before(const std::string& name, int line, int n, int axis) const;
  void split_line_group(int axis, int line, const std::string& name);
  int last_explicit_line(int axis) const { return explicit_count_[axis]; }
  int run_of_line(int axis, int line) const;
  void run_auto_placement();
  void build_tracks(int axis);
  void run_track_sizing(int axis);
  void initialize_track_sizes(int axis);
  void resolve_intrinsic_track_sizes(int axis);
  void distribute_extra_space(int axis, const std::vector<int>& spanned, float size, int phase);
  void maximize_tracks(int axis);
  void expand_flexible_tracks(int axis);
  float find_fr_size(int axis, const std::vector<int>& tracks, float space) const;
  void stretch_auto_tracks(int axis);
  void align_tracks(int axis);
  void resolve_baseline_shims();
  LayoutOutput place_items();

  // Item measures along an axis: min-content, max-content and the minimum
  // contribution (https://www.w3.org/TR/css-grid-1/#min-size-auto), outer.
  float item_min_content(GridItem& item, int axis);
  float item_max_content(GridItem& item, int axis);
  float item_minimum_contribution(GridItem& item, int axis);
  float measure_item(GridItem& item, int axis, AvailableSpace space, SizingMode mode);
  // The height an item stretches to in its rows: in rows of fixed sizes
  // while the rows are not sized, else in the sized rows.
  std::optional<float> stretched_height_in_rows(const GridItem& item, bool rows_sized) const;
  std::optional<float> rows_height_of(const GridItem& item, bool rows_sized) const;
  // The items' boxes and widths in their column areas.
  void size_item_widths();
  // Sizes the rows at the items' widths, and the container's height from
  // them when it has none of its own.
  void size_rows(bool height_from_rows);
  float item_used_width(GridItem& item, float area);
  std::pair<float, float> widths_in_area(GridItem& item, float area, SizingMode mode);
  void apply_width_keywords(GridItem& item, float area, std::optional<float> stretched_height);
  float area_size(const GridItem& item, int axis) const;
  float gap(int axis) const { return gap_[axis]; }
  bool axis_under(int axis, AvailableKind k) const { return constraint_[axis] == k; }

  LayoutTree& tree_;
  NodeKey node_;
  const LayoutInputs& in_;
  const LayoutStyle& style_;
  ResolvedBox box_;
  SizeConstraints c_;
  AxisPair<std::optional<float>> own_;
  // Definite content-box size per axis, and the constraint it is sized
  // under when not definite.
  std::optional<float> content_[2];
  AvailableKind constraint_[2] = {AvailableKind::definite, AvailableKind::definite};
  float gap_[2] = {0, 0};
  std::optional<float> percent_basis_[2];

  std::vector<GridItem> items_;
  std::vector<NodeKey> out_of_flow_, hidden_;

  // The explicit grid per axis: its tracks as pieces, its track count, the
  // names of its lines, and the first and count of auto-fit repeated
  // tracks.
  std::vector<TrackPiece> pieces_[2];
  int explicit_count_[2] = {0, 0};
  std::vector<LineGroup> groups_[2];
  int auto_fit_first_[2] = {0, 0}, auto_fit_count_[2] = {0, 0};
  // Implicit tracks before the explicit grid (grid line = line + offset).
  int offset_[2] = {0, 0};
  int track_count_[2] = {0, 0};
  // The first grid line of each run, then the last line.
  std::vector<int> run_lines_[2];
  std::vector<GridTrack> tracks_[2];
  // The shared baseline of each row's baseline-aligned items, by the
  // start row of the items; NaN when the row has none. For last-baseline
  // items, by their end row: the group's largest distance from the last
  // baseline to the margin-box bottom.
  std::vector<float> row_baselines_, row_last_baselines_;
  // Scratch lists of the per-item steps, kept so that sizing allocates per
  // container, not per item.
  std::vector<int> targets_, open_, next_, ids_;
  mutable std::vector<std::uint8_t> inflexible_;
};

// https://www.w3.org/TR/css-grid-1/#intrinsic-sizes: the container's own
// size, a block-level fill when the width is free, and the content box.
void GridLayout::resolve_container_size() {
  box_ = resolve_box(style_, in_.parent_width);
  c_ = resolve_size_constraints(style_, {in_.parent_width, in_.parent_height}, box_);
  apply_own_intrinsic_widths(tree_, node_, style_, in_, box_, c_);
  own_ = resolve_own_size(style_, in_, box_, c_);
  floor_ratio_width_at_min_content(tree_, node_, style_, in_, c_, own_);
  if (!own_.width && in_.available_width.is_definite() &&
      in_.sizing_mode == SizingMode::inherent_size) {
    own_.width = std::max(box_.inset_width(),
                          clamp_width_through_ratio(style_, box_, c_,
                                                    in_.available_width.value - box_.margin_width()));
    if (has_aspect_ratio(style_) && !own_.height)
      own_.height = std::max(box_.inset_height(),
                             c_.clamp_height(ratio_height_from_width(style_, box_, *own_.width)));
  }
  AxisPair<std::optional<float>> basis = content_box_basis(own_, box_, in_);
  ratio_height_as_minimum(style_, in_, c_, own_);
  percent_basis_[kColumns] = basis.width;
  percent_basis_[kRows] = basis.height;
  if (own_.width) content_[kColumns] = std::max(0.0f, *own_.width - box_.inset_width());
  else constraint_[kColumns] = in_.available_width.kind == AvailableKind::min_content
                                   ? AvailableKind::min_content
                                   : AvailableKind::max_content;
  if (own_.height) content_[kRows] = std::max(0.0f, *own_.height - box_.inset_height());
  else constraint_[kRows] = AvailableKind::max_content;
  gap_[kColumns] = style_.gap.width.resolve_or_zero(percent_basis_[kColumns]);
  gap_[kRows] = style_.gap.height.resolve_or_zero(percent_basis_[kRows]);
}

void GridLayout::collect_items() {
  items_.reserve(tree_.child_count(node_));
  sort_children(tree_, node_, hidden_, out_of_flow_, [&](NodeKey child, const LayoutStyle& cs, std::uint32_t i) {
    GridItem item;
    item.node = child;
    item.style = &cs;
    item.index = i;
    item.justify = self_alignment(cs.justify_self, style_.justify_items, false);
    // self-start and self-end in the inline axis follow the item's own
    // direction: against the container's they swap.
    if (cs.direction != style_.direction) {
      if (item.justify == AlignItems::self_start) item.justify = AlignItems::end;
      else if (item.justify == AlignItems::self_end) item.justify = AlignItems::start;
    }
    item.align = block_self_alignment(cs, style_.align_items, item.justify);
    items_.push_back(item);
  });
  // https://www.w3.org/TR/css-grid-1/#order-property: items go in
  // order-modified document order.
  auto by_order = [](const GridItem& a, const GridItem& b) {
    return a.style->order != b.style->order ? a.style->order < b.style->order
                                            : a.index < b.index;
  };
  // Most grids never set order; the check spares them the sort.
  if (!std::is_sorted(items_.begin(), items_.end(), by_order))
    std::sort(items_.begin(), items_.end(), by_order);
}

// https://www.w3.org/TR/css-grid-1/#explicit-grids and
// https://www.w3.org/TR/css-grid-1/#auto-repeat: the template's pieces,
// auto-fill and auto-fit repeated as often as fits the definite size (or
// maximum size), and the names of every line, including the implicit area
// names, as periodic groups of lines.
void GridLayout::expand_explicit_grid(int axis) {
  const GridTemplate& t = at(style_.grid_template, axis);
  std::vector<TrackPiece>& pieces = pieces_[axis];
  std::vector<LineGroup>& groups = groups_[axis];
  auto names_at = [&](std::size_t i) -> const LineNames* {
    return i < t.line_names.size() ? &t.line_names[i] : nullptr;
  };
  auto add = [](LineNames& to, const LineNames* l) {
    if (l) to.insert(to.end(), l->begin(), l->end());
  };
  // The names of the line the next piece starts at.
  LineNames current;
  add(current, names_at(0));
  int line = 0;
  auto single_line = [&](LineNames names) {
    groups.push_back({line, 1, 1, {std::move(names)}});
  };
  auto later_tracks = [&](std::size_t from) {
    long long n = 0;
    for (std::size_t e = from + 1; e < t.entries.size(); ++e)
      n += static_cast<long long>(t.entries[e].tracks.size()) *
           (t.entries[e].repeat && t.entries[e].count.kind == RepeatKind::count
                ? t.entries[e].count.count
                : 1);
    return static_cast<int>(std::min<long long>(n, kMaxTracks));
  };
  for (std::size_t e = 0; e < t.entries.size() && line < kMaxTracks; ++e) {
    const TemplateEntry& entry = t.entries[e];
    const int k = static_cast<int>(entry.tracks.size());
    if (k == 0) continue;
    int repeats = 1;
    if (entry.repeat) {
      if (entry.count.kind == RepeatKind::count) {
        repeats = entry.count.count;
      } else {
        // Fits as many repetitions as the size (else the maximum size)
        // allows; at least one.
        std::optional<float> room = content_[axis];
        if (!room) {
          std::optional<float> mx = axis == kColumns ? c_.max.width : c_.max.height;
          if (mx) room = std::max(0.0f, *mx - (axis == kColumns ? box_.inset_width()
                                                                : box_.inset_height()));
        }
        if (room) {
          // Each track counts as its fixed breadth; the template's other
          // tracks and their gaps take their room first.
          const std::optional<float> basis = percent_basis_[axis];
          auto breadth = [&](const TrackSize& ts) {
            if (is_fixed(ts.max, basis)) return fixed_value(ts.max, basis);
            if (is_fixed(ts.min, basis)) return fixed_value(ts.min, basis);
            return 0.0f;
          };
          float one = 0;
          for (const TrackSize& ts : entry.tracks) one += breadth(ts);
          double others = 0;
          for (std::size_t o = 0; o < t.entries.size(); ++o) {
            if (o == e) continue;
            const TemplateEntry& other = t.entries[o];
            const double times = other.repeat ? other.count.count : 1;
            for (const TrackSize& ts : other.tracks) others += times * (breadth(ts) + gap(axis));
          }
          float step = one + gap(axis) * static_cast<float>(k);
          if (step > 0) {
            double fit = std::floor((static_cast<double>(*room) + gap(axis) - others) / step);
            repeats = static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(kMaxTracks)));
          }
        }
      }
    }
    // An auto repetition leaves room for the tracks after it.
    int room_left = kMaxTracks - line;
    if (entry.repeat && entry.count.kind != RepeatKind::count) room_left -= later_tracks(e);
    repeats = std::max(1, std::min(repeats, room_left / k));
    if (repeats * k > kMaxTracks - line) break;
    if (entry.repeat && entry.count.kind == RepeatKind::auto_fit) {
      auto_fit_first_[axis] = line;
      auto_fit_count_[axis] = repeats * k;
    }
    pieces.push_back({line, repeats, entry.tracks});
    const std::vector<LineNames>& inner = entry.line_names;
    auto inner_at = [&](int j) -> const LineNames* {
      return j < static_cast<int>(inner.size()) ? &inner[j] : nullptr;
    };
    // The first repetition's lines, then the others, whose first line
    // carries the names after the last track and before the first.
    add(current, inner_at(0));
    single_line(std::move(current));
    if (k > 1) {
      LineGroup g{line + 1, k - 1, 1, {}};
      for (int j = 1; j < k; ++j) g.names.emplace_back(inner_at(j) ? *inner_at(j) : LineNames{});
      groups.push_back(std::move(g));
    }
    if (repeats > 1) {
      LineGroup g{line + k, k, repeats - 1, {}};
      for (int j = 0; j < k; ++j) {
        LineNames n;
        if (j == 0) add(n, inner_at(k));
        add(n, inner_at(j));
        g.names.push_back(std::move(n));
      }
      groups.push_back(std::move(g));
    }
    line += repeats * k;
    current.clear();
    add(current, inner_at(k));
    add(current, names_at(e + 1));
  }
  // The areas make the explicit grid at least as large as themselves, with
  // auto-sized tracks, and name their edges NAME-start and NAME-end.
  const int area_tracks = static_cast<int>(std::min<std::uint32_t>(
      axis == kColumns ? style_.grid_template_areas.columns : style_.grid_template_areas.rows,
      kMaxTracks));
  if (line < area_tracks) {
    const std::vector<TrackSize>& autos = at(style_.grid_auto_tracks, axis);
    const int n = area_tracks - line;
    pieces.push_back({line, n, {autos.empty() ? TrackSize{} : autos[0]}});
    single_line(std::move(current));
    current.clear();
    if (n > 1) groups.push_back({line + 1, 1, n - 1, {LineNames{}}});
    line = area_tracks;
  }
  single_line(std::move(current));
  explicit_count_[axis] = line;
  for (const GridNamedArea& a : style_.grid_template_areas.areas) {
    std::uint32_t s = axis == kColumns ? a.column_start : a.row_start;
    std::uint32_t e = axis == kColumns ? a.column_end : a.row_end;
    if (s <= static_cast<std::uint32_t>(line)) split_line_group(axis, static_cast<int>(s), a.name + "-start");
    if (e <= static_cast<std::uint32_t>(line)) split_line_group(axis, static_cast<int>(e), a.name + "-end");
  }
}

// Adds a name to one line, taking that line's repetition out of its group.
void GridLayout::split_line_group(int axis, int line, const std::string& name) {
  std::vector<LineGroup>& groups = groups_[axis];
  auto it = std::find_if(groups.begin(), groups.end(),
                         [&](const LineGroup& g) { return line >= g.first && line < g.end(); });
  if (it == groups.end()) return;
  LineGroup g = *it;
  const int r = (line - g.first) / g.period, j = (line - g.first) % g.period;
  std::vector<LineGroup> parts;
  if (r > 0) parts.push_back({g.first, g.period, r, g.names});
  LineGroup mid{g.first + r * g.period, g.period, 1, g.names};
  mid.names[j].push_back(name);
  parts.push_back(std::move(mid));
  if (r + 1 < g.reps) parts.push_back({g.first + (r + 1) * g.period, g.period, g.reps - r - 1, g.names});
  it = groups.erase(it);
  groups.insert(it, parts.begin(), parts.end());
}

bool GridLayout::has_named_line(const std::string& name, int axis) const {
  for (const LineGroup& g : groups_[axis])
    for (const LineNames& l : g.names)
      if (std::find(l.begin(), l.end(), name) != l.end()) return true;
  return false;
}

namespace {
// The offsets of one repetition of a group whose lines carry `name`.
void named_offsets(const LineGroup& g, const std::string& name, std::vector<int>& out) {
  out.clear();
  for (int j = 0; j < g.period; ++j)
    if (std::find(g.names[j].begin(), g.names[j].end(), name) != g.names[j].end())
      out.push_back(j);
}
}  // namespace

// The n-th line after `line` named `name` (n >= 1); lines past the explicit
// grid all count as having the name.
int GridLayout::named_line_after(const std::string& name, int line, int n, int axis) const {
  std::vector<int> m;
  for (const LineGroup& g : groups_[axis]) {
    if (g.end() <= line + 1) continue;
    named_offsets(g, name, m);
    if (m.empty()) continue;
    const int from = std::max(g.first, line + 1);
    const int r0 = (from - g.first) / g.period, j0 = (from - g.first) % g.period;
    const auto first_rest = std::lower_bound(m.begin(), m.end(), j0);
    const long long in_first = m.end() - first_rest;
    const long long total = in_first + static_cast<long long>(g.reps - r0 - 1) * m.size();
    if (n > total) {
      n -= static_cast<int>(total);
      continue;
    }
    if (n <= in_first) return g.first + r0 * g.period + *(first_rest + (n - 1));
    const int k = n - static_cast<int>(in_first) - 1;
    const int per = static_cast<int>(m.size());
    return g.first + (r0 + 1 + k / per) * g.period + m[k % per];
  }
  return std::max(line, last_explicit_line(axis)) + n;
}

// The n-th line before `line` named `name` (n >= 1); lines before the
// explicit grid all count as having the name.
int GridLayout::named_line_before(const std::string& name, int line, int n, int axis) const {
  std::vector<int> m;
  const std::vector<LineGroup>& groups = groups_[axis];
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    const LineGroup& g = *it;
    if (g.first >= line) continue;
    named_offsets(g, name, m);
    if (m.empty()) continue;
    const int to = std::min(g.end(), line) - 1;
    const int r0 = (to - g.first) / g.period, j0 = (to - g.first) % g.period;
    const auto first_end = std::upper_bound(m.begin(), m.end(), j0);
    const long long in_first = first_end - m.begin();
    const long long total = in_first + static_cast<long long>(r0) * m.size();
    if (n > total) {
      n -= static_cast<int>(total);
      continue;
    }
    if (n <= in_first) return g.first + r0 * g.period + *(first_end - n);
    const int k = n - static_cast<int>(in_first) - 1;
    const int per = static_cast<int>(m.size());
    return g.first + (r0 - 1 - k / per) * g.period + m[per - 1 - k % per];
  }
  return std::min(line, 0) - n;
}

// The nth line named `name` (n may be negative: from the end)
// (https://www.w3.org/TR/css-grid-1/#grid-placement-int).
std::optional<int> GridLayout::resolve_named_line(const std::string& name, int nth,
                                                  int axis) const {
  if (nth == 0) nth = 1;
  if (nth > 0) return named_line_after(name, -1, nth, axis);
  return named_line_before(name, last_explicit_line(axis) + 1, -nth, axis);
}

// https://www.w3.org/TR/css-grid-1/#line-placement and
// https://www.w3.org/TR/css-grid-1/#grid-placement-errors.
ResolvedSpan GridLayout::resolve_line_placement(const GridPlacement& p, int axis) const {
  const int last = last_explicit_line(axis);
  auto has_line = [&](const std::string& n) { return has_named_line(n, axis); };
  // Integers clamp to the largest grid first.
  auto clamp_int = [](std::int32_t v) { return std::clamp(v, -kMaxTracks, kMaxTracks); };
  auto definite = [&](const GridLine& g, bool start_side) -> std::optional<int> {
    if (g.kind != GridLineKind::line) return std::nullopt;
    if (g.name.empty()) {
      if (g.integer > 0) return clamp_int(g.integer) - 1;
      if (g.integer < 0) return last + 1 + clamp_int(g.integer);
      return std::nullopt;
    }
    if (g.integer == 0) {
      // A name alone first matches the edge of a named area.
      std::string edge = g.name + (start_side ? "-start" : "-end");
      if (has_line(edge)) return resolve_named_line(edge, 1, axis);
      if (!has_line(g.name)) return last + 1;  // every implicit line has the name
    }
    return resolve_named_line(g.name, clamp_int(g.integer), axis);
  };
  ResolvedSpan r;
  r.start = definite(p.start, true);
  r.end = definite(p.end, false);
  if (r.start && r.end) {
    if (*r.start > *r.end) std::swap(r.start, r.end);
    if (*r.start == *r.end) r.end = *r.start + 1;
  } else if (r.start && p.end.kind == GridLineKind::span) {
    const int n = std::clamp(p.end.integer, 1, kMaxTracks);
    r.end = p.end.name.empty() ? *r.start + n : named_line_after(p.end.name, *r.start, n, axis);
  } else if (r.end && p.start.kind == GridLineKind::span) {
    const int n = std::clamp(p.start.integer, 1, kMaxTracks);
    r.start = p.start.name.empty() ? *r.end - n : named_line_before(p.start.name, *r.end, n, axis);
  } else if (r.start) {
    r.end = *r.start + 1;
  } else if (r.end) {
    r.start = *r.end - 1;
  } else {
    // Auto placement: only an unnamed span counts.
    if (p.start.kind == GridLineKind::span && p.start.name.empty())
      r.span = std::max(1, p.start.integer);
    else if (p.end.kind == GridLineKind::span && p.end.name.empty())
      r.span = std::max(1, p.end.integer);
  }
  r.span = std::clamp(r.span, 1, kMaxTracks);
  if (r.start) r.span = *r.end - *r.start;
  return r;
}

// https://www.w3.org/TR/css-grid-1/#auto-placement-algo, in the flow's
// major axis (rows for row flow: the axis in which new lines are added)
// and minor axis (the one the cursor walks along).
void GridLayout::run_auto_placement() {
  const bool column_flow = style_.grid_auto_flow == GridAutoFlow::column ||
                           style_.grid_auto_flow == GridAutoFlow::column_dense;
  const bool dense = style_.grid_auto_flow == GridAutoFlow::row_dense ||
                     style_.grid_auto_flow == GridAutoFlow::column_dense;
  const int major = column_flow ? kColumns : kRows, minor = column_flow ? kRows : kColumns;

  std::vector<ResolvedSpan> spans[2];
  for (int axis : {kColumns, kRows}) {
    spans[axis].reserve(items_.size());
    for (const GridItem& it : items_)
      spans[axis].push_back(resolve_line_placement(at(it.style->grid_placement, axis), axis));
  }
  // The implicit grid in lines from the explicit start: [lo, hi].
  int lo[2] = {0, 0};
  int hi[2] = {explicit_count_[kColumns], explicit_count_[kRows]};
  for (int axis : {kColumns, kRows}) {
    for (const ResolvedSpan& s : spans[axis]) {
      if (s.start) {
        lo[axis] = std::min(lo[axis], *s.start);
        hi[axis] = std::max(hi[axis], *s.end);
      }
    }
  }
  // Step 3: the minor axis takes the widest span of an auto-placed item.
  for (const ResolvedSpan& s : spans[minor])
    if (!s.start) hi[minor] = std::max(hi[minor], lo[minor] + s.span);

  // Occupancy of the cells. Items locked to a major line may add minor
  // lines past the others, at most their own spans.
  long long locked_spans = 0, major_extent = hi[major] - lo[major];
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (spans[major][i].start && !spans[minor][i].start) locked_spans += spans[minor][i].span;
    if (!spans[major][i].start) major_extent += spans[major][i].span;
  }
  const int minor_count =
      hi[minor] - lo[minor] + static_cast<int>(std::min<long long>(locked_spans, kMaxTracks));
  int minor_limit = lo[minor] + minor_count;
  Occupancy taken(lo[major], lo[minor], minor_count,
                  minor_count <= 1024 && major_extent <= 65536);
  auto occupy = [&](std::size_t i, int ma, int mi) {
    GridItem& it = items_[i];
    it.start[major] = ma;
    it.end[major] = ma + spans[major][i].span;
    it.start[minor] = mi;
    it.end[minor] = mi + spans[minor][i].span;
    taken.occupy(it.start[major], it.end[major], it.start[minor], it.end[minor]);
  };

  // Step 1: items with a definite position in both axes.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (spans[kColumns][i].start && spans[kRows][i].start)
      occupy(i, *spans[major][i].start, *spans[minor][i].start);

  // Step 2: items locked to a major line; each line keeps its own cursor.
  std::vector<std::pair<int, int>> cursor_of_line;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!spans[major][i].start || spans[minor][i].start) continue;
    const int ma = *spans[major][i].start, span = spans[minor][i].span;
    auto slot = std::lower_bound(cursor_of_line.begin(), cursor_of_line.end(),
                                 std::pair<int, int>{ma, std::numeric_limits<int>::min()});
    if (slot == cursor_of_line.end() || slot->first != ma)
      slot = cursor_of_line.insert(slot, {ma, lo[minor]});
    int mi = dense ? lo[minor] : slot->second;
    while (mi + span <= minor_limit) {
      std::optional<Occupancy::Blocked> b = taken.blocker(ma, spans[major][i].span, mi, span);
      if (!b) break;
      mi = std::max(mi + 1, b->minor_end);
    }
    // Past the occupancy's room (only when lines were clamped) the item
    // overlaps at the last place.
    if (mi + span > minor_limit) mi = std::max(lo[minor], minor_limit - span);
    occupy(i, ma, mi);
    hi[minor] = std::max(hi[minor], mi + span);
    if (!dense) slot->second = mi + span;
  }

  // Step 4: the rest, with the auto-placement cursor, keeping to the minor
  // lines known now. A search skips past each occupied area it meets, and a
  // line searched from its start skips to where its first blocker ends.
  int cur_major = lo[major], cur_minor = lo[minor];
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (spans[major][i].start) continue;
    const int ma_span = spans[major][i].span, mi_span = spans[minor][i].span;
    if (spans[minor][i].start) {
      int mi = *spans[minor][i].start;
      int ma = cur_major;
      if (dense) ma = lo[major];
      else if (mi < cur_minor) ++ma;
      while (std::optional<Occupancy::Blocked> b = taken.blocker(ma, ma_span, mi, mi_span))
        ma = std::max(ma + 1, b->major_end);
      occupy(i, ma, mi);
      if (!dense) cur_major = ma, cur_minor = mi;
      continue;
    }
    if (dense) cur_major = lo[major], cur_minor = lo[minor];
    bool from_line_start = cur_minor == lo[minor];
    int next_free_major = std::numeric_limits<int>::max();
    for (;;) {
      if (cur_minor + mi_span > hi[minor]) {
        cur_major = from_line_start && next_free_major != std::numeric_limits<int>::max()
                        ? std::max(cur_major + 1, next_free_major)
                        : cur_major + 1;
        cur_minor = lo[minor];
        from_line_start = true;
        next_free_major = std::numeric_limits<int>::max();
        continue;
      }
      std::optional<Occupancy::Blocked> b = taken.blocker(cur_major, ma_span, cur_minor, mi_span);
      if (!b) break;
      next_free_major = std::min(next_free_major, b->major_end);
      cur_minor = std::max(cur_minor + 1, b->minor_end);
    }
    occupy(i, cur_major, cur_minor);
    if (!dense) cur_minor += mi_span;
  }

  for (const GridItem& it : items_) {
    for (int axis : {kColumns, kRows}) {
      lo[axis] = std::min(lo[axis], it.start[axis]);
      hi[axis] = std::max(hi[axis], it.end[axis]);
    }
  }
  // The grid ends at its largest line: areas past it are clamped into it,
  // keeping at least one track.
  for (int axis : {kColumns, kRows}) {
    offset_[axis] = -lo[axis];
    track_count_[axis] = std::min(hi[axis] - lo[axis], kMaxTracks);
  }
  for (GridItem& it : items_) {
    for (int axis : {kColumns, kRows}) {
      const int s = std::min(it.start[axis] + offset_[axis], kMaxTracks - 1);
      const int e = std::clamp(it.end[axis] + offset_[axis], s + 1, kMaxTracks);
      it.start[axis] = s;
      it.end[axis] = e;
      it.tracks[axis] = e - s;
    }
  }
}

int GridLayout::run_of_line(int axis, int line) const {
  const std::vector<int>& lines = run_lines_[axis];
  return static_cast<int>(std::lower_bound(lines.begin(), lines.end(), line) - lines.begin());
}

// https://www.w3.org/TR/css-grid-1/#implicit-grids: implicit tracks repeat
// grid-auto-*, backwards before the explicit grid; empty auto-fit tracks
// collapse (https://www.w3.org/TR/css-grid-1/#valdef-repeat-auto-fit).
// Tracks become runs between the lines where an item, an out-of-flow area,
// a piece of the template or the auto-fit repetitions start or end. Inside
// such a stretch no line is ever asked for, so its tracks are kept as one
// run per distinct track of its pattern, in any order.
void GridLayout::build_tracks(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  std::vector<int>& lines = run_lines_[axis];
  const int n = track_count_[axis], off = offset_[axis], n_explicit = explicit_count_[axis];
  std::vector<int> cuts{0, n, off, off + n_explicit};
  for (const TrackPiece& p : pieces_[axis]) cuts.push_back(off + p.first);
  if (auto_fit_count_[axis] > 0) {
    cuts.push_back(off + auto_fit_first_[axis]);
    cuts.push_back(off + auto_fit_first_[axis] + auto_fit_count_[axis]);
  }
  for (const GridItem& it : items_) {
    cuts.push_back(it.start[axis]);
    cuts.push_back(it.end[axis]);
  }
  for (NodeKey child : out_of_flow_) {
    ResolvedSpan sp = resolve_line_placement(at(tree_.style_of(child).grid_placement, axis), axis);
    if (!sp.start) continue;
    for (int line : {*sp.start + off, *sp.end + off})
      if (line >= 0 && line <= n) cuts.push_back(line);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const std::vector<TrackSize>& autos = at(style_.grid_auto_tracks, axis);
  static const std::vector<TrackSize> kAutoOnly{TrackSize{}};
  const std::vector<TrackSize>& implicit = autos.empty() ? kAutoOnly : autos;
  tracks.clear();
  lines.clear();
  // Lines [a, b) from the explicit start, in one stretch of `pattern` whose
  // index 0 falls on line `phase0`.
  auto emit = [&](int a, int b, const std::vector<TrackSize>& pattern, int phase0) {
    const int m = static_cast<int>(pattern.size());
    for (int l = a; l < std::min(b, a + m); ++l) {
      GridTrack t;
      t.sizing = pattern[static_cast<std::size_t>((((l - phase0) % m) + m) % m)];
      t.count = (b - 1 - l) / m + 1;
      tracks.push_back(t);
      lines.push_back(l + off);
    }
  };
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const int ga = cuts[c], gb = cuts[c + 1];
    if (ga < 0 || gb > n) continue;
    const int a = ga - off, b = gb - off;
    if (b <= 0) {
      emit(a, b, implicit, 0);
    } else if (a >= n_explicit) {
      emit(a, b, implicit, n_explicit);
    } else {
      auto piece = std::upper_bound(pieces_[axis].begin(), pieces_[axis].end(), a,
                                    [](int l, const TrackPiece& p) { return l < p.first; });
      emit(a, b, std::prev(piece)->pattern, std::prev(piece)->first);
    }
  }
  lines.push_back(n);
  for (GridItem& it : items_) {
    for (int ax : {kColumns, kRows}) {
      if (ax != axis) continue;
      it.start[ax] = run_of_line(ax, it.start[ax]);
      it.end[ax] = run_of_line(ax, it.end[ax]);
    }
  }
  if (auto_fit_count_[axis] > 0) {
    std::vector<std::uint8_t> used(tracks.size() + 1, 0);
    for (const GridItem& it : items_)
      for (int t = it.start[axis]; t < it.end[axis]; ++t) used[t] = 1;
    const int first = off + auto_fit_first_[axis], last = first + auto_fit_count_[axis];
    for (std::size_t t = 0; t < tracks.size(); ++t)
      if (lines[t] >= first && lines[t] < last && !used[t]) tracks[t].collapsed = true;
  }
}

float GridLayout::area_size(const GridItem& item, int axis) const {
  const std::vector<GridTrack>& tracks = tracks_[axis];
  float size = 0;
  bool seen = false;
  for (int t = item.start[axis]; t < item.end[axis]; ++t) {
    if (tracks[t].collapsed) continue;
    if (seen) size += gap(axis);
    size += run_extent(tracks[t], gap(axis));
    seen = true;
  }
  return size;
}

// An item whose block alignment is normal or stretch, with an auto height
// and no auto margin in the block axis, fills its rows: that height is
// definite for its content (a percentage height inside it, an aspect
// ratio) while its widths are measured. An item with an aspect ratio
// takes this height only while its width is auto or a content keyword.
std::optional<float> GridLayout::stretched_height_in_rows(const GridItem& item, bool rows_sized) const {
  const LayoutStyle& s = *item.style;
  const AlignItems align = s.align_self.value_or(style_.align_items);
  if ((align != AlignItems::normal && align != AlignItems::stretch) || !s.size.height.is_auto() ||
      (has_aspect_ratio(s) && !(s.size.width.is_auto() || s.size.width.is_intrinsic())) ||
      s.margin.top.is_auto() || s.margin.bottom.is_auto())
    return std::nullopt;
  // Before the rows are sized percentage margins, which resolve against
  // the column area, are not known yet.
  if (!rows_sized && (s.margin.top.kind != LengthKind::pixels || s.margin.bottom.kind != LengthKind::pixels))
    return std::nullopt;
  const std::optional<float> h = rows_height_of(item, rows_sized);
  if (!h) return std::nullopt;
  const float margins = rows_sized ? item.box.margin_height() : s.margin.top.value + s.margin.bottom.value;
  return std::max(item.box.inset_height(), item.constraints.clamp_height(std::max(0.0f, *h - margins)));
}

// https://www.w3.org/TR/css-grid-2/#algo-grid-sizing: while the columns
// are sized first, a row with a fixed size has it and any other row is
// infinite, so an item's area has a height only when all its rows are
// fixed; once the rows are sized every area has one.
std::optional<float> GridLayout::rows_height_of(const GridItem& item, bool rows_sized) const {
  if (rows_sized) return area_size(item, kRows);
  float h = 0;
  const std::optional<float> basis = percent_basis_[kRows];
  for (int r = item.start[kRows]; r < item.end[kRows]; ++r) {
    const GridTrack& t = tracks_[kRows][r];
    if (!is_fixed(t.sizing.min, basis) || t.sizing.max != t.sizing.min) return std::nullopt;
    h += fixed_value(t.sizing.min, basis) * t.n() + gap(kRows) * t.n();
  }
  return h - gap(kRows);
}

float GridLayout::measure_item(GridItem& item, int axis, AvailableSpace space, SizingMode mode) {
  LayoutInputs in;
  in.run_mode = RunMode::size_only;
  in.sizing_mode = mode;
  if (axis == kColumns) {
    in.available_width = space;
    in.available_height = AvailableSpace::max_content();
    in.axis = RequestedAxis::horizontal;
    in.parent_width = std::nullopt;
    in.parent_height = item.rows_height;
    // An item that stretches in rows of known sizes is measured at the
    // height it stretches to.
    if (item.stretched_height) in.known_height = *item.stretched_height;
  } else {
    // Rows are measured at the item's used width in its column area.
    in.known_width = item.used_width;
    in.available_width = AvailableSpace::definite(area_size(item, kColumns));
    in.available_height = space;
    in.parent_width = area_size(item, kColumns);
    in.axis = RequestedAxis::vertical;
  }
  LayoutOutput out = tree_.layout_child(item.node, in, nullptr);
  return at(out.size, axis);
}

float GridLayout::item_min_content(GridItem& item, int axis) {
  float margins = axis == kColumns ? item.box.margin_width()
                                   : item.box.margin_height() + item.baseline_shim;
  return measure_item(item, axis, AvailableSpace::min_content(), SizingMode::inherent_size) +
         margins;
}

float GridLayout::item_max_content(GridItem& item, int axis) {
  float margins = axis == kColumns ? item.box.margin_width()
                                   : item.box.margin_height() + item.baseline_shim;
  return measure_item(item, axis, AvailableSpace::max_content(), SizingMode::inherent_size) +
         margins;
}

// https://www.w3.org/TR/css-grid-1/#min-size-auto: the used minimum size
// as preferred size; an auto minimum of a non-scroll item that spans an
// auto-minimum track is its content-based minimum (its specified size,
// else its min-content size), clamped by the fixed maximum of the tracks
// it spans.
float GridLayout::item_minimum_contribution(GridItem& item, int axis) {
  const LayoutStyle& s = *item.style;
  float margins = axis == kColumns ? item.box.margin_width()
                                   : item.box.margin_height() + item.baseline_shim;
  // "if the item's computed preferred size behaves as auto or depends on
  // the size of its containing block in the relevant axis, its minimum
  // contribution is the outer size that would result from assuming the
  // item's used minimum size as its preferred size; else the item's minimum
  // contribution is its min-content contribution."
  if ((axis == kColumns ? s.size.width : s.size.height).kind == LengthKind::pixels)
    return item_min_content(item, axis);
  std::optional<float> min = axis == kColumns ? item.constraints.min.width
                                              : item.constraints.min.height;
  Length min_len = axis == kColumns ? s.min_size.width : s.min_size.height;
  if (min_len.is_intrinsic()) {
    // A content keyword minimum is the item's content size: on columns its
    // max-content width for max-content and its min-content width
    // otherwise (the contribution is taken under no definite width), on
    // rows its content height.
    AvailableSpace space = axis == kColumns && min_len.kind != LengthKind::max_content
                               ? AvailableSpace::min_content()
                               : AvailableSpace::max_content();
    return measure_item(item, axis, space, SizingMode::content_size) + margins;
  }
  // A box is never smaller than its padding and border; percentages of
  // them count as zero in contributions (they depend on the track sizes).
  auto fixed = [](Length l) { return l.kind == LengthKind::pixels ? std::max(0.0f, l.value) : 0.0f; };
  const float inset = axis == kColumns
                          ? fixed(s.padding.left) + fixed(s.padding.right) + fixed(s.border.left) +
                                fixed(s.border.right)
                          : fixed(s.padding.top) + fixed(s.padding.bottom) + fixed(s.border.top) +
                                fixed(s.border.bottom);
  if (!min_len.is_auto()) return std::max(min.value_or(0.0f), inset) + margins;
  if (s.is_scroll_container()) return inset + margins;
  const std::vector<GridTrack>& tracks = tracks_[axis];
  bool spans_auto_min = false, all_fixed_max = true, spans_flexible = false;
  float fixed_sum = 0;
  for (int t = item.start[axis]; t < item.end[axis]; ++t) {
    const TrackBreadth& mn = tracks[t].sizing.min;
    const TrackBreadth& mx = tracks[t].sizing.max;
    if (mn.kind == TrackBreadthKind::automatic) spans_auto_min = true;
    if (mx.kind == TrackBreadthKind::fr) spans_flexible = true;
    if (is_fixed(mx, percent_basis_[axis]))
      fixed_sum += tracks[t].n() * fixed_value(mx, percent_basis_[axis]);
    else all_fixed_max = false;
  }
  // An item that spans several tracks, one of them flexible, has no
  // content-based minimum: its automatic minimum is zero.
  if (!spans_auto_min || (spans_flexible && item.span(axis) > 1)) return inset + margins;
  float content =
      measure_item(item, axis, AvailableSpace::min_content(), SizingMode::content_size);
  // At the definite height it stretches to, the min-content width of a box
  // with an aspect ratio is the ratio's width at that height
  // (https://drafts.csswg.org/css-sizing-4/#aspect-ratio-size-transfers).
  if (axis == kColumns && item.stretched_height && has_aspect_ratio(s))
    content = std::max(content, ratio_width_from_height(s, item.box, *item.stretched_height));
  std::optional<float> specified = axis == kColumns ? item.constraints.size.width
                                                    : item.constraints.size.height;
  // The specified size suggestion wins over the content size suggestion
  // (https://www.w3.org/TR/css-grid-1/#content-based-minimum-size).
  float suggestion = specified ? *specified : content;
  std::optional<float> max = axis == kColumns ? item.constraints.max.width
                                              : item.constraints.max.height;
  if (max) suggestion = std::min(suggestion, *max);
  if (all_fixed_max) {
    fixed_sum += gap(axis) * static_cast<float>(item.span(axis) - 1);
    suggestion = std::min(suggestion, std::max(0.0f, fixed_sum - margins));
  }
  return std::max(suggestion, inset) + margins;
}

// https://www.w3.org/TR/css-grid-1/#algo-init
void GridLayout::initialize_track_sizes(int axis) {
  std::optional<float> basis = percent_basis_[axis];
  for (GridTrack& t : tracks_[axis]) {
    if (t.collapsed) {
      t.sizing = TrackSize::of(TrackBreadth::px(0));
      t.base = t.limit = 0;
      continue;
    }
    t.base = is_fixed(t.sizing.min, basis) ? fixed_value(t.sizing.min, basis) : 0.0f;
    if (is_fixed(t.sizing.max, basis)) t.limit = fixed_value(t.sizing.max, basis);
    else t.limit = kInfinity;
    if (t.limit < t.base) t.limit = t.base;
  }
}

// https://www.w3.org/TR/css-grid-1/#extra-space: distributes the part of
// an item's contribution its spanned tracks do not cover yet. Phases: 0
// intrinsic minimums, 1 content-based minimums, 2 max-content minimums, 3
// intrinsic maximums, 4 max-content maximums.
void GridLayout::distribute_extra_space(int axis, const std::vector<int>& spanned, float size,
                                        int phase) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  std::optional<float> basis = percent_basis_[axis];
  const bool limits = phase >= 3;
  auto affected = [&](const GridTrack& t) {
    const TrackBreadth& mn = t.sizing.min;
    const TrackBreadth& mx = t.sizing.max;
    switch (phase) {
      case 0: return is_intrinsic_min(mn, basis);
      case 1: return mn.kind == TrackBreadthKind::min_content ||
                     mn.kind == TrackBreadthKind::max_content;
      case 2: return mn.kind == TrackBreadthKind::max_content;
      case 3: return is_intrinsic_max(mx, basis);
      default: return mx.kind == TrackBreadthKind::max_content ||
                      mx.kind == TrackBreadthKind::automatic ||
                      mx.kind == TrackBreadthKind::fit_content ||
                      (mx.kind == TrackBreadthKind::percent && !basis);
    }
  };
  float covered = 0;
  std::vector<int>& targets = targets_;
  targets.clear();
  for (std::size_t k = 0; k < spanned.size(); ++k) {
    const GridTrack& t = tracks[spanned[k]];
    float v = limits ? (std::isinf(t.limit) ? t.base : t.limit) : t.base;
    covered += t.n() * v + static_cast<float>(t.count - 1) * gap(axis);
    if (k > 0) covered += gap(axis);
    if (affected(t)) targets.push_back(spanned[k]);
  }
  auto count_of = [&](const std::vector<int>& ids) {
    float c = 0;
    for (int ti : ids) c += tracks[ti].n();
    return c;
  };
  if (targets.empty()) return;
  float extra = std::max(0.0f, size - covered);
  auto current = [&](const GridTrack& t) {
    return limits ? (std::isinf(t.limit) ? t.base : t.limit) : t.base;
  };
  auto cap = [&](const GridTrack& t) -> float {
    if (!limits) return t.limit;  // grow base sizes up to growth limits first
    if (t.sizing.max.kind == TrackBreadthKind::fit_content)
      return std::max(t.base, fit_content_limit(t.sizing.max, basis));
    return t.infinitely_growable || std::isinf(t.limit) ? kInfinity : t.limit;
  };
  for (int ti : targets) tracks[ti].item_incurred = current(tracks[ti]);
  // Distribute equally among targets with room, freezing those that reach
  // their cap.
  std::vector<int>& open = open_;
  std::vector<int>& next = next_;
  open = targets;
  while (extra > 1e-4f && !open.empty()) {
    float share = extra / count_of(open);
    next.clear();
    float used = 0;
    for (int ti : open) {
      GridTrack& t = tracks[ti];
      float room = cap(t) - t.item_incurred;
      float d = std::min(share, room);
      t.item_incurred += d;
      used += d * t.n();
      if (t.item_incurred < cap(t) - 1e-4f) next.push_back(ti);
    }
    extra -= used;
    if (next.size() == open.size()) break;
    std::swap(open, next);
  }
  // Beyond the caps: base sizes go to tracks whose limit is intrinsic
  // max-content/auto first, else to all targets; limits grow freely.
  if (extra > 1e-4f) {
    std::vector<int>& over = next;
    over.clear();
    for (int ti : targets) {
      const TrackBreadth& mx = tracks[ti].sizing.max;
      bool growable = limits ? mx.kind != TrackBreadthKind::fit_content
                             : (phase == 0 || phase == 1
                                    ? (mx.kind == TrackBreadthKind::automatic ||
                                       mx.kind == TrackBreadthKind::max_content ||
                                       mx.kind == TrackBreadthKind::min_content)
                                    : mx.kind == TrackBreadthKind::max_content ||
                                          mx.kind == TrackBreadthKind::automatic);
      if (growable) over.push_back(ti);
    }
    if (over.empty() && !limits) over = targets;
    const float per_track = extra / count_of(over);
    for (int ti : over) tracks[ti].item_incurred += per_track;
  }
  for (int ti : targets) {
    GridTrack& t = tracks[ti];
    t.planned = t.touched ? std::max(t.planned, t.item_incurred) : t.item_incurred;
    t.touched = true;
  }
}

// https://www.w3.org/TR/css-grid-1/#algo-content
void GridLayout::resolve_intrinsic_track_sizes(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  std::optional<float> basis = percent_basis_[axis];
  auto spans_flexible = [&](const GridItem& it) {
    for (int t = it.start[axis]; t < it.end[axis]; ++t)
      if (tracks[t].sizing.max.kind == TrackBreadthKind::fr) return true;
    return false;
  };
  // Step 2: items of span 1 outside flexible tracks.
  for (GridItem& it : items_) {
    if (it.span(axis) != 1 || spans_flexible(it)) continue;
    GridTrack& t = tracks[it.start[axis]];
    if (t.collapsed) continue;
    const TrackBreadth& mn = t.sizing.min;
    const TrackBreadth& mx = t.sizing.max;
    std::optional<float> min_c, max_c;
    auto minc = [&] { if (!min_c) min_c = item_min_content(it, axis); return *min_c; };
    auto maxc = [&] { if (!max_c) max_c = item_max_content(it, axis); return *max_c; };
    if (mn.kind == TrackBreadthKind::min_content) t.base = std::max(t.base, minc());
    else if (mn.kind == TrackBreadthKind::max_content) t.base = std::max(t.base, maxc());
    else if (is_intrinsic_min(mn, basis)) {
      t.base = std::max(t.base, item_minimum_contribution(it, axis));
    }
    if (mx.kind == TrackBreadthKind::min_content) {
      t.limit = std::isinf(t.limit) ? minc() : std::max(t.limit, minc());
    } else if (mx.kind == TrackBreadthKind::fit_content) {
      float cap = fit_content_limit(mx, basis);
      float v = std::max(minc(), std::min(maxc(), cap));
      t.limit = std::isinf(t.limit) ? v : std::max(t.limit, v);
    } else if (is_intrinsic_max(mx, basis)) {
      t.limit = std::isinf(t.limit) ? maxc() : std::max(t.limit, maxc());
    }
    if (t.limit < t.base) t.limit = t.base;
  }
  // Step 3: items spanning several tracks, none flexible, by span size.
  std::vector<std::size_t> multi;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].span(axis) > 1 && !spans_flexible(items_[i])) multi.push_back(i);
  std::sort(multi.begin(), multi.end(), [&](std::size_t a, std::size_t b) {
    return items_[a].span(axis) != items_[b].span(axis) ? items_[a].span(axis) < items_[b].span(axis)
                                                        : a < b;
  });
  std::vector<int> spanned;
  for (std::size_t g = 0; g < multi.size();) {
    std::size_t h = g;
    int span = items_[multi[g]].span(axis);
    while (h < multi.size() && items_[multi[h]].span(axis) == span) ++h;
    for (int phase = 0; phase < 5; ++phase) {
      for (std::size_t k = g; k < h; ++k) {
        GridItem& it = items_[multi[k]];
        spanned.clear();
        for (int t = it.start[axis]; t < it.end[axis]; ++t) spanned.push_back(t);
        float size;
        if (phase == 0) size = item_minimum_contribution(it, axis);
        else if (phase == 1 || phase == 3) size = item_min_content(it, axis);
        else size = item_max_content(it, axis);
        distribute_extra_space(axis, spanned, size, phase);
      }
      // Update the affected sizes by the planned increases; a growth limit
      // that becomes finite in the intrinsic-maximums phase stays
      // infinitely growable for the max-content phase.
      for (GridTrack& t : tracks) {
        if (t.touched) {
          if (phase < 3) {
            t.base = std::max(t.base, t.planned);
          } else {
            if (phase == 3 && std::isinf(t.limit)) t.infinitely_growable = true;
            t.limit = t.planned;
          }
          t.touched = false;
        }
        if (phase == 4) t.infinitely_growable = false;
        if (t.limit < t.base) t.limit = t.base;
      }
    }
    g = h;
  }
  // Step 4: items that span flexible tracks, all together, grow the base
  // sizes of the flexible tracks only, phase by phase as above (intrinsic,
  // content-based and max-content minimums; a flexible track has no
  // intrinsic maximum). The extra space goes in proportion to the spanned
  // flex factors, equally when they are all zero.
  for (int phase = 0; phase < 3; ++phase) {
    for (GridItem& it : items_) {
      if (!spans_flexible(it)) continue;
      std::vector<int>& flex = targets_;
      flex.clear();
      float covered = 0, factors = 0, flex_tracks = 0;
      for (int t = it.start[axis]; t < it.end[axis]; ++t) {
        const GridTrack& tr = tracks[t];
        if (t > it.start[axis]) covered += gap(axis);
        covered += run_extent(tr, gap(axis));
        const TrackBreadth& mn = tr.sizing.min;
        const bool affected = phase == 0   ? is_intrinsic_min(mn, basis)
                              : phase == 1 ? mn.kind == TrackBreadthKind::min_content ||
                                                 mn.kind == TrackBreadthKind::max_content
                                           : mn.kind == TrackBreadthKind::max_content;
        if (tr.collapsed || tr.sizing.max.kind != TrackBreadthKind::fr || !affected) continue;
        flex.push_back(t);
        factors += tr.n() * tr.sizing.max.value;
        flex_tracks += tr.n();
      }
      if (flex.empty()) continue;
      const float size = phase == 0   ? item_minimum_contribution(it, axis)
                         : phase == 1 ? item_min_content(it, axis)
                                      : item_max_content(it, axis);
      const float extra = size - covered;
      if (extra <= 0) continue;
      for (int t : flex) {
        GridTrack& tr = tracks[t];
        const float share =
            factors > 0 ? extra * tr.sizing.max.value / factors : extra / flex_tracks;
        const float grown = tr.base + share;
        tr.planned = tr.touched ? std::max(tr.planned, grown) : grown;
        tr.touched = true;
      }
    }
    for (GridTrack& t : tracks) {
      if (!t.touched) continue;
      t.base = std::max(t.base, t.planned);
      if (t.limit < t.base) t.limit = t.base;
      t.touched = false;
    }
  }
  // Step 5.
  for (GridTrack& t : tracks)
    if (std::isinf(t.limit)) t.limit = t.base;
}

float sum_with_gaps(const std::vector<GridTrack>& tracks, float gap) {
  float sum = 0;
  bool seen = false;
  for (const GridTrack& t : tracks) {
    if (t.collapsed) continue;
    if (seen) sum += gap;
    sum += run_extent(t, gap);
    seen = true;
  }
  return sum;
}

// https://www.w3.org/TR/css-grid-1/#algo-grow-tracks
void GridLayout::maximize_tracks(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  if (!content_[axis]) {
    // Under a max-content constraint (or an indefinite size) the free
    // space is infinite; under a min-content one it is zero.
    if (constraint_[axis] == AvailableKind::max_content)
      for (GridTrack& t : tracks) t.base = t.limit;
    return;
  }
  float free = *content_[axis] - sum_with_gaps(tracks, gap(axis));
  std::vector<int> open;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].limit > tracks[i].base) open.push_back(static_cast<int>(i));
  while (free > 1e-4f && !open.empty()) {
    float open_tracks = 0;
    for (int i : open) open_tracks += tracks[i].n();
    float share = free / open_tracks;
    // Tracks that reach their limit leave the list, which is compacted in
    // place.
    std::size_t still_open = 0;
    for (int i : open) {
      GridTrack& t = tracks[i];
      float d = std::min(share, t.limit - t.base);
      t.base += d;
      free -= d * t.n();
      if (t.base < t.limit - 1e-4f) open[still_open++] = i;
    }
    if (still_open == open.size()) break;
    open.resize(still_open);
  }
}

// https://www.w3.org/TR/css-grid-1/#algo-find-fr-size
float GridLayout::find_fr_size(int axis, const std::vector<int>& ids, float space) const {
  const std::vector<GridTrack>& tracks = tracks_[axis];
  std::vector<std::uint8_t>& inflexible = inflexible_;
  inflexible.assign(tracks.size(), 0);
  for (;;) {
    float leftover = space, factors = 0;
    bool seen = false;
    for (int i : ids) {
      const GridTrack& t = tracks[i];
      if (t.collapsed) continue;
      if (seen) leftover -= gap(axis);
      seen = true;
      leftover -= static_cast<float>(t.count - 1) * gap(axis);
      if (t.sizing.max.kind == TrackBreadthKind::fr && !inflexible[i])
        factors += t.n() * t.sizing.max.value;
      else leftover -= t.n() * t.base;
    }
    float hypothetical = leftover / std::max(1.0f, factors);
    if (factors <= 0) return 0;
    bool changed = false;
    for (int i : ids) {
      const GridTrack& t = tracks[i];
      if (t.sizing.max.kind == TrackBreadthKind::fr && !inflexible[i] &&
          hypothetical * t.sizing.max.value < t.base) {
        inflexible[i] = 1;
        changed = true;
      }
    }
    if (!changed) return hypothetical;
  }
}

// https://www.w3.org/TR/css-grid-1/#algo-flex-tracks
void GridLayout::expand_flexible_tracks(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  bool any = false;
  for (const GridTrack& t : tracks) any = any || t.sizing.max.kind == TrackBreadthKind::fr;
  if (!any) return;
  if (constraint_[axis] == AvailableKind::min_content && !content_[axis]) return;
  std::vector<int> all(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) all[i] = static_cast<int>(i);
  float fr = 0;
  if (content_[axis]) {
    fr = find_fr_size(axis, all, *content_[axis]);
  } else {
    for (const GridTrack& t : tracks) {
      if (t.sizing.max.kind != TrackBreadthKind::fr) continue;
      float f = t.sizing.max.value;
      fr = std::max(fr, f > 1 ? t.base / f : t.base);
    }
    for (GridItem& it : items_) {
      bool crosses = false;
      for (int t = it.start[axis]; t < it.end[axis]; ++t)
        crosses = crosses || tracks[t].sizing.max.kind == TrackBreadthKind::fr;
      if (!crosses) continue;
      ids_.clear();
      for (int t = it.start[axis]; t < it.end[axis]; ++t) ids_.push_back(t);
      fr = std::max(fr, find_fr_size(axis, ids_, item_max_content(it, axis)));
    }
    // The container's min and max sizes bound the result.
    float inset = axis == kColumns ? box_.inset_width() : box_.inset_height();
    std::optional<float> mn = axis == kColumns ? c_.min.width : c_.min.height;
    std::optional<float> mx = axis == kColumns ? c_.max.width : c_.max.height;
    float total = 0;
    bool seen = false;
    for (const GridTrack& t : tracks) {
      if (t.collapsed) continue;
      if (seen) total += gap(axis);
      seen = true;
      float each = t.sizing.max.kind == TrackBreadthKind::fr
                       ? std::max(t.base, fr * t.sizing.max.value)
                       : t.base;
      total += t.n() * each + static_cast<float>(t.count - 1) * gap(axis);
    }
    if (mx && total + inset > *mx) fr = find_fr_size(axis, all, std::max(0.0f, *mx - inset));
    else if (mn && total + inset < *mn) fr = find_fr_size(axis, all, std::max(0.0f, *mn - inset));
  }
  for (GridTrack& t : tracks)
    if (t.sizing.max.kind == TrackBreadthKind::fr)
      t.base = std::max(t.base, fr * t.sizing.max.value);
}

// https://www.w3.org/TR/css-grid-1/#algo-stretch
void GridLayout::stretch_auto_tracks(int axis) {
  AlignContent c = axis == kColumns ? style_.justify_content : style_.align_content;
  if (c != AlignContent::normal && c != AlignContent::stretch) return;
  if (!content_[axis]) {
    // An indefinite size stretches to the container's minimum size.
    std::optional<float> mn = axis == kColumns ? c_.min.width : c_.min.height;
    if (!mn) return;
  }
  std::vector<GridTrack>& tracks = tracks_[axis];
  std::vector<int> autos;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (!tracks[i].collapsed && tracks[i].sizing.max.kind == TrackBreadthKind::automatic)
      autos.push_back(static_cast<int>(i));
  if (autos.empty()) return;
  float room;
  if (content_[axis]) {
    room = *content_[axis];
  } else {
    float inset = axis == kColumns ? box_.inset_width() : box_.inset_height();
    room = (axis == kColumns ? *c_.min.width : *c_.min.height) - inset;
  }
  float free = room - sum_with_gaps(tracks, gap(axis));
  if (free <= 0) return;
  float auto_tracks = 0;
  for (int i : autos) auto_tracks += tracks[i].n();
  for (int i : autos) tracks[i].base += free / auto_tracks;
}

// https://www.w3.org/TR/css-grid-1/#algo-track-sizing
void GridLayout::run_track_sizing(int axis) {
  initialize_track_sizes(axis);
  resolve_intrinsic_track_sizes(axis);
  maximize_tracks(axis);
  expand_flexible_tracks(axis);
  stretch_auto_tracks(axis);
}

// https://www.w3.org/TR/css-grid-1/#grid-align: justify-content and
// align-content place the tracks inside the content box.
void GridLayout::align_tracks(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  const float size = *content_[axis];
  int visible = 0;
  for (const GridTrack& t : tracks) visible += t.collapsed ? 0 : t.count;
  float free = size - sum_with_gaps(tracks, gap(axis));
  AlignContent c = axis == kColumns ? style_.justify_content : style_.align_content;
  float offset = 0, extra_gap = 0;
  switch (c) {
    case AlignContent::end:
    case AlignContent::flex_end: offset = free; break;
    case AlignContent::center: offset = free / 2; break;
    case AlignContent::space_between:
      if (free > 0 && visible > 1) extra_gap = free / static_cast<float>(visible - 1);
      break;
    // Without room the distributions fall back: space-between to start,
    // space-around and space-evenly to safe center, which is start once the
    // tracks overflow (https://drafts.csswg.org/css-align-3/#distribution-values).
    case AlignContent::space_around:
      if (free > 0 && visible > 0) extra_gap = free / static_cast<float>(visible), offset = extra_gap / 2;
      else if (free > 0) offset = free / 2;
      break;
    case AlignContent::space_evenly:
      if (free > 0 && visible > 0) extra_gap = free / static_cast<float>(visible + 1), offset = extra_gap;
      else if (free > 0) offset = free / 2;
      break;
    default: break;
  }
  float cursor = offset;
  bool seen = false;
  for (GridTrack& t : tracks) {
    if (t.collapsed) {
      // The gaps around a collapsed track fold into one: it starts where
      // the next track would and ends where the previous one did.
      t.start = seen ? cursor + gap(axis) + extra_gap : cursor;
      t.end = cursor;
      continue;
    }
    if (seen) cursor += gap(axis) + extra_gap;
    seen = true;
    t.start = cursor;
    t.end = cursor + run_extent(t, gap(axis) + extra_gap);
    cursor = t.end;
  }
}

// https://www.w3.org/TR/css-grid-1/#algo-baseline-shims: items aligned
// to the baseline in the same row share one baseline (their border-box
// bottom when they have none); each is shimmed by the distance to the
// group's, which its row contributions carry. Last-baseline items group
// by their end row and count from their margin-box bottom.
void GridLayout::resolve_baseline_shims() {
  row_baselines_.assign(tracks_[kRows].size(), std::numeric_limits<float>::quiet_NaN());
  row_last_baselines_.assign(tracks_[kRows].size(), std::numeric_limits<float>::quiet_NaN());
  bool any = false;
  for (GridItem& it : items_) {
    const bool last = shares_last_baseline(it);
    if (!last && (it.align != AlignItems::baseline || it.box.margin_auto.top || it.box.margin_auto.bottom))
      continue;
    LayoutInputs in;
    in.run_mode = RunMode::full_layout;
    in.known_width = it.used_width;
    in.parent_width = area_size(it, kColumns);
    in.available_width = AvailableSpace::definite(*in.parent_width);
    in.available_height = AvailableSpace::max_content();
    LayoutOutput o = tree_.layout_child(it.node, in, nullptr);
    it.baseline = last ? it.box.margin.bottom + o.size.height - last_baseline_from_top(*it.style, o)
                       : it.box.margin.top + first_baseline_from_top(*it.style, o);
    float& row = last ? row_last_baselines_[it.end[kRows] - 1] : row_baselines_[it.start[kRows]];
    row = std::isnan(row) ? it.baseline : std::max(row, it.baseline);
    any = true;
  }
  if (!any) return;
  for (GridItem& it : items_) {
    if (it.align == AlignItems::baseline && !std::isnan(row_baselines_[it.start[kRows]]) &&
        !it.box.margin_auto.top && !it.box.margin_auto.bottom)
      it.baseline_shim = row_baselines_[it.start[kRows]] - it.baseline;
    else if (shares_last_baseline(it))
      it.baseline_shim = row_last_baselines_[it.end[kRows] - 1] - it.baseline;
  }
}

// The width an item takes in its column area: the stretched area width,
// else fit-content (https://drafts.csswg.org/css-align-3/#justify-self-property).
// Width keywords take the item's content widths; fit-content fills its
// area less its margins. An item with an aspect ratio whose height
// stretches has the ratio's width at that height as both content widths.
void GridLayout::apply_width_keywords(GridItem& item, float area,
                                      std::optional<float> stretched_height) {
  const LayoutStyle& s = *item.style;
  if (!has_intrinsic_width(s)) return;
  float lo, hi;
  if (stretched_height && width_from_height(s, item.justify)) {
    const float h = std::max(item.box.inset_height(), item.constraints.clamp_height(*stretched_height));
    lo = hi = ratio_width_from_height(s, item.box, h);
  } else {
    std::tie(lo, hi) = widths_in_area(item, area, SizingMode::content_size);
  }
  apply_intrinsic_widths(s, item.constraints, lo, hi,
                         AvailableSpace::definite(area - item.box.margin_width()));
}

float GridLayout::item_used_width(GridItem& item, float area) {
  float avail = area - item.box.margin_width();
  const LayoutStyle& s = *item.style;
  const SizeConstraints& c = item.constraints;
  if (c.size.width) return std::max(item.box.inset_width(), c.clamp_width(*c.size.width));
  const bool ratio = has_aspect_ratio(s);
  const bool normal = s.justify_self.value_or(style_.justify_items) == AlignItems::normal;
  if (ratio && c.size.height && (normal || !width_stretches(s, item.justify))) {
    // With a height of its own, a width that is not stretched explicitly
    // (normal, or aligned in its area) comes from the ratio,
    // no less than the min-content width unless a min-width or scrolling
    // says otherwise (https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum).
    float w = ratio_width_from_height(s, item.box, c.clamp_height(*c.size.height));
    if (s.min_size.width.is_auto() && !s.is_scroll_container()) {
      const float min_c = widths_in_area(item, area, SizingMode::content_size).first;
      w = std::max(w, c.max.width ? std::min(min_c, *c.max.width) : min_c);
    }
    return std::max(item.box.inset_width(), c.clamp_width(w));
  }
  if (item.justify == AlignItems::stretch && !item.box.margin_auto.left &&
      !item.box.margin_auto.right) {
    // A stretched width of a box whose height follows its ratio keeps
    // within the min and max heights carried over through the ratio.
    return std::max(item.box.inset_width(), clamp_width_through_ratio(s, item.box, c, avail));
  }
  const auto [mn, mx] = widths_in_area(item, area, SizingMode::inherent_size);
  return std::min(mx, std::max(mn, avail));
}

// The item's min-content and max-content widths measured in its area,
// against which its percentage padding and margins resolve.
std::pair<float, float> GridLayout::widths_in_area(GridItem& item, float area, SizingMode mode) {
  LayoutInputs in;
  in.run_mode = RunMode::size_only;
  in.sizing_mode = mode;
  in.axis = RequestedAxis::horizontal;
  in.parent_width = area;
  in.parent_height = item.rows_height;
  in.available_height = AvailableSpace::max_content();
  if (item.stretched_height) in.known_height = *item.stretched_height;
  in.available_width = AvailableSpace::min_content();
  const float lo = tree_.layout_child(item.node, in, nullptr).size.width;
  in.available_width = AvailableSpace::max_content();
  return {lo, tree_.layout_child(item.node, in, nullptr).size.width};
}

// Self alignment of one box in its area: the offset of its margin box.
// A last-baseline item sits at the end, its shim above it.
float align_in_area(AlignItems a, float free, bool auto_start, bool auto_end) {
  if (auto_start && auto_end) return std::max(0.0f, free) / 2;
  if (auto_start) return std::max(0.0f, free);
  if (auto_end) return 0;
  switch (a) {
    case AlignItems::last_baseline:
    case AlignItems::end:
    case AlignItems::flex_end:
    case AlignItems::self_end: return free;
    case AlignItems::center: return free / 2;
    default: return 0;
  }
}

LayoutOutput GridLayout::place_items() {
  LayoutOutput out;
  const float width = own_.width.value_or(0), height = own_.height.value_or(0);
  const float content_left = box_.border.left + box_.padding.left;
  const float content_top = box_.border.top + box_.padding.top;
  const bool rtl = style_.direction == Direction::rtl;
  const float inner_w = *content_[kColumns];
  out.size = {width, height};
  OverflowExtents extent{0, width, 0, height};
  std::uint32_t oof_order = 0;

  if (in_.run_mode == RunMode::full_layout) {
    // The first baseline comes from the first item in grid order of the
    // first row (https://www.w3.org/TR/css-grid-1/#grid-baselines).
    const GridItem* first = nullptr;
    for (const GridItem& it : items_) {
      if (!first || it.start[kRows] < first->start[kRows] ||
          (it.start[kRows] == first->start[kRows] && it.start[kColumns] < first->start[kColumns]))
        first = &it;
    }
    // The last baseline comes from the last row analogously, in reverse
    // grid order: its last-baseline group, else its last item.
    const GridItem* last = nullptr;
    for (const GridItem& it : items_) {
      if (!last || it.end[kRows] > last->end[kRows] ||
          (it.end[kRows] == last->end[kRows] && it.start[kColumns] >= last->start[kColumns]))
        last = &it;
    }
    AxisPair<std::optional<float>> basis{percent_basis_[kColumns], percent_basis_[kRows]};
    // Baseline-aligned items of the first row give their shared baseline.
    std::optional<float> shared_baseline;
    for (GridItem& it : items_) {
      const GridTrack& c0 = tracks_[kColumns][it.start[kColumns]];
      const GridTrack& c1 = tracks_[kColumns][it.end[kColumns] - 1];
      const GridTrack& r0 = tracks_[kRows][it.start[kRows]];
      const GridTrack& r1 = tracks_[kRows][it.end[kRows] - 1];
      float area_x = c0.start, area_w = c1.end - c0.start;
      float area_y = r0.start, area_h = r1.end - r0.start;
      // Percent margins and sizes of an item resolve against its area.
      it.box = resolve_box(*it.style, area_w);
      it.constraints = resolve_size_constraints(*it.style, {area_w, area_h}, it.box);
      it.stretched_height = stretched_height_in_rows(it, true);
      // A content keyword height is auto but never stretches.
      const bool stretch_h = !it.constraints.size.height && !it.style->size.height.is_intrinsic() &&
                             it.align == AlignItems::stretch &&
                             !it.box.margin_auto.top && !it.box.margin_auto.bottom;
      apply_width_keywords(it, area_w,
                           stretch_h ? std::optional<float>(area_h - it.box.margin_height())
                                     : std::nullopt);
      float w = item_used_width(it, area_w);
      if (it.style->min_size.height.is_intrinsic() || it.style->max_size.height.is_intrinsic()) {
        // A content keyword on min-height or max-height is the content
        // height at the item's width.
        it.used_width = w;
        float content = measure_item(it, kRows, AvailableSpace::max_content(),
                                     SizingMode::content_size);
        if (it.style->min_size.height.is_intrinsic()) it.constraints.min.height = content;
        if (it.style->max_size.height.is_intrinsic()) it.constraints.max.height = content;
      }
      // A stretched height sets the width through the ratio unless the
      // width is stretched explicitly as well (both fill the area, the
      // ratio has nothing to size); a width its limits change carries the
      // change back to the height.
      std::optional<float> ratio_height;
      const bool explicit_stretch_w =
          it.style->justify_self.value_or(style_.justify_items) == AlignItems::stretch &&
          width_stretches(*it.style, AlignItems::stretch);
      if (stretch_h && has_aspect_ratio(*it.style) && !it.constraints.size.width &&
          !explicit_stretch_w) {
        float h = std::max(it.box.inset_height(),
                           it.constraints.clamp_height(area_h - it.box.margin_height()));
        w = std::max(it.box.inset_width(),
                     it.constraints.clamp_width(ratio_width_from_height(*it.style, it.box, h)));
        ratio_height = std::max(it.box.inset_height(),
                                it.constraints.clamp_height(ratio_height_from_width(*it.style, it.box, w)));
      }
      LayoutInputs in;
      in.run_mode = RunMode::full_layout;
      in.parent_width = area_w;
      in.parent_height = area_h;
      in.available_width = AvailableSpace::definite(area_w);
      in.available_height = AvailableSpace::definite(area_h);
      in.known_width = w;
      if (it.constraints.size.height) {
        in.known_height = std::max(it.box.inset_height(), it.constraints.clamp_height(*it.constraints.size.height));
      } else if (ratio_height) {
        in.known_height = *ratio_height;
      } else if (stretch_h) {
        in.known_height = std::max(it.box.inset_height(),
                                   it.constraints.clamp_height(area_h - it.box.margin_height()));
      } else if (has_aspect_ratio(*it.style) && !grows_to_content_past_ratio(*it.style)) {
        // Otherwise the item takes its height from the ratio and its
        // content itself.
        in.known_height = std::max(it.box.inset_height(), it.constraints.clamp_height(
                                                              ratio_height_from_width(*it.style, it.box, w)));
      }
      LayoutOutput co = tree_.layout_child(it.node, in, nullptr);
      AxisPair<float> size = co.size;
      float x = area_x + it.box.margin.left +
                align_in_area(it.justify, area_w - size.width - it.box.margin_width(),
                              it.box.margin_auto.left, it.box.margin_auto.right);
      float y = area_y + it.box.margin.top +
                align_in_area(it.align, area_h - size.height - it.box.margin_height(),
                              it.box.margin_auto.top, it.box.margin_auto.bottom) +
                (it.align == AlignItems::last_baseline ? -it.baseline_shim : it.baseline_shim);
      if (rtl) x = inner_w - x - size.width;
      AxisPair<float> rel = relative_offset(*it.style, basis);
      x += content_left + rel.width;
      y += content_top + rel.height;
      if (&it == first) out.first_baseline_y = y + first_baseline_from_top(*it.style, co);
      if (&it == last) {
        const int row = it.end[kRows] - 1;
        out.last_baseline_y = std::isnan(row_last_baselines_[row])
                                  ? y + last_baseline_from_top(*it.style, co)
                                  : content_top + r1.end - row_last_baselines_[row];
      }
      if (first && it.start[kRows] == first->start[kRows] &&
          !std::isnan(row_baselines_[it.start[kRows]]) && it.align == AlignItems::baseline)
        shared_baseline = content_top + area_y + row_baselines_[it.start[kRows]];
      const LayoutResult r = box_layout_result(co, it.box, it.index, x, y, size);
      tree_.set_layout(it.node, r);
      extend_by_item(extent, r, box_.padding);
      adopt_pending(out.pending, co.pending, x, y, oof_order);
    }
    if (shared_baseline) out.first_baseline_y = shared_baseline;
  }
  for (NodeKey h : hidden_) tree_.layout_child(h, LayoutInputs::hidden(), nullptr);

  const ContainingBox padding_box = padding_box_of(box_, width, height);
  std::vector<PendingOutOfFlow> own_records;
  const bool positioned = style_.position != Position::static_;
  for (NodeKey child : out_of_flow_) {
    const LayoutStyle& cs = tree_.style_of(child);
    PendingOutOfFlow rec;
    rec.node = child;
    rec.kind = cs.position == Position::fixed ? OutOfFlowKind::fixed : OutOfFlowKind::absolute;
    // The static position is the start of the content box.
    rec.static_x = content_left;
    rec.static_y = content_top;
    if (positioned && rec.kind == OutOfFlowKind::absolute && in_.run_mode == RunMode::full_layout) {
      // https://www.w3.org/TR/css-grid-1/#abspos-items: the grid area is
      // the containing block; an auto line, or one outside the grid, is
      // the padding edge.
      // Edges in each axis's own direction from the content box's start:
      // a start line is the start of the track after it, an end line the
      // end of the track before it, so gaps stay outside the area.
      float lo[2], hi[2];
      for (int axis : {kColumns, kRows}) {
        ResolvedSpan s = resolve_line_placement(at(cs.grid_placement, axis), axis);
        const GridPlacement& p = at(cs.grid_placement, axis);
        const bool cols = axis == kColumns;
        const float inner = *content_[axis];
        const float pad_start = cols ? (rtl ? box_.padding.right : box_.padding.left) : box_.padding.top;
        const float pad_end = cols ? (rtl ? box_.padding.left : box_.padding.right) : box_.padding.bottom;
        auto line_pos = [&](int line, bool end_edge) -> std::optional<float> {
          const int g = line + offset_[axis];
          if (g < 0 || g > track_count_[axis]) return std::nullopt;
          const std::vector<GridTrack>& tracks = tracks_[axis];
          const int n = static_cast<int>(tracks.size());
          if (n == 0) return 0.0f;
          const int t = run_of_line(axis, g);
          if (end_edge) return t == 0 ? tracks[0].start : tracks[t - 1].end;
          return t == n ? tracks[n - 1].end : tracks[t].start;
        };
        std::optional<float> a, b;
        if (s.start && p.start.kind != GridLineKind::automatic &&
            !(p.start.kind == GridLineKind::span && p.end.kind == GridLineKind::automatic))
          a = line_pos(*s.start, false);
        if (s.start && p.end.kind != GridLineKind::automatic &&
            !(p.end.kind == GridLineKind::span && p.start.kind == GridLineKind::automatic))
          b = line_pos(*s.end, true);
        lo[axis] = a.value_or(-pad_start);
        hi[axis] = b.value_or(inner + pad_end);
      }
      // To physical coordinates; columns run from the right under rtl.
      if (rtl) {
        const float l = content_left + inner_w - hi[0], h = content_left + inner_w - lo[0];
        lo[0] = l, hi[0] = h;
      } else {
        lo[0] += content_left, hi[0] += content_left;
      }
      lo[1] += content_top, hi[1] += content_top;
      // Self alignment inside the area applies where both insets are auto.
      auto place_of = [](AlignItems a) {
        switch (a) {
          case AlignItems::center: return StaticAlign::center;
          case AlignItems::end:
          case AlignItems::flex_end:
          case AlignItems::self_end: return StaticAlign::end;
          default: return StaticAlign::start;
        }
      };
      AlignItems justify = self_alignment(cs.justify_self, style_.justify_items, false);
      if (cs.direction != style_.direction) {
        if (justify == AlignItems::self_start) justify = AlignItems::end;
        else if (justify == AlignItems::self_end) justify = AlignItems::start;
      }
      rec.align_x = place_of(justify);
      if (rtl && rec.align_x != StaticAlign::center)
        rec.align_x = rec.align_x == StaticAlign::start ? StaticAlign::end : StaticAlign::start;
      rec.align_y = place_of(self_alignment(cs.align_self, style_.align_items, false));
      ContainingBox area{std::max(0.0f, hi[0] - lo[0]), std::max(0.0f, hi[1] - lo[1]), lo[0], lo[1]};
      rec.static_x = area.left;
      rec.static_y = area.top;
      rec.static_width = area.width;
      rec.static_height = area.height;
      std::vector<PendingOutOfFlow> one{rec};
      OutOfFlowPlacement placed = place_out_of_flow(tree_, std::move(one), area, style_.direction,
                                                    true, false);
      merge_out_of_flow_extent(out, placed.extent, padding_box, style_.is_scroll_container());
      for (PendingOutOfFlow& u : placed.unplaced) own_records.push_back(u);
      continue;
    }
    own_records.push_back(rec);
  }
  put_own_pending_first(out.pending, own_records);
  if (rtl) extent.x_end *= -1;
  out.overflow.x_start = std::min(out.overflow.x_start, extent.x_start);
  out.overflow.y_start = std::min(out.overflow.y_start, extent.y_start);
  out.overflow.x_end = std::signbit(extent.x_end) ? -std::max(std::fabs(out.overflow.x_end), std::fabs(extent.x_end))
                                                  : std::max(std::fabs(out.overflow.x_end), extent.x_end);
  out.overflow.y_end = std::max(std::fabs(out.overflow.y_end), extent.y_end);
  out.containing_box = padding_box;
  return out;
}

void GridLayout::size_item_widths() {
  // Percentage margins of an item resolve against its area's width.
  for (GridItem& it : items_) {
    float area = area_size(it, kColumns);
    it.box = resolve_box(*it.style, area);
    it.constraints = resolve_size_constraints(*it.style, {area, std::nullopt}, it.box);
    apply_width_keywords(it, area, it.stretched_height);
    it.used_width = item_used_width(it, area);
  }
}

void GridLayout::size_rows(bool height_from_rows) {
  resolve_baseline_shims();
  run_track_sizing(kRows);
  if (!height_from_rows) return;
  float rows = sum_with_gaps(tracks_[kRows], gap(kRows));
  own_.height = std::max(box_.inset_height(), c_.clamp_height(rows + box_.inset_height()));
  content_[kRows] = *own_.height - box_.inset_height();
  // A percentage row gap counts as zero for the auto height and then
  // resolves against it for placing the rows; so do percentage rows,
  // which are sized again against it
  // (https://www.w3.org/TR/css-grid-1/#track-sizes).
  gap_[kRows] = style_.gap.height.resolve_or_zero(content_[kRows]);
  auto percent = [](const TrackBreadth& b) { return b.kind == TrackBreadthKind::percent; };
  bool percent_rows = false;
  for (const GridTrack& t : tracks_[kRows])
    percent_rows = percent_rows || percent(t.sizing.min) || percent(t.sizing.max);
  if (percent_rows && !percent_basis_[kRows]) {
    percent_basis_[kRows] = content_[kRows];
    run_track_sizing(kRows);
    percent_basis_[kRows] = std::nullopt;
  }
}

LayoutOutput GridLayout::run() {
  resolve_container_size();
  collect_items();
  expand_explicit_grid(kColumns);
  expand_explicit_grid(kRows);
  run_auto_placement();
  build_tracks(kColumns);
  build_tracks(kRows);
  // Percentage margins and paddings depend on the areas the columns make:
  // they count as zero in the items' column contributions.
  for (GridItem& it : items_) {
    it.box = resolve_box(*it.style, std::nullopt);
    it.constraints = resolve_size_constraints(*it.style, {std::nullopt, std::nullopt}, it.box);
  }

  // https://www.w3.org/TR/css-grid-2/#algo-grid-sizing: columns first, then
  // rows with the items' widths in their column areas.
  for (GridItem& it : items_) {
    it.stretched_height = stretched_height_in_rows(it, false);
    it.rows_height = rows_height_of(it, false);
  }
  run_track_sizing(kColumns);
  const bool width_from_columns = !own_.width;
  const bool height_from_rows = !own_.height;
  const float row_gap = gap_[kRows];
  auto settle_width = [&] {
    if (!width_from_columns) return;
    const float columns = sum_with_gaps(tracks_[kColumns], gap(kColumns));
    own_.width = std::max(box_.inset_width(), c_.clamp_width(columns + box_.inset_width()));
    content_[kColumns] = *own_.width - box_.inset_width();
  };
  settle_width();
  if (in_.run_mode == RunMode::size_only && in_.axis == RequestedAxis::horizontal && !own_.height) {
    LayoutOutput o;
    o.size = {*own_.width, 0};
    return o;
  }
  size_item_widths();
  size_rows(height_from_rows);
  // "If the min-content contribution of any grid item has changed based on
  // the row sizes and alignment calculated in step 2, re-resolve the sizes
  // of the grid columns with the new min-content and max-content
  // contributions (once only)", and then the rows again: an item that
  // stretches in its rows is measured at the height it now has (a
  // percentage height inside it resolves, an aspect ratio gives its width).
  // So is an item whose own percentage height resolves against its rows
  // only now.
  bool changed = false;
  for (GridItem& it : items_) {
    std::optional<float> now = stretched_height_in_rows(it, true);
    std::optional<float> rows_now = rows_height_of(it, true);
    const bool own_height_follows = rows_now != it.rows_height && has_percent_height(*it.style);
    // An item whose widths cannot follow its height keeps the widths it
    // was measured with, unmeasured again.
    if ((now == it.stretched_height && !own_height_follows) || !widths_may_follow_height(tree_, it.node, *it.style))
      continue;
    const float before = item_min_content(it, kColumns);
    it.stretched_height = now;
    it.rows_height = rows_now;
    changed = changed || item_min_content(it, kColumns) != before;
  }
  if (changed) {
    for (GridItem& it : items_) {
      it.box = resolve_box(*it.style, std::nullopt);
      it.constraints = resolve_size_constraints(*it.style, {std::nullopt, std::nullopt}, it.box);
    }
    if (width_from_columns) {
      own_.width.reset();
      content_[kColumns].reset();
    }
    run_track_sizing(kColumns);
    settle_width();
    size_item_widths();
    if (height_from_rows) {
      own_.height.reset();
      content_[kRows].reset();
      gap_[kRows] = row_gap;
    }
    size_rows(height_from_rows);
  }
  align_tracks(kColumns);
  align_tracks(kRows);
  if (in_.run_mode != RunMode::full_layout) {
    LayoutOutput o;
    o.size = {*own_.width, *own_.height};
    return o;
  }
  return place_items();
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs) {
  GridLayout layout(tree, node, inputs);
  return layout.run();
}

}  // namespace qel_layout

#include "qel_layout/grid_formatting_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kColumns = 0, kRows = 1;
// Bounds the implicit grid, so a placement of line 100000 cannot allocate
// without limit (https://www.w3.org/TR/css-grid-1/#overlarge-grids).
constexpr int kMaxLine = 1000;

template <class T>
T& at(AxisPair<T>& p, int axis) { return axis == kColumns ? p.width : p.height; }
template <class T>
const T& at(const AxisPair<T>& p, int axis) { return axis == kColumns ? p.width : p.height; }

struct GridTrack {
  TrackSize sizing;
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
  // Track indices, end exclusive, per axis; -1 while unresolved.
  int start[2] = {-1, -1}, end[2] = {-1, -1};
  ResolvedBox box;
  SizeConstraints constraints;
  float used_width = 0;  // set before rows are sized
  // Baseline alignment in the block axis: the item's baseline from its
  // margin-box top, and the shim that lines it up with its row's group.
  float baseline = 0, baseline_shim = 0;
  AlignItems justify = AlignItems::stretch, align = AlignItems::stretch;
  int span(int axis) const { return end[axis] - start[axis]; }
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

// The limit of fit-content(); a percentage of an indefinite size sets none.
float fit_content_limit(const TrackBreadth& b, std::optional<float> basis) {
  if (!b.fit_percent) return b.value;
  return basis ? *basis * b.value : kInfinity;
}

// https://drafts.csswg.org/css-align-3/#align-grid: normal is stretch,
// except in the block axis of a box with an aspect ratio, which takes its
// height from the ratio and starts at the top.
AlignItems self_alignment(std::optional<AlignItems> own, AlignItems items, bool ratio) {
  AlignItems a = own.value_or(items);
  if (a == AlignItems::normal) a = ratio ? AlignItems::start : AlignItems::stretch;
  return a;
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
  float item_used_width(GridItem& item, float area);
  void apply_width_keywords(GridItem& item, float area);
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

  // The explicit grid per axis: its track sizes, the names of each of its
  // lines, and the first and count of auto-fit repeated tracks.
  std::vector<TrackSize> explicit_[2];
  std::vector<LineNames> line_names_[2];
  int auto_fit_first_[2] = {0, 0}, auto_fit_count_[2] = {0, 0};
  // Implicit tracks before the explicit grid (track index = line + offset).
  int offset_[2] = {0, 0};
  int track_count_[2] = {0, 0};
  std::vector<GridTrack> tracks_[2];
  // The shared baseline of each row's baseline-aligned items, by the
  // start row of the items; NaN when the row has none.
  std::vector<float> row_baselines_;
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
  if (!own_.width && in_.available_width.is_definite() &&
      in_.sizing_mode == SizingMode::inherent_size)
    own_.width = std::max(box_.inset_width(),
                          c_.clamp_width(in_.available_width.value - box_.margin_width()));
  AxisPair<std::optional<float>> basis = content_box_basis(own_, box_, in_);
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
    item.align = self_alignment(cs.align_self, style_.align_items, has_aspect_ratio(cs));
    items_.push_back(item);
  });
  // https://www.w3.org/TR/css-grid-1/#order-property: items go in
  // order-modified document order.
  std::sort(items_.begin(), items_.end(), [](const GridItem& a, const GridItem& b) {
    return a.style->order != b.style->order ? a.style->order < b.style->order
                                            : a.index < b.index;
  });
}

// https://www.w3.org/TR/css-grid-1/#explicit-grids and
// https://www.w3.org/TR/css-grid-1/#auto-repeat: the template's tracks
// with repeat() expanded, auto-fill and auto-fit repeated as often as fits
// the definite size (or maximum size), and the names of every line,
// including the implicit area names.
void GridLayout::expand_explicit_grid(int axis) {
  const GridTemplate& t = at(style_.grid_template, axis);
  std::vector<TrackSize>& tracks = explicit_[axis];
  std::vector<LineNames>& names = line_names_[axis];
  auto names_at = [&](std::size_t i) -> const LineNames* {
    return i < t.line_names.size() ? &t.line_names[i] : nullptr;
  };
  names.assign(1, {});
  auto add_names = [&](const LineNames* l) {
    if (l) names.back().insert(names.back().end(), l->begin(), l->end());
  };
  add_names(names_at(0));
  for (std::size_t e = 0; e < t.entries.size(); ++e) {
    const TemplateEntry& entry = t.entries[e];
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
        repeats = 1;
        if (room) {
          float one = 0;
          for (const TrackSize& ts : entry.tracks) {
            std::optional<float> basis = percent_basis_[axis];
            if (is_fixed(ts.max, basis)) one += fixed_value(ts.max, basis);
            else if (is_fixed(ts.min, basis)) one += fixed_value(ts.min, basis);
          }
          float k = static_cast<float>(entry.tracks.size());
          float step = one + gap(axis) * k;
          if (step > 0)
            repeats = std::max(1, static_cast<int>(std::floor((*room + gap(axis)) / step)));
          repeats = std::min(repeats, kMaxLine);
        }
        if (entry.count.kind == RepeatKind::auto_fit) {
          auto_fit_first_[axis] = static_cast<int>(tracks.size());
          auto_fit_count_[axis] = repeats * static_cast<int>(entry.tracks.size());
        }
      }
    }
    for (int r = 0; r < repeats && tracks.size() < kMaxLine; ++r) {
      for (std::size_t k = 0; k < entry.tracks.size(); ++k) {
        if (k < entry.line_names.size()) {
          const LineNames& l = entry.line_names[k];
          names.back().insert(names.back().end(), l.begin(), l.end());
        }
        tracks.push_back(entry.tracks[k]);
        names.emplace_back();
      }
      if (entry.tracks.size() < entry.line_names.size()) {
        const LineNames& l = entry.line_names.back();
        names.back().insert(names.back().end(), l.begin(), l.end());
      }
    }
    add_names(names_at(e + 1));
  }
  // The areas make the explicit grid at least as large as themselves, with
  // auto-sized tracks, and name their edges NAME-start and NAME-end.
  std::uint32_t area_tracks =
      axis == kColumns ? style_.grid_template_areas.columns : style_.grid_template_areas.rows;
  const std::vector<TrackSize>& autos = at(style_.grid_auto_tracks, axis);
  while (tracks.size() < area_tracks) {
    tracks.push_back(autos.empty() ? TrackSize{} : autos[(tracks.size() - explicit_[axis].size()) %
                                                         autos.size()]);
    names.emplace_back();
  }
  for (const GridNamedArea& a : style_.grid_template_areas.areas) {
    std::uint32_t s = axis == kColumns ? a.column_start : a.row_start;
    std::uint32_t e = axis == kColumns ? a.column_end : a.row_end;
    if (s < names.size()) names[s].push_back(a.name + "-start");
    if (e < names.size()) names[e].push_back(a.name + "-end");
  }
}

// The nth line named `name` (n may be negative: from the end); lines past
// the explicit grid all count as having the name
// (https://www.w3.org/TR/css-grid-1/#grid-placement-int).
std::optional<int> GridLayout::resolve_named_line(const std::string& name, int nth,
                                                  int axis) const {
  const std::vector<LineNames>& names = line_names_[axis];
  const int last = static_cast<int>(names.size()) - 1;
  if (nth == 0) nth = 1;
  if (nth > 0) {
    int seen = 0;
    for (int i = 0; i <= last; ++i) {
      if (std::find(names[i].begin(), names[i].end(), name) != names[i].end() && ++seen == nth)
        return i;
    }
    return last + (nth - seen);
  }
  int seen = 0;
  for (int i = last; i >= 0; --i) {
    if (std::find(names[i].begin(), names[i].end(), name) != names[i].end() && ++seen == -nth)
      return i;
  }
  return 0 - (-nth - seen);
}

// https://www.w3.org/TR/css-grid-1/#line-placement and
// https://www.w3.org/TR/css-grid-1/#grid-placement-errors.
ResolvedSpan GridLayout::resolve_line_placement(const GridPlacement& p, int axis) const {
  const int last = static_cast<int>(line_names_[axis].size()) - 1;
  auto has_line = [&](const std::string& n) {
    for (const LineNames& l : line_names_[axis])
      if (std::find(l.begin(), l.end(), n) != l.end()) return true;
    return false;
  };
  auto definite = [&](const GridLine& g, bool start_side) -> std::optional<int> {
    if (g.kind != GridLineKind::line) return std::nullopt;
    if (g.name.empty()) {
      if (g.integer > 0) return g.integer - 1;
      if (g.integer < 0) return last + 1 + g.integer;
      return std::nullopt;
    }
    if (g.integer == 0) {
      // A name alone first matches the edge of a named area.
      std::string edge = g.name + (start_side ? "-start" : "-end");
      if (has_line(edge)) return resolve_named_line(edge, 1, axis);
      if (!has_line(g.name)) return last + 1;  // every implicit line has the name
    }
    return resolve_named_line(g.name, g.integer, axis);
  };
  ResolvedSpan r;
  r.start = definite(p.start, true);
  r.end = definite(p.end, false);
  if (r.start && r.end) {
    if (*r.start > *r.end) std::swap(r.start, r.end);
    if (*r.start == *r.end) r.end = *r.start + 1;
  } else if (r.start && p.end.kind == GridLineKind::span) {
    if (p.end.name.empty()) {
      r.end = *r.start + std::max(1, p.end.integer);
    } else {
      int n = std::max(1, p.end.integer), line = *r.start;
      for (int i = *r.start + 1; n > 0; ++i) {
        if (i > last || std::find(line_names_[axis][i].begin(), line_names_[axis][i].end(),
                                  p.end.name) != line_names_[axis][i].end()) {
          --n;
          line = i;
        }
      }
      r.end = line;
    }
  } else if (r.end && p.start.kind == GridLineKind::span) {
    if (p.start.name.empty()) {
      r.start = *r.end - std::max(1, p.start.integer);
    } else {
      int n = std::max(1, p.start.integer), line = *r.end;
      for (int i = *r.end - 1; n > 0; --i) {
        if (i < 0 || std::find(line_names_[axis][i].begin(), line_names_[axis][i].end(),
                               p.start.name) != line_names_[axis][i].end()) {
          --n;
          line = i;
        }
      }
      r.start = line;
    }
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
  if (r.start) r.span = *r.end - *r.start;
  auto clamp_line = [](int v) { return std::clamp(v, -kMaxLine, kMaxLine); };
  if (r.start) r.start = clamp_line(*r.start), r.end = clamp_line(*r.end);
  r.span = std::clamp(r.span, 1, kMaxLine);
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
  int hi[2] = {static_cast<int>(explicit_[kColumns].size()),
               static_cast<int>(explicit_[kRows].size())};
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

  // Occupancy of the cells, rows of the minor axis, grown along the major.
  // Items locked to a major line may add minor lines past the others, at
  // most their own spans.
  int locked_spans = 0;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (spans[major][i].start && !spans[minor][i].start) locked_spans += spans[minor][i].span;
  const int minor_count = hi[minor] - lo[minor] + std::min(locked_spans, kMaxLine);
  int minor_limit = lo[minor] + minor_count;
  std::vector<std::uint8_t> taken;
  int major_rows = 0;
  auto ensure = [&](int major_end) {
    int need = major_end - lo[major];
    if (need > major_rows) {
      taken.resize(static_cast<std::size_t>(need) * minor_count, 0);
      major_rows = need;
    }
  };
  auto fits = [&](int ma, int ma_span, int mi, int mi_span) {
    if (mi < lo[minor] || mi + mi_span > minor_limit) return false;
    ensure(ma + ma_span);
    for (int a = ma; a < ma + ma_span; ++a)
      for (int b = mi; b < mi + mi_span; ++b)
        if (taken[static_cast<std::size_t>(a - lo[major]) * minor_count + (b - lo[minor])])
          return false;
    return true;
  };
  auto occupy = [&](std::size_t i, int ma, int mi) {
    GridItem& it = items_[i];
    it.start[major] = ma;
    it.end[major] = ma + spans[major][i].span;
    it.start[minor] = mi;
    it.end[minor] = mi + spans[minor][i].span;
    ensure(it.end[major]);
    for (int a = it.start[major]; a < it.end[major]; ++a)
      for (int b = std::max(it.start[minor], lo[minor]);
           b < std::min(it.end[minor], lo[minor] + minor_count); ++b)
        taken[static_cast<std::size_t>(a - lo[major]) * minor_count + (b - lo[minor])] = 1;
  };

  // Step 1: items with a definite position in both axes.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (spans[kColumns][i].start && spans[kRows][i].start)
      occupy(i, *spans[major][i].start, *spans[minor][i].start);

  // Step 2: items locked to a major line.
  std::vector<int> cursor_of_line;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!spans[major][i].start || spans[minor][i].start) continue;
    int ma = *spans[major][i].start, span = spans[minor][i].span;
    std::size_t slot = static_cast<std::size_t>(ma - lo[major]);
    if (cursor_of_line.size() <= slot) cursor_of_line.resize(slot + 1, lo[minor]);
    int mi = dense ? lo[minor] : cursor_of_line[slot];
    while (mi + span <= minor_limit && !fits(ma, spans[major][i].span, mi, span)) ++mi;
    // Past the occupancy's room (only when lines were clamped) the item
    // overlaps at the last place.
    if (mi + span > minor_limit) mi = std::max(lo[minor], minor_limit - span);
    occupy(i, ma, mi);
    hi[minor] = std::max(hi[minor], mi + span);
    if (!dense) cursor_of_line[slot] = mi + span;
  }
  // Step 4 keeps to the minor lines known now.
  minor_limit = hi[minor];

  // Step 4: the rest, with the auto-placement cursor.
  int cur_major = lo[major], cur_minor = lo[minor];
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (spans[major][i].start) continue;
    const int ma_span = spans[major][i].span, mi_span = spans[minor][i].span;
    if (spans[minor][i].start) {
      int mi = *spans[minor][i].start;
      int ma = cur_major;
      if (dense) ma = lo[major];
      else if (mi < cur_minor) ++ma;
      while (!fits(ma, ma_span, mi, mi_span)) ++ma;
      occupy(i, ma, mi);
      if (!dense) cur_major = ma, cur_minor = mi;
      continue;
    }
    if (dense) cur_major = lo[major], cur_minor = lo[minor];
    for (;;) {
      if (cur_minor + mi_span > hi[minor]) {
        ++cur_major;
        cur_minor = lo[minor];
        continue;
      }
      if (fits(cur_major, ma_span, cur_minor, mi_span)) break;
      ++cur_minor;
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
  for (int axis : {kColumns, kRows}) {
    offset_[axis] = -lo[axis];
    track_count_[axis] = hi[axis] - lo[axis];
  }
  for (GridItem& it : items_) {
    for (int axis : {kColumns, kRows}) {
      it.start[axis] += offset_[axis];
      it.end[axis] += offset_[axis];
    }
  }
}

// https://www.w3.org/TR/css-grid-1/#implicit-grids: implicit tracks repeat
// grid-auto-*, backwards before the explicit grid; empty auto-fit tracks
// collapse (https://www.w3.org/TR/css-grid-1/#valdef-repeat-auto-fit).
void GridLayout::build_tracks(int axis) {
  std::vector<GridTrack>& tracks = tracks_[axis];
  tracks.resize(track_count_[axis]);
  const std::vector<TrackSize>& autos = at(style_.grid_auto_tracks, axis);
  const int n_explicit = static_cast<int>(explicit_[axis].size());
  auto auto_track = [&](int k) {
    if (autos.empty()) return TrackSize{};
    int m = static_cast<int>(autos.size());
    return autos[((k % m) + m) % m];
  };
  for (int t = 0; t < track_count_[axis]; ++t) {
    int line = t - offset_[axis];
    if (line < 0) tracks[t].sizing = auto_track(line);
    else if (line < n_explicit) tracks[t].sizing = explicit_[axis][line];
    else tracks[t].sizing = auto_track(line - n_explicit);
  }
  if (auto_fit_count_[axis] > 0) {
    std::vector<std::uint8_t> used(tracks.size(), 0);
    for (const GridItem& it : items_)
      for (int t = it.start[axis]; t < it.end[axis]; ++t) used[t] = 1;
    for (int k = 0; k < auto_fit_count_[axis]; ++k) {
      int t = auto_fit_first_[axis] + k + offset_[axis];
      if (t >= 0 && t < static_cast<int>(tracks.size()) && !used[t]) tracks[t].collapsed = true;
    }
  }
}

float GridLayout::area_size(const GridItem& item, int axis) const {
  const std::vector<GridTrack>& tracks = tracks_[axis];
  float size = 0;
  bool seen = false;
  for (int t = item.start[axis]; t < item.end[axis]; ++t) {
    if (tracks[t].collapsed) continue;
    if (seen) size += gap(axis);
    size += tracks[t].base;
    seen = true;
  }
  return size;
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
  if (!min_len.is_auto()) return min.value_or(0.0f) + margins;
  if (s.is_scroll_container()) return margins;
  const std::vector<GridTrack>& tracks = tracks_[axis];
  bool spans_auto_min = false, all_fixed_max = true;
  float fixed_sum = 0;
  for (int t = item.start[axis]; t < item.end[axis]; ++t) {
    const TrackBreadth& mn = tracks[t].sizing.min;
    const TrackBreadth& mx = tracks[t].sizing.max;
    if (mn.kind == TrackBreadthKind::automatic) spans_auto_min = true;
    if (is_fixed(mx, percent_basis_[axis])) fixed_sum += fixed_value(mx, percent_basis_[axis]);
    else all_fixed_max = false;
  }
  if (!spans_auto_min) return margins;
  float content =
      measure_item(item, axis, AvailableSpace::min_content(), SizingMode::content_size);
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
  return suggestion + margins;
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
    covered += v;
    if (k > 0) covered += gap(axis);
    if (affected(t)) targets.push_back(spanned[k]);
  }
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
    float share = extra / static_cast<float>(open.size());
    next.clear();
    float used = 0;
    for (int ti : open) {
      GridTrack& t = tracks[ti];
      float room = cap(t) - t.item_incurred;
      float d = std::min(share, room);
      t.item_incurred += d;
      used += d;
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
    for (int ti : over) tracks[ti].item_incurred += extra / static_cast<float>(over.size());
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
      // Under a min-content or max-content constraint an auto minimum
      // takes the item's limited content contribution.
      float v = item_minimum_contribution(it, axis);
      if (constraint_[axis] == AvailableKind::min_content)
        v = std::max(v, std::min(minc(), is_fixed(mx, basis) ? fixed_value(mx, basis) : kInfinity));
      t.base = std::max(t.base, v);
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
        if (phase == 0) size = constraint_[axis] == AvailableKind::min_content
                                   ? item_min_content(it, axis)
                                   : item_minimum_contribution(it, axis);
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
  // Step 4: items that span flexible tracks grow the flexible tracks'
  // base sizes, in proportion to their factors.
  for (GridItem& it : items_) {
    if (!spans_flexible(it)) continue;
    float contribution = constraint_[axis] == AvailableKind::min_content
                             ? item_min_content(it, axis)
                             : item_minimum_contribution(it, axis);
    float covered = 0, factors = 0;
    std::vector<int>& flex = targets_;
    flex.clear();
    for (int t = it.start[axis]; t < it.end[axis]; ++t) {
      if (t > it.start[axis]) covered += gap(axis);
      covered += tracks[t].base;
      if (tracks[t].sizing.max.kind == TrackBreadthKind::fr &&
          is_intrinsic_min(tracks[t].sizing.min, basis)) {
        flex.push_back(t);
        factors += tracks[t].sizing.max.value;
      }
    }
    float extra = contribution - covered;
    if (extra <= 0 || flex.empty()) continue;
    for (int t : flex) {
      float share = factors >= 1 ? extra * tracks[t].sizing.max.value / factors
                                 : extra / static_cast<float>(flex.size());
      tracks[t].base += share;
      if (tracks[t].limit < tracks[t].base) tracks[t].limit = tracks[t].base;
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
    sum += t.base;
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
    float share = free / static_cast<float>(open.size());
    // Tracks that reach their limit leave the list, which is compacted in
    // place.
    std::size_t still_open = 0;
    for (int i : open) {
      GridTrack& t = tracks[i];
      float d = std::min(share, t.limit - t.base);
      t.base += d;
      free -= d;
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
      if (t.sizing.max.kind == TrackBreadthKind::fr && !inflexible[i]) factors += t.sizing.max.value;
      else leftover -= t.base;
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
      total += t.sizing.max.kind == TrackBreadthKind::fr ? std::max(t.base, fr * t.sizing.max.value)
                                                         : t.base;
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
  for (int i : autos) tracks[i].base += free / static_cast<float>(autos.size());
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
  for (const GridTrack& t : tracks) visible += t.collapsed ? 0 : 1;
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
    case AlignContent::space_around:
      if (free > 0 && visible > 0) extra_gap = free / static_cast<float>(visible), offset = extra_gap / 2;
      else offset = free / 2;
      break;
    case AlignContent::space_evenly:
      if (free > 0 && visible > 0) extra_gap = free / static_cast<float>(visible + 1), offset = extra_gap;
      else offset = free / 2;
      break;
    default: break;
  }
  float cursor = offset;
  bool seen = false;
  for (GridTrack& t : tracks) {
    if (t.collapsed) {
      t.start = t.end = cursor;
      continue;
    }
    if (seen) cursor += gap(axis) + extra_gap;
    seen = true;
    t.start = cursor;
    t.end = cursor + t.base;
    cursor = t.end;
  }
}

// https://www.w3.org/TR/css-grid-1/#algo-baseline-shims: items aligned
// to the baseline in the same row share one baseline (their border-box
// bottom when they have none); each is shimmed by the distance to the
// group's, which its row contributions carry.
void GridLayout::resolve_baseline_shims() {
  row_baselines_.assign(tracks_[kRows].size(), std::numeric_limits<float>::quiet_NaN());
  bool any = false;
  for (GridItem& it : items_) {
    if (it.align != AlignItems::baseline || it.box.margin_auto.top || it.box.margin_auto.bottom)
      continue;
    LayoutInputs in;
    in.run_mode = RunMode::full_layout;
    in.known_width = it.used_width;
    in.parent_width = area_size(it, kColumns);
    in.available_width = AvailableSpace::definite(*in.parent_width);
    in.available_height = AvailableSpace::max_content();
    LayoutOutput o = tree_.layout_child(it.node, in, nullptr);
    it.baseline = it.box.margin.top + o.first_baseline_y.value_or(o.size.height);
    float& row = row_baselines_[it.start[kRows]];
    row = std::isnan(row) ? it.baseline : std::max(row, it.baseline);
    any = true;
  }
  if (!any) return;
  for (GridItem& it : items_)
    if (it.align == AlignItems::baseline && !std::isnan(row_baselines_[it.start[kRows]]) &&
        !it.box.margin_auto.top && !it.box.margin_auto.bottom)
      it.baseline_shim = row_baselines_[it.start[kRows]] - it.baseline;
}

// The width an item takes in its column area: the stretched area width,
// else fit-content (https://drafts.csswg.org/css-align-3/#justify-self-property).
// Width keywords take the item's content widths; fit-content fills its
// area less its margins.
void GridLayout::apply_width_keywords(GridItem& item, float area) {
  if (!has_intrinsic_width(*item.style)) return;
  float lo = measure_item(item, kColumns, AvailableSpace::min_content(), SizingMode::content_size);
  float hi = measure_item(item, kColumns, AvailableSpace::max_content(), SizingMode::content_size);
  apply_intrinsic_widths(*item.style, item.constraints, lo, hi,
                         AvailableSpace::definite(area - item.box.margin_width()));
}

float GridLayout::item_used_width(GridItem& item, float area) {
  float avail = area - item.box.margin_width();
  if (item.constraints.size.width)
    return std::max(item.box.inset_width(), item.constraints.clamp_width(*item.constraints.size.width));
  if (item.justify == AlignItems::stretch && !item.box.margin_auto.left &&
      !item.box.margin_auto.right)
    return std::max(item.box.inset_width(), item.constraints.clamp_width(avail));
  LayoutInputs in;
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  in.parent_width = area;
  in.available_height = AvailableSpace::max_content();
  in.available_width = AvailableSpace::min_content();
  float mn = tree_.layout_child(item.node, in, nullptr).size.width;
  in.available_width = AvailableSpace::max_content();
  float mx = tree_.layout_child(item.node, in, nullptr).size.width;
  return std::min(mx, std::max(mn, avail));
}

// Self alignment of one box in its area: the offset of its margin box.
float align_in_area(AlignItems a, float free, bool auto_start, bool auto_end) {
  if (auto_start && auto_end) return std::max(0.0f, free) / 2;
  if (auto_start) return std::max(0.0f, free);
  if (auto_end) return 0;
  switch (a) {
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
      apply_width_keywords(it, area_w);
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
      // A content keyword height is auto but never stretches.
      const bool stretch_h = !it.constraints.size.height && !it.style->size.height.is_intrinsic() &&
                             it.align == AlignItems::stretch &&
                             !it.box.margin_auto.top && !it.box.margin_auto.bottom;
      if (stretch_h && has_aspect_ratio(*it.style) && !it.constraints.size.width) {
        // A stretched height sets the width through the ratio.
        float h = std::max(it.box.inset_height(),
                           it.constraints.clamp_height(area_h - it.box.margin_height()));
        w = std::max(it.box.inset_width(),
                     it.constraints.clamp_width(ratio_width_from_height(*it.style, it.box, h)));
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
      } else if (stretch_h) {
        in.known_height = std::max(it.box.inset_height(),
                                   it.constraints.clamp_height(area_h - it.box.margin_height()));
      } else if (has_aspect_ratio(*it.style)) {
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
                it.baseline_shim;
      if (rtl) x = inner_w - x - size.width;
      AxisPair<float> rel = relative_offset(*it.style, basis);
      x += content_left + rel.width;
      y += content_top + rel.height;
      if (&it == first) out.first_baseline_y = y + co.first_baseline_y.value_or(size.height);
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
      float lo[2], hi[2];
      for (int axis : {kColumns, kRows}) {
        ResolvedSpan s = resolve_line_placement(at(cs.grid_placement, axis), axis);
        const GridPlacement& p = at(cs.grid_placement, axis);
        float pad_start = axis == kColumns ? padding_box.left : padding_box.top;
        float pad_end = pad_start + (axis == kColumns ? padding_box.width : padding_box.height);
        float content_start = axis == kColumns ? content_left : content_top;
        auto line_pos = [&](int line) -> std::optional<float> {
          int t = line + offset_[axis];
          int n = static_cast<int>(tracks_[axis].size());
          if (t < 0 || t > n) return std::nullopt;
          if (n == 0) return content_start;
          return content_start + (t == n ? tracks_[axis][n - 1].end : tracks_[axis][t].start);
        };
        std::optional<float> a, b;
        if (s.start && p.start.kind != GridLineKind::automatic &&
            !(p.start.kind == GridLineKind::span && p.end.kind == GridLineKind::automatic))
          a = line_pos(*s.start);
        if (s.start && p.end.kind != GridLineKind::automatic &&
            !(p.end.kind == GridLineKind::span && p.start.kind == GridLineKind::automatic))
          b = line_pos(*s.end);
        lo[axis] = a.value_or(pad_start);
        hi[axis] = b.value_or(pad_end);
      }
      if (rtl) {
        // Columns run from the right: mirror the area inside the content box.
        float l = content_left + inner_w - (hi[0] - content_left);
        float h = content_left + inner_w - (lo[0] - content_left);
        lo[0] = l, hi[0] = h;
      }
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

LayoutOutput GridLayout::run() {
  resolve_container_size();
  collect_items();
  expand_explicit_grid(kColumns);
  expand_explicit_grid(kRows);
  run_auto_placement();
  build_tracks(kColumns);
  build_tracks(kRows);
  for (GridItem& it : items_) {
    it.box = resolve_box(*it.style, percent_basis_[kColumns]);
    it.constraints = resolve_size_constraints(*it.style, {std::nullopt, std::nullopt}, it.box);
  }

  // https://www.w3.org/TR/css-grid-1/#algo-overview: columns first, then
  // rows with the items' widths in their column areas.
  run_track_sizing(kColumns);
  float columns = sum_with_gaps(tracks_[kColumns], gap(kColumns));
  if (!own_.width) {
    own_.width = std::max(box_.inset_width(), c_.clamp_width(columns + box_.inset_width()));
    content_[kColumns] = *own_.width - box_.inset_width();
  }
  if (in_.run_mode == RunMode::size_only && in_.axis == RequestedAxis::horizontal && !own_.height) {
    LayoutOutput o;
    o.size = {*own_.width, 0};
    return o;
  }
  // Percentage margins of an item resolve against its area's width.
  for (GridItem& it : items_) {
    float area = area_size(it, kColumns);
    it.box = resolve_box(*it.style, area);
    it.constraints = resolve_size_constraints(*it.style, {area, std::nullopt}, it.box);
    apply_width_keywords(it, area);
    it.used_width = item_used_width(it, area);
  }
  resolve_baseline_shims();
  run_track_sizing(kRows);
  if (!own_.height) {
    float rows = sum_with_gaps(tracks_[kRows], gap(kRows));
    own_.height = std::max(box_.inset_height(), c_.clamp_height(rows + box_.inset_height()));
    content_[kRows] = *own_.height - box_.inset_height();
    // A percentage row gap counts as zero for the auto height and then
    // resolves against it for placing the rows.
    gap_[kRows] = style_.gap.height.resolve_or_zero(content_[kRows]);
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

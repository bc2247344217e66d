/*
 * Computes the size and box of one node on a grid of character cells: pixel lengths become whole
 * cells, the sums are done in integers, and the result goes back out in pixels. layout_node()
 * builds a NodeLayout, whose run() calls prepare() to fix box, limits and known sizes, then hands
 * over to one routine per kind of node. A container sorts its children, settles its border,
 * arranges the in-flow children through the grid or flow code, possibly several times, and places
 * the absolutely positioned ones last. Placements are written in full layout runs, and the
 * context's inside-border switch carries border state down to children. layout_root() starts a
 * full run and stores the root's own result.
 */
#include "qel_core/layout/terminal/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/terminal/flow.h"
#include "qel_core/layout/terminal/frame.h"
#include "qel_core/layout/terminal/grid.h"
#include "qel_core/layout/terminal/measure.h"
#include "qel_core/layout/terminal/queries.h"

namespace qel_core::layout::terminal {

namespace {

using qel_layout::AvailableSpace;
using qel_layout::LayoutInputs;
using qel_layout::LayoutOutput;
using qel_layout::LayoutStyle;
using qel_layout::Length;
using qel_layout::LengthKind;
using qel_layout::RunMode;

// Slack in pixels for comparing float lengths. The conversions to cells carry their own slack,
// which is counted in cells.
constexpr float kEpsilon = 1e-4f;

// Casting a double outside the int32 range is undefined behaviour, so NaN becomes 0 and values
// beyond either end are pinned there first. The cast itself cuts towards zero, so callers apply
// ceil or floor before they call this.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Narrows sums that were formed in 64 bits, so that adding two large cell counts cannot overflow
// before a limit is applied.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool is_length(const Length& l) { return l.kind == LengthKind::pixels; }

// ceil(pixels / extent - 1e-4): the columns a text needs, so that a text
// just past a cell boundary gets the cell it reaches into.
std::int32_t ceil_cells(float pixels, float extent) {
  // With cells 8 pixels wide, 17 pixels give ceil(2.1249) = 3 and 16.0005 pixels still give 2,
  // because the subtraction absorbs float noise just past a boundary. Negative results are raised
  // to 0.
  return std::max(saturate(std::ceil(static_cast<double>(pixels) / extent - 1e-4)), 0);
}

float px(std::int32_t cells, float extent) { return static_cast<float>(cells) * extent; }

bool fill_shows(const LayoutTree& tree, NodeKey key, std::uint32_t default_background) {
  return fill_is_visible(tree.node(key).terminal_hints->fill,
                         backdrop_of(tree, key, default_background));
}

bool any_border(const BoxCells& b) {
  return b.border_left || b.border_right || b.border_top || b.border_bottom;
}

// Bounds on the outer size in cells, decoration included. An absent bound limits nothing.
struct Limits {
  std::optional<std::int32_t> min_width, max_width, min_height, max_height;

  std::int32_t width(std::int64_t v) const { return clamp(v, min_width, max_width); }
  std::int32_t height(std::int64_t v) const { return clamp(v, min_height, max_height); }

 private:
  static std::int32_t clamp(std::int64_t v, std::optional<std::int32_t> low,
                            std::optional<std::int32_t> high) {
    // The maximum is applied before the minimum, so the minimum wins when the two conflict: with a
    // minimum of 10 and a maximum of 5, a value of 7 becomes 5 and then 10. The result is at least
    // 0 even without bounds.
    if (high) v = std::min<std::int64_t>(v, *high);
    if (low) v = std::max<std::int64_t>(v, *low);
    return clamp32(std::max<std::int64_t>(v, 0));
  }
};

LayoutOutput output_of(std::int32_t width, std::int32_t height, const TerminalSettings& settings) {
  return LayoutOutput::from_size(px(width, settings.cell_width), px(height, settings.cell_height));
}

// Walks the raw child list, so children that terminal_skips() would drop are reached too. The
// callers do this in full runs only.
void hide_children(LayoutContext& context, NodeKey key) {
  LayoutTree& tree = context.tree();
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    tree.dispatch_layout(context, tree.child_at(key, i), LayoutInputs::hidden(), nullptr);
  }
}

// Puts the context's inside-border switch back when a container returns, so
// that siblings see their parent's value.
class InsideBorderScope {
 public:
  explicit InsideBorderScope(LayoutContext& context)
      : context_(context), saved_(context.inside_border()) {}
  ~InsideBorderScope() { context_.set_inside_border(saved_); }
  InsideBorderScope(const InsideBorderScope&) = delete;
  InsideBorderScope& operator=(const InsideBorderScope&) = delete;
  // The value the parent had set. It has to be kept apart, because arrange_children() overwrites
  // the switch with this container's own value.
  bool saved() const { return saved_; }

 private:
  LayoutContext& context_;
  bool saved_;
};

// Sides on which an absolutely positioned rule is pinned. container() fills this in before the
// first arrangement, and decoration_of() turns it into cells.
struct EdgeRules {
  bool left = false, right = false, top = false, bottom = false;
};

// Decoration of one node: border, padding and, on a side without padding, a
// cell for an edge rule.
struct Decoration {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  std::int32_t x() const { return left + right; }
  std::int32_t y() const { return top + bottom; }
};

Decoration decoration_of(const BoxCells& b, const EdgeRules& rules) {
  const auto side = [](std::int32_t border, std::int32_t padding, bool rule) {
    // A rule takes a cell of its own only where there is no padding for it to lie in. A border of
    // 1 with no padding and a rule gives 2 cells; a border of 1 with padding 1 gives 2 with or
    // without the rule.
    return border + padding + (rule && padding == 0 ? 1 : 0);
  };
  return {side(b.border_left, b.padding_left, rules.left),
          side(b.border_right, b.padding_right, rules.right),
          side(b.border_top, b.padding_top, rules.top),
          side(b.border_bottom, b.padding_bottom, rules.bottom)};
}

// The node whose every child, as the engine sees it, has no children, no
// measure context and no icon.
bool only_bare_children(const LayoutTree& tree, NodeKey key) {
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (tree.child_count(c) != 0 || tree.node(c).measure() ||
        tree.node(c).terminal_hints.icon_class() != 0) {
      return false;
    }
  }
  // A node without children passes as well, so an empty box can count as a thin bar in prepare().
  return true;
}

// The mark argument is fixed to true, so the answer depends on the style alone and not on the
// node's border mark.
bool has_positive_border(const LayoutStyle& s) { return layout::terminal::has_painted_border(true, s); }

bool has_painted_border(const LayoutTree& tree, NodeKey key) {
  return layout::terminal::has_painted_border(tree.node(key).terminal_hints->border_mark != 0, tree.style_of(key));
}

// Circular for the box threshold: a positive radius that reaches half of the
// smaller side (the width, and the height when it is a length).
bool round_for_threshold(const LayoutStyle& s, float radius) {
  if (!(radius > 0.0f)) return false;
  // Infinity stands for a side that is not a pixel length. If neither side is one, there is
  // nothing to compare the radius with and the node does not count as round.
  float side = is_length(s.size.width) ? s.size.width.value : INFINITY;
  if (is_length(s.size.height)) side = std::min(side, s.size.height.value);
  if (std::isinf(side)) return false;
  // A box of 40 by 100 pixels with radius 20 counts, as 40 reaches 39.9999; with radius 19 the
  // doubled radius is 38 and it does not.
  return 2.0f * radius >= side - kEpsilon;
}

// Accepts a tiny inset of either sign, but just in pixels: a percentage of zero does not count as
// pinned.
bool is_small_inset(const Length& l) { return is_length(l) && std::fabs(l.value) <= kEpsilon; }

struct CellRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool overlaps(const CellRect& o) const {
    // The ranges are half-open: a rect at x 0 with width 3 covers columns 0 to 2 and does not
    // overlap one that starts at x 3.
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

// Reads back the pixel box held in the tree, so the node must have been placed before.
// place_out_of_flow() relies on the in-flow children having been arranged in the same run.
CellRect stored_rect(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings) {
  const layout::PlacedBox& r = tree.node(key).layout;
  return {cells_nearest(r.x, settings.cell_width), cells_nearest(r.y, settings.cell_height),
          cells_nearest(r.size.width, settings.cell_width),
          cells_nearest(r.size.height, settings.cell_height)};
}

// The per-node procedure; one instance per call.
class NodeLayout {
 public:
  // Inputs, settings and style are held by reference and must outlive the object. Members are
  // initialised in the order of their declaration, and style_, hints_ and class_ read tree_ and
  // key_, so those two must stay declared ahead of them.
  NodeLayout(LayoutContext& context, NodeKey key, const LayoutInputs& inputs,
             const TerminalSettings& settings)
      : context_(context),
        tree_(context.tree()),
        key_(key),
        in_(inputs),
        settings_(settings),
        style_(tree_.style_of(key)),
        hints_(tree_.node(key).terminal_hints),
        class_(classify(tree_, key)),
        full_(inputs.run_mode == RunMode::full_layout) {}

  LayoutOutput run();

 private:
  float cw() const { return settings_.cell_width; }
  float ch() const { return settings_.cell_height; }
  bool flag(std::size_t i) const { return hints_.flag(i) != 0; }
  // Border and padding cells without the cells for edge rules. Leaves and empty nodes size
  // themselves with this, while containers use a Decoration, which adds the rules.
  std::int32_t box_x() const { return box_.border_left + box_.padding_left + box_.border_right + box_.padding_right; }
  std::int32_t box_y() const { return box_.border_top + box_.padding_top + box_.border_bottom + box_.padding_bottom; }

  void prepare();
  LayoutOutput edge_rule();
  LayoutOutput decorative();
  LayoutOutput measured_leaf();
  LayoutOutput empty();
  LayoutOutput container();

  // Outcome of one arrangement: the outer size in cells, the decoration it was made with, and the
  // content size reported for the children, which may differ from the room they had.
  struct Arranged {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Decoration decoration;
    ContentCells content;
  };
  Arranged arrange(const BoxCells& box, std::optional<std::int32_t> fixed_width,
                   std::optional<std::int32_t> fixed_height);
  // The content size the children ask for along one axis when nothing
  // limits the container on that axis (a size-only arrangement).
  ContentCells content_need(const BoxCells& box, bool horizontal);
  // With probe set, the run is size-only, stores no placement and drops the offered space on the
  // axis that probe_horizontal picks.
  Arranged arrange_children(const BoxCells& box, std::optional<std::int32_t> fixed_width,
                            std::optional<std::int32_t> fixed_height, bool probe,
                            bool probe_horizontal);
  void store_placement(const BoxCells& box);
  void place_out_of_flow(const Arranged& result);

  LayoutContext& context_;
  LayoutTree& tree_;
  NodeKey key_;
  const LayoutInputs& in_;
  const TerminalSettings& settings_;
  const LayoutStyle& style_;
  const TerminalHints hints_;
  const Classification class_;
  const bool full_;

  bool filled_ = false;
  // The working box. container() may replace it or add padding to it, and after the first
  // arrangement each such change needs another arrange(), since the room for the children changes
  // with it.
  BoxCells box_;
  Limits limits_;
  std::optional<std::int32_t> width_;   // fixed outer width
  std::optional<std::int32_t> height_;  // fixed outer height
  // Outer space on offer in cells, left empty when the parent offers something other than a
  // definite size.
  std::optional<std::int32_t> available_width_;
  std::optional<std::int32_t> available_height_;
  // Stays 0 except for a decorative node in a full run.
  std::uint8_t mark_ = 0;

  // Container state.
  EdgeRules rules_;
  // Makes the children count as inside a border even when this node has no border cells of its
  // own.
  bool marker_ = false;
  bool saved_inside_ = false;
  // The three lists split the children without overlap and keep child order. Each entry carries
  // its index in the full child list, which later decides who comes after whom.
  std::vector<TerminalChild> dropped_;
  std::vector<TerminalChild> out_of_flow_;
  std::vector<TerminalChild> in_flow_;
};

// Must run before the other steps, which read the fields it sets. The box comes first, because a
// width raised to fit the content adds box_x().
void NodeLayout::prepare() {
  const bool block = (class_.block & 1) != 0;
  filled_ = block && fill_shows(tree_, key_, settings_.default_background);
  const bool axis_allows = in_.parent_width.has_value();
  box_ = box_cells(tree_, key_, class_.packed(), axis_allows, in_.parent_width, settings_,
                      context_.inside_border(), filled_);

  // Style sizes and limits in cells.
  const bool has_measure = tree_.node(key_).measure() != nullptr;
  const bool text_leaf = hints_.is_text() && !flag(3) && class_.leaf;
  std::optional<std::int32_t> style_width;
  if (const auto w = style_pixels(style_.size.width, in_.parent_width)) {
    // Text rounds up so that its last column is not cut off, while other nodes go to the nearest
    // cell: at 8 pixels per cell, 18 pixels make 3 columns for a text leaf and 2 for another node.
    style_width = text_leaf ? ceil_cells(*w, cw()) : std::max(cells_nearest(*w, cw()), 0);
  }
  limits_.min_width = style_cells(style_.min_size.width, in_.parent_width, cw());
  limits_.max_width = style_cells(style_.max_size.width, in_.parent_width, cw());
  limits_.max_height = style_cells(style_.max_size.height, in_.parent_height, ch());
  std::optional<std::int32_t> style_height;
  // A height of pixels counts only for a line, and for a root, whose style
  // height is the window's (or its layer's) unless the window follows its
  // content; a percentage of a known parent height counts for every node,
  // so that a page of the window's whole height fills the window's rows,
  // and what grows in it has them to grow into.
  const bool root = !has_parent(tree_, key_);
  const auto percent_of_parent = [&](const Length& l) {
    return l.kind == qel_layout::LengthKind::percent && in_.parent_height.has_value();
  };
  if (class_.line != 0 || root || percent_of_parent(style_.size.height)) {
    style_height = style_cells(style_.size.height, in_.parent_height, ch());
  }
  // Unlike the height above, a pixel minimum is ignored for the root too, unless it is a line.
  if (class_.line != 0 || percent_of_parent(style_.min_size.height)) {
    limits_.min_height = style_cells(style_.min_size.height, in_.parent_height, ch());
  }

  // A thin bar (a rule, a progress track) keeps one row.
  const Length& h = style_.size.height;
  // Covers heights from 4 up to but not including 16 pixels, with slack for float noise. The bar
  // must also be wider than high, or have no pixel width, and show a border or fill: 200 by 6
  // pixels gets one row whatever the cell height, while 6 by 6 does not qualify.
  if (is_length(h) && h.value >= 3.9999f && h.value < 15.9999f && !flag(3) && !hints_.is_text() &&
      !has_measure && hints_.icon_class() == 0 && only_bare_children(tree_, key_)) {
    const bool flat = !is_length(style_.size.width) || style_.size.width.value > h.value;
    if (flat && (has_painted_border(tree_, key_) ||
                 fill_shows(tree_, key_, settings_.default_background))) {
      style_height = 1;
    }
  }
  // Comes after the other style sizes so that it overrides them. The one cell still passes through
  // the limits below.
  if (is_status_dot(tree_, key_)) style_width = style_height = 1;

  const std::optional<std::int32_t> known_width =
      in_.known_width ? std::optional(offered_cells(*in_.known_width, cw())) : std::nullopt;
  const std::optional<std::int32_t> known_height =
      in_.known_height ? std::optional(offered_cells(*in_.known_height, ch())) : std::nullopt;
  if (const auto a = in_.available_width.as_definite()) available_width_ = offered_cells(*a, cw());
  if (const auto a = in_.available_height.as_definite()) {
    available_height_ = offered_cells(*a, ch());
  }

  // Order of precedence: a width known from the parent is taken as it is, without limits; then the
  // style width within the limits; then, for a root, the offered width. Otherwise width_ stays
  // empty and the content decides.
  if (known_width) {
    width_ = known_width;
  } else if (style_width) {
    std::int64_t w = *style_width;
    // A block of 1 to 5 cells, or a non-empty container with flag 3, may not be narrower than its
    // content plus decoration. A style width of 3 with content of 4 and a box of 2 becomes 6,
    // before the limits are applied.
    const bool narrow_block = block && *style_width >= 1 && *style_width <= 5;
    const bool boxed_container = flag(3) && !class_.leaf && !class_.decorative && !class_.empty;
    if (narrow_block || boxed_container) {
      w = std::max<std::int64_t>(
          w, static_cast<std::int64_t>(layout::terminal::content_cells(context_, key_, settings_)) + box_x());
    }
    width_ = limits_.width(w);
  } else if (!has_parent(tree_, key_) && available_width_) {
    width_ = available_width_;
  }

  if (known_height) {
    // Same precedence as for the width, except that a style height is passed over when flag 6 is
    // set without flag 9, and an offered height does not fix the height of a root.
    height_ = known_height;
  } else if (style_height && !(flag(6) && !flag(9))) {
    height_ = limits_.height(*style_height);
  }

  // Derives the missing side when exactly one is fixed. The ratio is width to height in pixels, so
  // it must go through the cell extents: 10 columns of 8 pixels at ratio 1 are 80 pixels, which is
  // 5 rows of 16. Ratios that are zero, negative or not finite are skipped, since the first branch
  // divides by them.
  const bool leaf_icon = hints_.icon_class() == 1 && tree_.child_count(key_) == 0;
  if ((class_.empty || leaf_icon) && style_.aspect_ratio && *style_.aspect_ratio > 0.0f &&
      std::isfinite(*style_.aspect_ratio)) {
    const double r = *style_.aspect_ratio;
    if (width_ && !height_) {
      height_ = limits_.height(cells_nearest(
          static_cast<float>(*width_ * static_cast<double>(cw()) / r), ch()));
    } else if (height_ && !width_) {
      width_ = limits_.width(
          cells_nearest(static_cast<float>(r * *height_ * static_cast<double>(ch())), cw()));
    }
  }

  if (full_) {
    const TerminalPlacement* existing = tree_.node(key_).terminal_placement();
    if (class_.decorative) {
      // The mark is 2 beside text and 1 elsewhere.
      mark_ = static_cast<std::uint8_t>(1 + (beside_text(tree_, key_) ? 1 : 0));
    } else if (existing && existing->mark != 0) {
      TerminalPlacement cleared = *existing;
      cleared.mark = 0;
      tree_.set_terminal_placement(key_, cleared);
    }
    // The box of these kinds is final here. A container may still change its own, so it stores it
    // during the arrangement and once more at the end of container().
    if (class_.decorative || class_.leaf || class_.empty) store_placement(box_);
  }
}

void NodeLayout::store_placement(const BoxCells& box) {
  TerminalPlacement p;
  // Copies just the border and padding part. The other fields go back to their defaults, since the
  // whole placement is replaced.
  static_cast<BoxCells&>(p) = box;
  p.mark = mark_;
  tree_.set_terminal_placement(key_, p);
}

// A value of 1 in flag 0 makes a rule one column wide that takes the fixed height; other values
// make it one row high with the fixed width. Without a fixed length the rule is a single cell.
LayoutOutput NodeLayout::edge_rule() {
  std::int32_t w = 1;
  std::int32_t h = 1;
  if (hints_.flag(0) == 1) {
    h = height_.value_or(1);
  } else {
    w = width_.value_or(1);
  }
  if (full_) {
    // Replaces what prepare() may have stored with a default placement.
    tree_.set_terminal_placement(key_, TerminalPlacement{});
    hide_children(context_, key_);
  }
  return output_of(w, h, settings_);
}

LayoutOutput NodeLayout::decorative() {
  std::int32_t w = 0;
  if (width_) {
    w = *width_;
  } else {
    // One cell beside text, otherwise count_a cells, plus the decoration. Just the maximum width
    // applies here, not the minimum: a count of 3 with a box of 2 and a maximum of 4 gives 4.
    std::int64_t v = (beside_text(tree_, key_) ? 1 : hints_.count_a) +
                     static_cast<std::int64_t>(box_x());
    if (limits_.max_width) v = std::min<std::int64_t>(v, *limits_.max_width);
    w = clamp32(std::max<std::int64_t>(v, 0));
  }
  // A mark is one row high inside its decoration, whatever height it is
  // offered.
  const std::int32_t h = box_y() + 1;
  if (full_) hide_children(context_, key_);
  return output_of(w, h, settings_);
}

// The leaf is measured inside its decoration, so border and padding are taken off the sizes passed
// in and added back to the measured result before the limits apply. A fixed width of 20 with a box
// of 4 and 8-pixel cells is passed on as 128 pixels.
LayoutOutput NodeLayout::measured_leaf() {
  const std::int32_t dx = box_x();
  const std::int32_t dy = box_y();
  LayoutInputs in;
  if (width_) in.known_width = px(std::max(*width_ - dx, 0), cw());
  if (height_) in.known_height = px(std::max(*height_ - dy, 0), ch());
  in.parent_width = in_.parent_width;
  in.parent_height = in_.parent_height;
  const auto space = [&](std::optional<std::int32_t> fixed, std::optional<std::int32_t> available,
                         std::optional<std::int32_t> max, std::int32_t decoration, float extent,
                         const AvailableSpace& offered) {
    // A request for the smallest content passes through unless the side is fixed. Otherwise the
    // fixed size, or else the offered one, is capped by the maximum; a maximum alone also makes
    // the space definite. An offer of 30 with a maximum of 20 and decoration of 2 leaves 18 cells.
    if (offered.kind == qel_layout::AvailableKind::min_content && !fixed) {
      return AvailableSpace::min_content();
    }
    std::optional<std::int32_t> v = fixed ? fixed : available;
    if (max) v = v ? std::min(*v, *max) : *max;
    if (!v) return AvailableSpace::max_content();
    return AvailableSpace::definite(px(std::max(*v - decoration, 0), extent));
  };
  in.available_width =
      space(width_, available_width_, limits_.max_width, dx, cw(), in_.available_width);
  in.available_height =
      space(height_, available_height_, limits_.max_height, dy, ch(), in_.available_height);
  in.width_indefinite = in.height_indefinite = true;
  // The tree's default style sets no sizes or limits, so the two sizing
  // modes differ only in that the engine's leaf algorithm lets an inherent
  // leaf fill a definite available width, as a block box does; a text on
  // cells takes the width it measures.
  in.sizing_mode = qel_layout::SizingMode::content_size;
  in.run_mode = in_.run_mode;
  in.axis = qel_layout::RequestedAxis::both;
  const LayoutOutput out = tree_.leaf_layout(context_, key_, in, true);
  // Rounds up so that a partly filled last row still gets its cells.
  const std::int32_t rows = ceil_cells(out.size.height, ch());
  const std::int32_t w =
      width_ ? *width_
             : limits_.width(static_cast<std::int64_t>(ceil_cells(out.size.width, cw())) + dx);
  const std::int32_t h = height_ ? *height_ : limits_.height(static_cast<std::int64_t>(rows) + dy);
  return output_of(w, h, settings_);
}

// With no fixed size, the node is as large as its border and padding, within the limits.
LayoutOutput NodeLayout::empty() {
  const std::int32_t w = width_ ? *width_ : limits_.width(box_x());
  const std::int32_t h = height_ ? *height_ : limits_.height(box_y());
  if (full_) hide_children(context_, key_);
  return output_of(w, h, settings_);
}

// Frees one axis and keeps the fixed size on the other. container() compares the answer with the
// room of the real arrangement to see whether the children were cut short.
ContentCells NodeLayout::content_need(const BoxCells& box, bool horizontal) {
  return arrange_children(box, horizontal ? std::nullopt : width_,
                          horizontal ? height_ : std::nullopt, true, horizontal)
      .content;
}

NodeLayout::Arranged NodeLayout::arrange(const BoxCells& box,
                                         std::optional<std::int32_t> fixed_width,
                                         std::optional<std::int32_t> fixed_height) {
  return arrange_children(box, fixed_width, fixed_height, false, false);
}

NodeLayout::Arranged NodeLayout::arrange_children(const BoxCells& box,
                                                  std::optional<std::int32_t> fixed_width,
                                                  std::optional<std::int32_t> fixed_height,
                                                  bool probe, bool probe_horizontal) {
  // Set before the children run, because each reads the switch in its own prepare(). It is set
  // anew on each pass, since box_ may have lost or gained a border in between.
  context_.set_inside_border(saved_inside_ || any_border(box) || marker_);
  // The placement must be in the tree before the children are laid out: a child container reads
  // its parent's border and padding when it decides about an extra column.
  if (full_ && !probe) store_placement(box);
  Arranged out;
  out.decoration = decoration_of(box, rules_);
  ContainerFrame frame;
  frame.key = key_;
  frame.settings = settings_;
  frame.inputs = in_;
  frame.fixed_width = fixed_width;
  frame.fixed_height = fixed_height;
  frame.available_width = available_width_;
  frame.available_height = available_height_;
  if (probe) {
    // Works on the frame's copy of the inputs, so the node's own run mode and offered space stay
    // as they are for the next real pass.
    frame.inputs.run_mode = RunMode::size_only;
    (probe_horizontal ? frame.available_width : frame.available_height).reset();
  }
  frame.decoration_x = out.decoration.x();
  frame.decoration_y = out.decoration.y();
  // Child positions count from the outer corner of this node, so the content starts behind the
  // left and top decoration.
  frame.origin_x = out.decoration.left;
  frame.origin_y = out.decoration.top;
  frame.filled = filled_;
  // Searches whole subtrees, unlike rules_, which looks at the absolutely positioned children
  // themselves.
  frame.rule_child = std::any_of(out_of_flow_.begin(), out_of_flow_.end(), [&](const TerminalChild& c) {
    return subtree_has_flag_0(tree_, c.key);
  });
  frame.in_flow = in_flow_;
  out.content = style_.display == qel_layout::Display::grid ? grid_children(context_, frame)
                                                            : flow_children(context_, frame);
  // A fixed size is final and skips the limits. Otherwise the content plus decoration is summed in
  // 64 bits and then limited.
  out.width = fixed_width ? *fixed_width
                          : limits_.width(static_cast<std::int64_t>(out.content.width) +
                                          out.decoration.x());
  out.height = fixed_height ? *fixed_height
                            : limits_.height(static_cast<std::int64_t>(out.content.height) +
                                             out.decoration.y());
  return out;
}

// Children, edge rules, border and marker are settled first, as the first arrange() reads them.
// Corrections follow, each with a new arrangement if it changes the box, and the children outside
// the flow are placed once the size is final.
LayoutOutput NodeLayout::container() {
  InsideBorderScope scope(context_);
  saved_inside_ = scope.saved();
  const std::optional<float> base = in_.parent_width;

  // Tall padding and the bordered-tall test.
  const auto padding_px = [&](const Length& l) { return style_pixels(l, base).value_or(0.0f); };
  // Padding counts as tall from 12 pixels at the top or bottom. A visible fill has the same
  // effect, and either lets the node keep its box at low heights further down.
  const bool tall_padding = filled_ || padding_px(style_.padding.top) >= 11.9999f ||
                            padding_px(style_.padding.bottom) >= 11.9999f;
  // The bar is 40 pixels, or 48 for a round box or one without a pixel width. A box of 100 by 40
  // with radius 8 qualifies as tall if it has borders on four sides; with radius 20 it counts as
  // round and misses 48.
  const float threshold =
      is_length(style_.size.width) && !round_for_threshold(style_, hints_.radius) ? 39.9999f
                                                                                 : 47.9999f;
  const auto positive = [](const Length& l) { return is_length(l) && l.value > 0.0f; };
  const bool bordered_tall = positive(style_.border.left) && positive(style_.border.right) &&
                             positive(style_.border.top) && positive(style_.border.bottom) &&
                             is_length(style_.size.height) && style_.size.height.value >= threshold;

  // The children as the engine sees them.
  const std::size_t n = tree_.child_count(key_);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree_.child_at(key_, i);
    const TerminalChild child{c, static_cast<std::uint32_t>(i)};
    if (terminal_skips(tree_, c)) {
      dropped_.push_back(child);
    } else if (tree_.style_of(c).is_absolutely_positioned()) {
      out_of_flow_.push_back(child);
    } else {
      in_flow_.push_back(child);
    }
  }

  // Edge rules: absolutely positioned rules pinned to one side.
  for (const TerminalChild& c : out_of_flow_) {
    const std::uint8_t rule = tree_.node(c.key).terminal_hints.flag(0);
    if (rule == 0) continue;
    // A rule reserves a side just when it sits at that edge and the opposite inset is automatic.
    // One stretched between two insets reserves nothing.
    const qel_layout::Edges<Length>& inset = tree_.style_of(c.key).inset;
    if (rule == 1) {
      if (is_small_inset(inset.right) && inset.left.is_auto()) rules_.right = true;
      else if (is_small_inset(inset.left) && inset.right.is_auto()) rules_.left = true;
    } else {
      if (is_small_inset(inset.bottom) && inset.top.is_auto()) rules_.bottom = true;
      else if (is_small_inset(inset.top) && inset.bottom.is_auto()) rules_.top = true;
    }
  }

  // Borders stay on a node with padding, a fill or its own marks; otherwise a
  // only child that draws the box takes it over.
  if (any_border(box_)) {
    const bool padded = padding_px(style_.padding.left) > kEpsilon ||
                        padding_px(style_.padding.right) > kEpsilon ||
                        padding_px(style_.padding.top) > kEpsilon ||
                        padding_px(style_.padding.bottom) > kEpsilon;
    // Flags 7 and 8 and an absolutely positioned child also hold the border here. The switch still
    // has the parent's value at this point, because no arrangement has run yet.
    if (!(padded || filled_ || flag(8) || flag(7)) && out_of_flow_.empty() &&
        single_child_box(tree_, key_, settings_, context_.inside_border(), base.has_value(),
                            base)) {
      box_ = BoxCells{};
    }
  }

  // A light frame: children that draw their own boxes need no block box
  // around them.
  if (!filled_) {
    // Passes when at least one in-flow child is boxed and the rest are boxed or bare. Two boxed
    // children with an empty spacer between them pass; a measured text without flag 3 next to a
    // boxed child does not.
    bool boxed = false;
    bool passed = true;
    for (const TerminalChild& c : in_flow_) {
      const TerminalHints& ch = tree_.node(c.key).terminal_hints;
      const bool measured = tree_.node(c.key).measure() != nullptr;
      if (ch.flag(3) != 0) {
        boxed = true;
        continue;
      }
      // A plain wrapper counts as boxed when exactly one child remains after leaving out skipped
      // and absolutely positioned ones, and that child has flag 3.
      if (!ch.is_text() && ch.flag(6) == 0 && !measured) {
        std::optional<NodeKey> only;
        std::size_t kept = 0;
        const std::size_t cn = tree_.child_count(c.key);
        for (std::size_t i = 0; i < cn; ++i) {
          const NodeKey g = tree_.child_at(c.key, i);
          if (terminal_skips(tree_, g) || tree_.style_of(g).is_absolutely_positioned()) continue;
          ++kept;
          only = g;
        }
        if (kept == 1 && tree_.node(*only).terminal_hints.flag(3) != 0) {
          boxed = true;
          continue;
        }
      }
      // An empty child without measure or icon neither helps nor blocks.
      if (tree_.child_count(c.key) == 0 && !measured && ch.icon_class() == 0) continue;
      passed = false;
      break;
    }
    if (passed && boxed) {
      // class_ is constant, so the changed bits go into a copy that is used just to work out the
      // new box.
      Classification light = class_;
      light.leaf = false;
      light.empty = false;
      light.block = 0;
      box_ = box_cells(tree_, key_, light.packed(), base.has_value(), base, settings_,
                          context_.inside_border(), false);
    }
  }

  // The marker switch.
  const bool unboxed = unboxed_to_marker(tree_, key_);
  // The low byte of the fill may be at most 3 percent of its range: 7 / 255 is about 0.027 and
  // passes, 8 / 255 is about 0.031 and does not.
  const bool bare_marker = hints_.flag(18) == 1 &&
                           !has_positive_border(style_) &&
                           static_cast<float>(hints_.fill & 0xFF) / 255.0f <= 0.03f;
  if (unboxed && !bare_marker) {
    marker_ = true;
  } else if (!has_parent(tree_, key_) && has_origin(tree_, key_)) {
    // A bare marker, or a node that is not unboxed: a root standing for an
    // origin with negative margins keeps its content inside them.
    const auto [l, r] =
        negative_margin_cells(tree_, tree_.node(key_).origin(), settings_.cell_width);
    marker_ = l != 0 || r != 0;
  }

  Arranged result = arrange(box_, width_, height_);

  // Uses the decoration of that arrangement rather than box_, which does not include the cells of
  // edge rules.
  const auto content_w = [](const Arranged& a) { return a.width - a.decoration.x(); };
  const auto content_h = [](const Arranged& a) { return a.height - a.decoration.y(); };
  // Besides the two tall cases, a node with a border on just one of left and right, and none at
  // top or bottom, is spared the fallback for low boxes below.
  const bool kept = tall_padding || bordered_tall ||
                    (!box_.border_top && !box_.border_bottom &&
                     (box_.border_left != 0) != (box_.border_right != 0));
  if (kept) {
    // A filled tall node that ended up without border cells still gets three rows, or fewer if its
    // maximum height is lower. Setting height_ makes the later passes keep that height.
    if (bordered_tall && !any_border(box_) && filled_ && !height_ && result.height < 3) {
      const std::int32_t rows = std::max(limits_.max_height ? std::min(*limits_.max_height, 3) : 3, 0);
      height_ = rows;
      result = arrange(box_, width_, height_);
    }
    // If the children want more columns than they got, one row is added below them; in the branch
    // after it, missing rows add one column at the right. At least 2 cells are required across, so
    // one is left for content: a fixed 10 content rows become 9. The probe stands last, so it runs
    // only when the cheaper tests hold.
    if (hints_.flag(2) == 2 && content_h(result) >= 2 &&
        content_w(result) < content_need(box_, true).width) {
      box_.padding_bottom += 1;
      result = arrange(box_, width_, height_);
    } else if (hints_.flag(2) == 1 && content_w(result) >= 2 &&
               content_h(result) < content_need(box_, false).height) {
      bool keep = false;
      const std::uint32_t parent = tree_.node(key_).parent;
      if (parent != kNoNode && in_.parent_width) {
        const TerminalPlacement* pp = tree_.node(parent).terminal_placement();
        // No column is added when the node spans the full parent width and the parent has a right
        // border with no padding before it.
        keep = pp && pp->border_right > 0 && pp->padding_right == 0 &&
               result.width == offered_cells(*in_.parent_width, cw());
      }
      if (!keep) {
        box_.padding_right += 1;
        result = arrange(box_, width_, height_);
      }
    }
  } else if (any_border(box_) && content_h(result) < 2) {
    Classification plain = class_;
    plain.block = 0;
    // Needs saved_inside_, because the context's switch now holds the value this node set for its
    // children.
    box_ = box_cells(tree_, key_, plain.packed(), base.has_value(), base, settings_,
                        saved_inside_, false);
    result = arrange(box_, width_, height_);
  }

  // Pinned text children may need more rows than the flow gave.
  if (!height_ && !in_.known_height) {
    std::int64_t need = -1;
    for (const TerminalChild& c : out_of_flow_) {
      const LayoutStyle& cs = tree_.style_of(c.key);
      if (!is_length(cs.inset.top) || !cs.inset.bottom.is_auto()) continue;
      const std::int32_t top = cells_nearest(cs.inset.top.value, ch());
      if (top < 0) continue;
      if (tree_.node(c.key).terminal_hints.flag(18) != 0 || subtree_has_flag_3(tree_, c.key) ||
          !first_text_13(tree_, c.key)) {
        continue;
      }
      const auto size = layout::terminal::measure_cells(context_, c.key, settings_, qel_layout::RequestedAxis::both,
                                                        {content_w(result), std::nullopt}, {},
                                                        {content_w(result), content_h(result)});
      need = std::max<std::int64_t>(need, static_cast<std::int64_t>(top) + size.height);
    }
    if (need >= 0) {
      std::int64_t total = need + box_.border_top + box_.border_bottom;
      if (total > result.height) {
        // For many nodes prepare() leaves a pixel height aside; here it caps the growth, so a
        // style height of 6 rows would stop the 7 at 6.
        if (const auto sh = style_cells(style_.size.height, in_.parent_height, ch())) {
          total = std::min<std::int64_t>(total, *sh);
        }
        result.height = limits_.height(total);
      }
    }
  }

  // Absolutely positioned children stretched between two insets may widen
  // the node a little.
  if (!width_) {
    std::int64_t need = -1;
    for (const TerminalChild& c : out_of_flow_) {
      const LayoutStyle& cs = tree_.style_of(c.key);
      if (cs.inset.left.is_auto() || cs.inset.right.is_auto() || !cs.size.width.is_auto()) continue;
      if (tree_.node(c.key).terminal_hints.flag(18) != 0 || subtree_has_flag_3(tree_, c.key)) {
        continue;
      }
      const auto size = layout::terminal::measure_cells(context_, c.key, settings_, qel_layout::RequestedAxis::both, {},
                                                        {}, {content_w(result), content_h(result)});
      need = std::max<std::int64_t>(need, static_cast<std::int64_t>(size.width) +
                                              length_cells(cs.inset.left, cw()) +
                                              length_cells(cs.inset.right, cw()));
    }
    if (need >= 0) {
      const std::int64_t total = need + box_.border_left + box_.border_right;
      const std::int64_t w = result.width;
      // Growth is allowed up to a quarter of the width, rounded up: 20 columns may become 25. A
      // larger need leaves the width unchanged instead of widening it part of the way.
      if (total > w && total <= w + (w + 3) / 4) {
        result.width = clamp32(limits_.max_width ? std::min<std::int64_t>(total, *limits_.max_width)
                                                 : total);
      }
    }
  }

  if (full_) {
    store_placement(box_);
    for (const TerminalChild& c : dropped_) {
      tree_.dispatch_layout(context_, c.key, LayoutInputs::hidden(), nullptr);
    }
    // Comes last because it needs the final size and tests against the stored boxes of the in-flow
    // siblings.
    place_out_of_flow(result);
  }

  LayoutOutput out = output_of(result.width, result.height, settings_);
  // The far end of the content, counted from inside the left border. The padding behind the
  // content is included just with flag 6: padding of 1 on each side and content of 30 give 31, or
  // 32 with the flag.
  const std::int32_t end_x =
      box_.padding_left + result.content.width + (flag(6) ? box_.padding_right : 0);
  const std::int32_t end_y =
      box_.padding_top + result.content.height + (flag(6) ? box_.padding_bottom : 0);
  out.overflow.x_end = px(end_x, cw());
  out.overflow.y_end = px(end_y, ch());
  return out;
}

// Insets are resolved against the area inside border, padding and rule cells, percentages
// included. A decoration larger than the node leaves an area of 0.
void NodeLayout::place_out_of_flow(const Arranged& result) {
  const std::int32_t cwid = std::max(result.width - result.decoration.x(), 0);
  const std::int32_t chei = std::max(result.height - result.decoration.y(), 0);
  const layout::terminal::CellSizes box{cwid, chei};
  const float box_w = px(cwid, cw());
  const float box_h = px(chei, ch());
  for (const TerminalChild& c : out_of_flow_) {
    const LayoutStyle& cs = tree_.style_of(c.key);
    const auto inset = [&](const Length& l, float base, float extent) -> std::optional<std::int32_t> {
      const std::optional<float> v = style_pixels(l, base);
      if (!v) return std::nullopt;
      return cells_nearest(*v, extent);
    };
    const auto left = inset(cs.inset.left, box_w, cw());
    const auto right = inset(cs.inset.right, box_w, cw());
    const auto top = inset(cs.inset.top, box_h, ch());
    const auto bottom = inset(cs.inset.bottom, box_h, ch());
    layout::terminal::CellSizes known;
    // Two insets with an automatic size stretch the child: an area of 20 with left 2 and right 3
    // gives 15, and insets larger than the area give 0. In the other cases the side stays open and
    // is measured.
    if (left && right && cs.size.width.is_auto()) {
      known.width = std::max<std::int64_t>(static_cast<std::int64_t>(cwid) - *left - *right, 0);
    }
    if (top && bottom && cs.size.height.is_auto()) {
      known.height = std::max<std::int64_t>(static_cast<std::int64_t>(chei) - *top - *bottom, 0);
    }
    const auto size =
        layout::terminal::measure_cells(context_, c.key, settings_, qel_layout::RequestedAxis::both, known, box, box);
    // The left inset wins when both are set. With just a right inset of 1, a child 5 wide in an
    // area of 20 starts at 14; with neither it starts at 0. The vertical axis works the same way.
    const std::int32_t x = left    ? *left
                           : right ? clamp32(static_cast<std::int64_t>(cwid) - *right - size.width)
                                   : 0;
    const std::int32_t y = top      ? *top
                           : bottom ? clamp32(static_cast<std::int64_t>(chei) - *bottom - size.height)
                                    : 0;

    // A one-row child over the text of an in-flow sibling gives way.
    bool hidden = false;
    if (size.height == 1 && size.width >= 1 && !in_flow_.empty() &&
        !subtree_has_flag_3(tree_, c.key)) {
      const bool looks_after =
          subtree_has_text_13(tree_, c.key) && !subtree_has_flag_19(tree_, c.key);
      const bool dot = is_status_dot(tree_, c.key);
      const CellRect mine{result.decoration.left + x, result.decoration.top + y, size.width, 1};
      for (const TerminalChild& f : in_flow_) {
        // Siblings later in child order are passed over, unless this child's subtree passes the
        // text test and has no flag 19.
        if (f.index > c.index && !looks_after) continue;
        const CellRect theirs = stored_rect(tree_, f.key, settings_);
        if (!mine.overlaps(theirs)) continue;
        // A status dot is tested at its own cell, other children by their row. The overlap test
        // before it rules out siblings that do not meet the child's box.
        const bool hit =
            dot ? cell_hits_text(tree_, f.key, settings_, {theirs.x, theirs.y}, {mine.x, mine.y})
                : row_hits_text(tree_, f.key, settings_, {theirs.x, theirs.y}, mine.y);
        if (hit) {
          hidden = true;
          break;
        }
      }
    }
    const bool outside = x < 0 || y < 0 || static_cast<std::int64_t>(x) + size.width > cwid ||
                         static_cast<std::int64_t>(y) + size.height > chei;
    if (!hidden && outside) {
      // A child reaching past the content area is hidden just if it is a circular badge; others
      // are placed as they are.
      const std::uint64_t flags = classify(tree_, c.key).packed();
      hidden = is_circular_badge(tree_, c.key, flags, true, box_w);
    }
    if (hidden) {
      tree_.dispatch_layout(context_, c.key, LayoutInputs::hidden(), nullptr);
      continue;
    }
    // Adds the decoration to turn a position in the content area into one from the node's outer
    // corner, and passes on the child's index in the full child list.
    layout::terminal::place_cells(
        context_, c.key, settings_,
        {result.decoration.left + x, result.decoration.top + y, size.width, size.height, c.index}, box);
  }
}

LayoutOutput NodeLayout::run() {
  prepare();
  const std::size_t n = tree_.child_count(key_);
  // The rule case is tested first, but applies just when no child remains after the skip test,
  // which includes having no children at all. Otherwise the node goes on to the usual kinds, where
  // the order of the tests decides if several hold.
  if (hints_.flag(0) != 0) {
    bool all_dropped = true;
    for (std::size_t i = 0; i < n && all_dropped; ++i) {
      all_dropped = terminal_skips(tree_, tree_.child_at(key_, i));
    }
    if (all_dropped) return edge_rule();
  }
  if (class_.decorative) return decorative();
  if (class_.leaf) return measured_leaf();
  if (class_.empty) return empty();
  return container();
}

}  // namespace

// Whole cells that fit into the offered pixels. The slack saves sizes that lost a little in the
// float conversion: with 8-pixel cells, 23.9999 pixels give 3 and 23 pixels give 2.
std::int32_t offered_cells(float pixels, float extent) {
  return std::max(saturate(std::floor(static_cast<double>(pixels) / extent + 1e-4)), 0);
}

LayoutOutput layout_node(LayoutContext& context, NodeKey key, const LayoutInputs& inputs,
                         const TerminalSettings& settings) {
  NodeLayout layout(context, key, inputs, settings);
  return layout.run();
}

LayoutOutput layout_root(LayoutContext& context, NodeKey root, qel_layout::AxisSpace width,
                         qel_layout::AxisSpace height, const TerminalSettings& settings) {
  LayoutTree& tree = context.tree();
  LayoutInputs in;
  // The root's offered space also serves as its parent size, so percentages resolve against it. A
  // space that is not definite leaves the parent size empty.
  in.parent_width = width.as_definite();
  in.parent_height = height.as_definite();
  in.available_width = width;
  in.available_height = height;
  in.run_mode = RunMode::full_layout;
  in.sizing_mode = qel_layout::SizingMode::inherent_size;
  in.axis = qel_layout::RequestedAxis::both;
  LayoutOutput out = tree.dispatch_layout(context, root, in, nullptr);
  qel_layout::LayoutResult r;
  r.size = out.size;
  r.content_size = {std::fabs(out.overflow.x_end), std::fabs(out.overflow.y_end)};
  // The border and padding come from the placement the run has just stored, turned into pixels.
  // Without a placement they keep their defaults.
  if (const TerminalPlacement* p = tree.node(root).terminal_placement()) {
    const float cw = settings.cell_width;
    const float ch = settings.cell_height;
    r.border = {px(p->border_left, cw), px(p->border_right, cw), px(p->border_top, ch),
                px(p->border_bottom, ch)};
    r.padding = {px(p->padding_left, cw), px(p->padding_right, cw), px(p->padding_top, ch),
                 px(p->padding_bottom, ch)};
  }
  // The root has no parent container to record its box, so its result is written here after the
  // run.
  tree.set_layout(root, r);
  return out;
}

}  // namespace qel_core::layout::terminal

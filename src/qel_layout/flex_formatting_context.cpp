#include "qel_layout/flex_formatting_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Main/cross views of physical values, so row and column are one path.
struct Axes {
  bool row;
  // Flex-relative reversal (row-reverse, column-reverse; wrap-reverse),
  // which decides what start and end mean against flex-start and flex-end.
  bool main_reverse;
  bool cross_reverse;
  // Physical reversal: the above, turned once more by a right-to-left
  // direction on the inline (horizontal) axis.
  bool main_flip;
  bool cross_flip;

  template <class T>
  T main(const AxisPair<T>& p) const { return row ? p.width : p.height; }
  template <class T>
  T cross(const AxisPair<T>& p) const { return row ? p.height : p.width; }
  template <class T>
  AxisPair<T> pair(T main, T cross) const {
    return row ? AxisPair<T>{main, cross} : AxisPair<T>{cross, main};
  }
  // Edges in flex-relative terms: main-start is the physical end of a
  // reversed direction, cross-start the far side under wrap-reverse.
  template <class T>
  T main_start(const Edges<T>& e) const {
    return row ? (main_flip ? e.right : e.left) : (main_flip ? e.bottom : e.top);
  }
  template <class T>
  T main_end(const Edges<T>& e) const {
    return row ? (main_flip ? e.left : e.right) : (main_flip ? e.top : e.bottom);
  }
  template <class T>
  T cross_start(const Edges<T>& e) const {
    return row ? (cross_flip ? e.bottom : e.top) : (cross_flip ? e.right : e.left);
  }
  template <class T>
  T cross_end(const Edges<T>& e) const {
    return row ? (cross_flip ? e.top : e.bottom) : (cross_flip ? e.left : e.right);
  }
  // Physical edges from flex-relative values.
  template <class T>
  Edges<T> physical(T ms, T me, T cs, T ce) const {
    T l, r, t, b;
    if (row) {
      l = main_flip ? me : ms, r = main_flip ? ms : me;
      t = cross_flip ? ce : cs, b = cross_flip ? cs : ce;
    } else {
      t = main_flip ? me : ms, b = main_flip ? ms : me;
      l = cross_flip ? ce : cs, r = cross_flip ? cs : ce;
    }
    return {l, r, t, b};
  }
};

// An optional length in four bytes: one NaN bit pattern, which no
// arithmetic produces (it is a signalling NaN, and operations quiet those),
// stands for none; any other value, a computed NaN included, is held as it
// is. A wide line has many items, and each keeps five of these.
class PackedOptional {
 public:
  PackedOptional() = default;
  PackedOptional(std::nullopt_t) {}
  PackedOptional(float v) : bits_(std::bit_cast<std::uint32_t>(v)) {}
  PackedOptional(std::optional<float> v) : bits_(v ? std::bit_cast<std::uint32_t>(*v) : kNone) {}
  bool has_value() const { return bits_ != kNone; }
  explicit operator bool() const { return has_value(); }
  float operator*() const { return std::bit_cast<float>(bits_); }
  float value_or(float fallback) const { return has_value() ? **this : fallback; }
  operator std::optional<float>() const {
    return has_value() ? std::optional<float>(**this) : std::nullopt;
  }

 private:
  static constexpr std::uint32_t kNone = 0x7FA0D1E5;
  std::uint32_t bits_ = kNone;
};

// One flex item of a container's layout. A wide line has many, made anew
// at every layout of the container, so an item is packed: optional sizes
// in four bytes each, the flags as bits, the resolved box (margins,
// padding, border, scroll bars) in the layout's list of boxes, which the
// items of one style share. The fields the flexing loops read and write
// item after item come first, side by side, so that a pass over a wide
// line touches few cache lines of each item.
struct FlexItem {
  // Copies of the style values the flexing loops read, so that they walk
  // the items alone and not every item's style as well.
  float grow = 0, shrink = 1;
  float flex_base = 0;
  // The hypothetical main size (the flex base size clamped), and once the
  // item's line is flexed its target main size.
  float target_main = 0;
  // The hypothetical cross size, and once the item's line is sized its
  // used cross size.
  float used_cross = 0;
  float violation = 0;
  float min_main = 0, max_main = kInfinity;
  float inset_main = 0;
  // Flex-relative margins (in the item's main/cross start/end before
  // reversal) and which of them are auto.
  float m_main_start = 0, m_main_end = 0;
  bool frozen : 1 = false;
  // The automatic minimum main size is not measured yet: it cannot exceed
  // the flex base size, so it only matters once flexing takes the item
  // below that, and is measured then.
  bool min_pending : 1 = false;
  bool cross_auto : 1 = true;
  // The flex basis came from a definite size, so the flexed main size is
  // definite for the item's children.
  bool basis_definite : 1 = false;
  bool a_main_start : 1 = false, a_main_end : 1 = false, a_cross_start : 1 = false, a_cross_end : 1 = false;
  AlignItems align = AlignItems::stretch;

  NodeKey node = 0;
  const LayoutStyle* style = nullptr;
  std::uint32_t index = 0;
  // The item's resolved box: its index in the layout's boxes.
  std::uint32_t box = 0;
  float m_cross_start = 0, m_cross_end = 0;
  PackedOptional size_main, size_cross;
  // The main size that the aspect ratio gives from a definite cross size.
  PackedOptional ratio_main;
  // The min main size property, absent when auto.
  PackedOptional specified_min_main;
  // Cross size used to measure a column item's height.
  PackedOptional layout_cross;
  float min_cross = 0, max_cross = kInfinity;
  float inset_cross = 0;
  float baseline = 0;  // from the cross-start margin edge
  float last_below = 0;  // from the last baseline to the cross-end margin edge
  float pos_main = 0, pos_cross = 0;

  float margins_main() const { return m_main_start + m_main_end; }
  float margins_cross() const { return m_cross_start + m_cross_end; }
  // Read before the line is flexed.
  float outer_hypothetical_main() const { return target_main + margins_main(); }
  float outer_target_main() const { return target_main + margins_main(); }
  float clamp_main(float v) const { return std::max(inset_main, std::max(min_main, std::min(v, max_main))); }
  float clamp_cross(float v) const {
    return std::max(inset_cross, std::max(min_cross, std::min(v, max_cross)));
  }
  // https://drafts.csswg.org/css-flexbox-1/#valdef-align-items-stretch: "If
  // the cross size property of the flex item computes to auto, and neither
  // of the cross-axis margins are auto, the flex item is stretched" (a
  // percentage against an indefinite size is not auto).
  bool stretches() const {
    return align == AlignItems::stretch && cross_auto && !a_cross_start && !a_cross_end;
  }
};
static_assert(sizeof(FlexItem) <= 128, "two cache lines an item: a wide row holds many items");

struct FlexLine {
  std::size_t begin = 0, end = 0;
  float cross_size = 0;
  float max_baseline = 0;
  // The largest distance of the line's last-baseline group from its last
  // baseline to its cross-end margin edge.
  float max_last_below = 0;
  float offset = 0;  // cross position of the line inside the content box
};

// https://drafts.csswg.org/css-flexbox-1/#algo-line-break, item after item:
// an item starts a new line when it and the gap before it would overflow
// the inner main size, unless it is the first of its line.
struct LineBreaker {
  float limit = 0, gap = 0;
  FlexLine line{0, 0};
  float used = 0;

  void add(std::vector<FlexLine>& lines, std::size_t at, float outer) {
    if (at > line.begin && used + gap + outer > limit) {
      line.end = at;
      lines.push_back(line);
      line = {at, at};
      used = 0;
    }
    used += (at > line.begin ? gap : 0) + outer;
  }
  // The last line, after `count` items (one empty line for none).
  void finish(std::vector<FlexLine>& lines, std::size_t count) {
    line.end = count;
    if (line.end > line.begin || lines.empty()) lines.push_back(line);
  }
};

// The effective alignment with normal behaving as stretch
// (https://drafts.csswg.org/css-align-3/#align-flex).
AlignItems self_alignment(const LayoutStyle& item, const LayoutStyle& container) {
  AlignItems a = item.align_self.value_or(container.align_items);
  if (a == AlignItems::normal) a = AlignItems::stretch;
  return a;
}

// Where an alignment puts a box along an axis whose start may be reversed:
// 0 start, 1 center, 2 end, in flex-relative (reversal applied) terms.
// self-start and self-end follow the item's own writing mode, reversed
// once more when the item's direction differs from the container's on the
// inline axis (https://drafts.csswg.org/css-align-3/#valdef-self-position-self-start).
int flex_relative_place(AlignItems a, bool reversed, bool own_direction_differs) {
  switch (a) {
    case AlignItems::center: return 1;
    case AlignItems::flex_end: return 2;
    case AlignItems::end: return reversed ? 0 : 2;
    case AlignItems::self_end: return reversed != own_direction_differs ? 0 : 2;
    case AlignItems::start: return reversed ? 2 : 0;
    // An out-of-flow box shares no baseline: it falls back to self-start,
    // or to self-end for the last baseline.
    case AlignItems::baseline:
    case AlignItems::self_start: return reversed != own_direction_differs ? 2 : 0;
    case AlignItems::last_baseline: return reversed != own_direction_differs ? 0 : 2;
    default: return 0;
  }
}

// justify-content / align-content: leading space and space between
// subjects (https://drafts.csswg.org/css-align-3/#distribution-values), with
// the fallbacks of https://drafts.csswg.org/css-flexbox-1/#justify-content-property.
struct Distribution {
  float leading = 0, between = 0;
};
Distribution distribute(AlignContent a, float free, std::size_t count, bool reversed) {
  Distribution d;
  if (count == 0) return d;
  auto n = static_cast<float>(count);
  switch (a) {
    case AlignContent::space_between:
      if (free > 0 && count > 1) d.between = free / (n - 1);
      break;
    case AlignContent::space_around:
      if (free > 0) {
        d.between = free / n;
        d.leading = d.between / 2;
      } else {
        // Falls back to safe center: an overflowing subject aligns at start.
        d.leading = reversed ? free : 0;
      }
      break;
    case AlignContent::space_evenly:
      if (free > 0) {
        d.between = free / (n + 1);
        d.leading = d.between;
      } else {
        d.leading = reversed ? free : 0;
      }
      break;
    case AlignContent::center: d.leading = free / 2; break;
    case AlignContent::flex_end: d.leading = free; break;
    case AlignContent::end: d.leading = reversed ? 0 : free; break;
    case AlignContent::start: d.leading = reversed ? free : 0; break;
    case AlignContent::stretch:
    case AlignContent::normal:
    case AlignContent::flex_start: break;
  }
  return d;
}

// Working storage of one nesting depth of flex layouts, kept per thread so
// that laying out a container allocates nothing once its depth has been
// used: a container's items are laid out (recursing one depth deeper)
// while its own vectors are live, and siblings reuse the same depth.
struct FlexScratch {
  std::vector<FlexItem> items;
  std::vector<ResolvedBox> boxes;
  std::vector<FlexLine> lines;
  std::vector<NodeKey> out_of_flow;
  std::vector<NodeKey> hidden;
};

// The stack of depths of this thread, and the number of storage scopes
// open on it. A deque keeps references to its elements when it grows.
thread_local std::deque<FlexScratch> scratch_stack;
thread_local std::size_t scratch_depth = 0;
thread_local std::size_t storage_scopes = 0;
// Set when a layout inside a scope kept a wide container's room, which the
// outermost scope then releases.
thread_local bool kept_wide = false;
// The outermost scope's taker of fresh item storage, if any.
thread_local FreshStorage fresh_storage_taker = nullptr;
// The bytes of wide containers' storage released on this thread since
// take_released_wide_bytes last read them.
thread_local std::size_t released_wide_bytes = 0;

// A container with at least this many items hands the fresh part of its
// item storage ahead (about 1.1 MB of items).
constexpr std::size_t kItemsWarmedAhead = 8192;

// Item storage kept per depth between layouts outside a storage scope
// (128 KiB of items).
constexpr std::size_t kKeptItems = 1024;

// Releases the item storage of a very wide container: a start's one row of
// 10,000 children would otherwise hold megabytes on the layout thread for
// as long as it runs.
bool holds_wide(const FlexScratch& scratch) {
  return scratch.items.capacity() > kKeptItems || scratch.boxes.capacity() > kKeptItems;
}
void release_wide(FlexScratch& scratch) {
  if (scratch.items.capacity() > kKeptItems) {
    released_wide_bytes += scratch.items.capacity() * sizeof(FlexItem);
    std::vector<FlexItem>().swap(scratch.items);
  }
  if (scratch.boxes.capacity() > kKeptItems) {
    released_wide_bytes += scratch.boxes.capacity() * sizeof(ResolvedBox);
    std::vector<ResolvedBox>().swap(scratch.boxes);
  }
}

class ScratchDepth {
 public:
  ScratchDepth() {
    if (scratch_stack.size() <= scratch_depth) scratch_stack.emplace_back();
    scratch_ = &scratch_stack[scratch_depth++];
    scratch_->items.clear();
    scratch_->boxes.clear();
    scratch_->lines.clear();
    scratch_->out_of_flow.clear();
    scratch_->hidden.clear();
  }
  ~ScratchDepth() {
    // Inside a storage scope the next layout of the pass reuses the room.
    if (storage_scopes == 0) {
      release_wide(*scratch_);
    } else if (holds_wide(*scratch_)) {
      kept_wide = true;
    }
    --scratch_depth;
  }
  ScratchDepth(const ScratchDepth&) = delete;
  ScratchDepth& operator=(const ScratchDepth&) = delete;
  FlexScratch& get() { return *scratch_; }

 private:
  FlexScratch* scratch_;
};

class FlexLayout {
 public:
  FlexLayout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs)
      : tree_(tree), node_(node), in_(inputs), style_(tree.style_of(node)) {
    FlexDirection d = style_.flex_direction;
    ax_.row = d == FlexDirection::row || d == FlexDirection::row_reverse;
    ax_.main_reverse = d == FlexDirection::row_reverse || d == FlexDirection::column_reverse;
    ax_.cross_reverse = style_.flex_wrap == FlexWrap::wrap_reverse;
    const bool rtl = style_.direction == Direction::rtl;
    ax_.main_flip = ax_.main_reverse != (ax_.row && rtl);
    ax_.cross_flip = ax_.cross_reverse != (!ax_.row && rtl);
  }

  LayoutOutput run();

 private:
  void determine_container_size();
  void generate_flex_items(bool prepare);
  void determine_available_space();
  void resolve_items();
  void resolve_item_box_and_cross(FlexItem& item);
  void determine_flex_base_size_and_hypothetical_main_size(FlexItem& item);
  std::optional<float> column_width_from_cross_sizes() const;
  float automatic_minimum_size(const FlexItem& item);
  float transfer_cross_limits(const FlexItem& item, float main) const;
  void determine_main_size_of_container();
  void collect_flex_items_into_lines();
  void resolve_flexible_lengths(FlexLine& line);
  void determine_hypothetical_cross_size(FlexItem& item);
  void calculate_cross_size_of_each_line();
  void calculate_cross_size_of_line(FlexLine& line);
  void stretch_lines_for_align_content();
  void determine_used_cross_size(FlexItem& item, const FlexLine& line);
  void main_axis_alignment(FlexLine& line);
  void cross_axis_alignment(FlexLine& line);
  void determine_container_cross_size();
  void align_all_flex_lines();
  LayoutOutput finish();

  float measure_main(const FlexItem& item, AvailableSpace space, SizingMode mode);
  float measure_width(const FlexItem& item, AvailableSpace space);
  float measure_content_width(const FlexItem& item, AvailableSpace space);
  AvailableSpace fill_width(const FlexItem& item) const;
  float fit_content_cross(const FlexItem& item, AvailableSpace avail);
  LayoutInputs child_inputs(RunMode mode) const;
  // https://drafts.csswg.org/css-flexbox-1/#baseline-participation: an
  // item aligned to the baseline without auto cross margins. In a column
  // the items' left border edges stand in for their baselines.
  bool shares_baseline(const FlexItem& it) const {
    return it.align == AlignItems::baseline && !it.a_cross_start && !it.a_cross_end;
  }
  // A last-baseline item of a row shares its line's last baseline, lined
  // up from the line's cross end; in a column it falls back to self-end.
  bool shares_last_baseline(const FlexItem& it) const {
    return ax_.row && it.align == AlignItems::last_baseline && !it.a_cross_start && !it.a_cross_end;
  }

  LayoutTree& tree_;
  NodeKey node_;
  LayoutInputs in_;
  const LayoutStyle& style_;
  Axes ax_{};
  ResolvedBox box_;
  SizeConstraints c_;
  AxisPair<std::optional<float>> own_;   // border-box sizes known so far
  AxisPair<std::optional<float>> basis_; // percentage basis for items
  std::optional<float> inner_main_, inner_cross_;
  AvailableSpace avail_main_, avail_cross_;
  float main_gap_ = 0, cross_gap_ = 0;
  bool single_line_ = true;
  // The main size was known before the items were looked at
  // (https://drafts.csswg.org/css-flexbox-1/#definite-sizes: "If the flex
  // container has a definite main size, a flex item's post-flexing main size
  // is treated as definite"; so is one whose flex basis is definite).
  bool main_definite_ = false;
  ScratchDepth scratch_;
  std::vector<FlexItem>& items_ = scratch_.get().items;
  std::vector<ResolvedBox>& boxes_ = scratch_.get().boxes;
  std::vector<FlexLine>& lines_ = scratch_.get().lines;
  std::vector<NodeKey>& out_of_flow_ = scratch_.get().out_of_flow;
  std::vector<NodeKey>& hidden_ = scratch_.get().hidden;
};

LayoutInputs FlexLayout::child_inputs(RunMode mode) const {
  LayoutInputs in;
  in.parent_width = basis_.width;
  in.parent_height = basis_.height;
  in.available_width = ax_.row ? avail_main_ : avail_cross_;
  in.available_height = ax_.row ? avail_cross_ : avail_main_;
  in.run_mode = mode;
  in.axis = RequestedAxis::both;
  return in;
}

void FlexLayout::determine_container_size() {
  box_ = resolve_box(style_, in_.parent_width);
  c_ = resolve_size_constraints(style_, {in_.parent_width, in_.parent_height}, box_);
  if (in_.sizing_mode == SizingMode::content_size) {
    // A multi-line column still breaks its lines at its maximum height,
    // which its max-content width depends on; its min-content width is its
    // widest item's.
    const std::optional<float> max_height = c_.max.height;
    c_ = {};
    if (!ax_.row && style_.flex_wrap != FlexWrap::nowrap &&
        in_.available_width.kind != AvailableKind::min_content)
      c_.max.height = max_height;
  }
  apply_own_intrinsic_widths(tree_, node_, style_, in_, box_, c_);
  own_ = resolve_own_size(style_, in_, box_, c_);
  floor_ratio_width_at_min_content(tree_, node_, style_, in_, c_, own_);
  // A block-level container with an auto width fills a definite available
  // width (https://www.w3.org/TR/CSS2/visudet.html#blockwidth), within the
  // heights its ratio carries over.
  if (!own_.width && in_.available_width.is_definite() &&
      in_.sizing_mode == SizingMode::inherent_size) {
    own_.width = std::max(box_.inset_width(),
                          clamp_width_through_ratio(style_, box_, c_,
                                                    in_.available_width.value - box_.margin_width()));
    if (has_aspect_ratio(style_) && !own_.height)
      own_.height = std::max(box_.inset_height(),
                             c_.clamp_height(ratio_height_from_width(style_, box_, *own_.width)));
  }
  basis_ = content_box_basis(own_, box_, in_);
  ratio_height_as_minimum(style_, in_, c_, own_);
  if (own_.width) (ax_.row ? inner_main_ : inner_cross_) = std::max(0.0f, *own_.width - box_.inset_width());
  if (own_.height) (ax_.row ? inner_cross_ : inner_main_) = std::max(0.0f, *own_.height - box_.inset_height());
  main_definite_ = ax_.main(basis_).has_value();
  main_gap_ = std::max(0.0f, (ax_.row ? style_.gap.width : style_.gap.height).resolve_or_zero(ax_.main(basis_)));
  cross_gap_ = std::max(0.0f, (ax_.row ? style_.gap.height : style_.gap.width).resolve_or_zero(ax_.cross(basis_)));
  single_line_ = style_.flex_wrap == FlexWrap::nowrap;
}

// https://drafts.csswg.org/css-flexbox-1/#algo-anon-box: "Generate anonymous
// flex items" - every in-flow child becomes an item, in order-modified
// document order. With `prepare` (a row) each item is also resolved and
// given its flex base and hypothetical main sizes as it is made, and a
// multi-line container whose main size is already known breaks its lines
// as they fill: a wide row's items are then written once and read again
// line by line, not walked whole by each step. A row item's resolution and
// sizes depend on its own style and the container alone, so order, when a
// child sets it, only sorts the finished items (and breaks the lines again).
void FlexLayout::generate_flex_items(bool prepare) {
  const std::size_t children = tree_.child_count(node_);
  if (children > items_.capacity()) {
    items_.reserve(children);
    // The items made first take their pages themselves; the rest of the
    // storage is handed ahead while they are made.
    if (fresh_storage_taker && children >= kItemsWarmedAhead) {
      const std::size_t lead = children / 8;
      fresh_storage_taker(reinterpret_cast<unsigned char*>(items_.data()) + lead * sizeof(FlexItem),
                          (children - lead) * sizeof(FlexItem));
    }
  }
  // Most containers never set order; noting whether the items come in
  // order as they are made spares them the sort and another pass.
  bool ordered = true;
  const FlexItem* last = nullptr;
  const bool break_lines = prepare && !single_line_ && inner_main_;
  LineBreaker breaker{inner_main_.value_or(0), main_gap_};
  lines_.clear();
  sort_children(tree_, node_, hidden_, out_of_flow_, [&](NodeKey child, const LayoutStyle& cs, std::uint32_t i) {
    if (!items_.empty() && cs.order < items_.back().style->order) ordered = false;
    // A row item of the style record of the item made before it (the
    // children of a long row mostly share theirs) starts as a copy of that
    // one: its box and limits are the same, and its flex base and
    // hypothetical sizes are taken again below. Others are built in place:
    // an item is large, and a wide line has many.
    const bool like_last = last && last->style == &cs;
    FlexItem& item = like_last ? items_.emplace_back(*last) : items_.emplace_back();
    item.node = child;
    item.index = i;
    if (!like_last) {
      item.style = &cs;
      item.grow = cs.flex_grow;
      item.shrink = cs.flex_shrink;
      item.cross_auto = (ax_.row ? cs.size.height : cs.size.width).is_auto();
    }
    if (!prepare) return;
    if (!like_last) {
      resolve_item_box_and_cross(item);
      // An item whose width is not a content keyword resolves its box and
      // limits from its style and the container alone.
      last = has_intrinsic_width(cs) ? nullptr : &item;
    }
    determine_flex_base_size_and_hypothetical_main_size(item);
    if (!break_lines) return;
    breaker.add(lines_, items_.size() - 1, item.outer_hypothetical_main());
  });
  auto by_order = [](const FlexItem& a, const FlexItem& b) { return a.style->order < b.style->order; };
  if (!ordered) std::stable_sort(items_.begin(), items_.end(), by_order);
  if (!break_lines) return;
  if (!ordered) {
    // Broken again in the sorted order (the call starts the lines anew).
    collect_flex_items_into_lines();
    return;
  }
  breaker.finish(lines_, items_.size());
}

// https://drafts.csswg.org/css-flexbox-1/#algo-available
void FlexLayout::determine_available_space() {
  auto space = [&](std::optional<float> inner, AvailableSpace given, float insets) {
    if (inner) return AvailableSpace::definite(*inner);
    return given.minus(insets);
  };
  AvailableSpace aw = space(ax_.row ? inner_main_ : inner_cross_, in_.available_width,
                            box_.inset_width() + box_.margin_width());
  AvailableSpace ah = space(ax_.row ? inner_cross_ : inner_main_, in_.available_height,
                            box_.inset_height() + box_.margin_height());
  avail_main_ = ax_.row ? aw : ah;
  avail_cross_ = ax_.row ? ah : aw;
}

// An intrinsic width does not depend on the space available below
// (https://drafts.csswg.org/css-sizing-3/#intrinsic-sizes), so width probes
// run under a max-content height: one cached answer serves every container
// height.
float FlexLayout::measure_width(const FlexItem& item, AvailableSpace space) {
  LayoutInputs in = child_inputs(RunMode::size_only);
  in.available_width = space;
  in.available_height = AvailableSpace::max_content();
  in.axis = RequestedAxis::horizontal;
  return tree_.layout_child(item.node, in, nullptr).size.width;
}

// The item's border-box width from its content alone, its own sizes left
// out (https://www.w3.org/TR/css-sizing-3/#intrinsic-sizes).
float FlexLayout::measure_content_width(const FlexItem& item, AvailableSpace space) {
  LayoutInputs in = child_inputs(RunMode::size_only);
  in.sizing_mode = SizingMode::content_size;
  in.available_width = space;
  in.available_height = AvailableSpace::max_content();
  in.axis = RequestedAxis::horizontal;
  return tree_.layout_child(item.node, in, nullptr).size.width;
}

// The width fit-content fills: the container's content width less the
// item's margins, else the container's own constraint.
AvailableSpace FlexLayout::fill_width(const FlexItem& item) const {
  if (basis_.width) return AvailableSpace::definite(*basis_.width - boxes_[item.box].margin_width());
  if (in_.available_width.is_definite()) return AvailableSpace::max_content();
  return in_.available_width;
}

// The item's main size from its content: for a row its width under the
// given constraint, for a column its height at its layout width.
float FlexLayout::measure_main(const FlexItem& item, AvailableSpace space, SizingMode mode) {
  LayoutInputs in = child_inputs(RunMode::size_only);
  in.sizing_mode = mode;
  if (ax_.row) {
    in.available_width = space;
    in.available_height = AvailableSpace::max_content();
    in.known_height = item.size_cross;
    in.axis = RequestedAxis::horizontal;
    return tree_.layout_child(item.node, in, nullptr).size.width;
  }
  in.available_height = space;
  in.known_width = item.layout_cross;
  in.axis = RequestedAxis::vertical;
  return tree_.layout_child(item.node, in, nullptr).size.height;
}

// fit-content: min(max-content, max(min-content, available)).
float FlexLayout::fit_content_cross(const FlexItem& item, AvailableSpace avail) {
  if (avail.kind == AvailableKind::min_content) return measure_width(item, avail);
  if (avail.kind == AvailableKind::max_content) return measure_width(item, avail);
  float lo = measure_width(item, AvailableSpace::min_content());
  float hi = measure_width(item, AvailableSpace::max_content());
  return std::min(hi, std::max(lo, avail.value - item.margins_cross()));
}

// https://drafts.csswg.org/css-sizing-4/#aspect-ratio-size-transfers: the
// content-based main size of an item with an aspect ratio and no definite
// cross size keeps within its min and max cross sizes carried over through
// the ratio.
float FlexLayout::transfer_cross_limits(const FlexItem& item, float main) const {
  const LayoutStyle& s = *item.style;
  if (!has_aspect_ratio(s) || item.ratio_main || item.size_cross) return main;
  auto convert = [&](float cross) {
    const ResolvedBox& b = boxes_[item.box];
    return ax_.row ? ratio_width_from_height(s, b, cross) : ratio_height_from_width(s, b, cross);
  };
  if (item.max_cross < kInfinity) main = std::min(main, convert(item.max_cross));
  if (item.min_cross > 0) main = std::max(main, convert(item.min_cross));
  return main;
}

// https://drafts.csswg.org/css-flexbox-1/#min-size-auto: "the content-based
// minimum size of a flex item is the smaller of its specified size
// suggestion and its content size suggestion if its specified size
// suggestion exists, otherwise the smaller of its transferred size
// suggestion and its content size suggestion if the element is replaced and
// its transferred size suggestion exists, otherwise its content size
// suggestion".
float FlexLayout::automatic_minimum_size(const FlexItem& item) {
  const LayoutStyle& s = *item.style;
  Overflow main_overflow = ax_.row ? s.overflow.width : s.overflow.height;
  if (main_overflow != Overflow::visible && main_overflow != Overflow::clip) return 0;
  if (s.is_scroll_container()) return 0;
  // A leaf with nothing to measure has an empty content box: its content
  // size is its padding and border, without a layout of it.
  float content = tree_.is_plain_leaf(item.node)
                      ? item.inset_main
                      : measure_main(item, ax_.row ? AvailableSpace::min_content()
                                                   : AvailableSpace::max_content(),
                                     SizingMode::content_size);
  // A box with an aspect ratio and a definite cross size is at least the
  // ratio's main size at min-content
  // (https://drafts.csswg.org/css-sizing-4/#aspect-ratio-size-transfers).
  if (item.ratio_main) content = std::max(content, *item.ratio_main);
  content = transfer_cross_limits(item, content);
  if (item.max_main < kInfinity) content = std::min(content, item.max_main);
  // The specified size suggestion.
  if (item.size_main) return std::min(*item.size_main, content);
  return content;
}

// https://drafts.csswg.org/css-flexbox-1/#algo-main-item
// The item's box, limits, margins and alignment, and the cross size a column
// item is measured at.
void FlexLayout::resolve_item_box_and_cross(FlexItem& item) {
  const LayoutStyle& s = *item.style;
  item.box = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back(resolve_box(s, basis_.width));
  SizeConstraints c = resolve_size_constraints(s, basis_, boxes_.back());
  if (has_intrinsic_width(s)) {
    // Width keywords take the item's own content widths; fit-content
    // fills the container's content box less the item's margins.
    float lo = measure_content_width(item, AvailableSpace::min_content());
    float hi = measure_content_width(item, AvailableSpace::max_content());
    apply_intrinsic_widths(s, c, lo, hi, fill_width(item));
  }
  const ResolvedBox& b = boxes_[item.box];
  item.m_main_start = ax_.main_start(b.margin);
  item.m_main_end = ax_.main_end(b.margin);
  item.m_cross_start = ax_.cross_start(b.margin);
  item.m_cross_end = ax_.cross_end(b.margin);
  item.a_main_start = ax_.main_start(b.margin_auto);
  item.a_main_end = ax_.main_end(b.margin_auto);
  item.a_cross_start = ax_.cross_start(b.margin_auto);
  item.a_cross_end = ax_.cross_end(b.margin_auto);
  item.inset_main = ax_.row ? b.inset_width() : b.inset_height();
  item.inset_cross = ax_.row ? b.inset_height() : b.inset_width();
  item.size_main = ax_.main(c.size);
  item.specified_min_main = ax_.main(c.min);
  item.size_cross = ax_.cross(c.size);
  item.max_main = ax_.main(c.max).value_or(kInfinity);
  item.max_cross = ax_.cross(c.max).value_or(kInfinity);
  item.min_cross = ax_.cross(c.min).value_or(0);
  if (item.size_cross) item.size_cross = item.clamp_cross(*item.size_cross);
  item.align = self_alignment(s, style_);

  // The cross size a column item is measured at: its own, the stretched
  // size of a single line with a definite cross size, else fit-content.
  if (!ax_.row) {
    if (item.size_cross) {
      item.layout_cross = item.size_cross;
    } else if (item.stretches() && single_line_ && inner_cross_) {
      item.layout_cross = item.clamp_cross(*inner_cross_ - item.margins_cross());
    } else {
      item.layout_cross = item.clamp_cross(fit_content_cross(item, avail_cross_));
    }
  }

}

void FlexLayout::resolve_items() {
  for (FlexItem& item : items_) resolve_item_box_and_cross(item);
}

void FlexLayout::determine_flex_base_size_and_hypothetical_main_size(FlexItem& item) {
  const LayoutStyle& s = *item.style;
  const ResolvedBox& b = boxes_[item.box];
  // A ratio with a definite cross size gives a main size
  // (https://drafts.csswg.org/css-flexbox-1/#algo-main-item, B). The cross
  // size of a stretched item in a single-line container with a definite
  // cross size is definite too (https://drafts.csswg.org/css-flexbox-1/#definite-sizes).
  std::optional<float> definite_cross = item.size_cross;
  if (!definite_cross && item.stretches() && single_line_ && inner_cross_)
    definite_cross = item.clamp_cross(*inner_cross_ - item.margins_cross());
  // A column item's width is settled before its height, so the ratio
  // applies to it as well.
  if (!definite_cross && !ax_.row) definite_cross = item.layout_cross;
  if (has_aspect_ratio(s) && definite_cross) {
    item.ratio_main = ax_.row ? ratio_width_from_height(s, b, *definite_cross)
                              : ratio_height_from_width(s, b, *definite_cross);
    item.ratio_main = std::max(*item.ratio_main, item.inset_main);
  }

  // A. a definite flex basis; B. (a ratio with a definite cross size, taken
  // above as the main size); C. and E. the content size, for a row item its
  // width under the container's own intrinsic constraint or max-content,
  // for a column item its height at its layout width.
  // "percentage values of flex-basis are resolved against the flex item's
  // containing block (i.e. its flex container); and if that containing
  // block's size is indefinite, the used value for flex-basis is content."
  std::optional<float> base;
  if (s.flex_basis.is_intrinsic() && ax_.row) {
    // https://drafts.csswg.org/css-flexbox-1/#flex-basis-property: a
    // content keyword basis is the item's own content width.
    float lo = measure_content_width(item, AvailableSpace::min_content());
    float hi = std::max(lo, measure_content_width(item, AvailableSpace::max_content()));
    AvailableSpace fill = fill_width(item);
    if (s.flex_basis.kind == LengthKind::min_content) base = lo;
    else if (s.flex_basis.kind == LengthKind::max_content) base = hi;
    else if (fill.is_definite()) base = std::min(hi, std::max(lo, fill.value));
    else base = fill.kind == AvailableKind::min_content ? lo : hi;
  } else if (s.flex_basis.is_intrinsic()) {
    // A column's main size is a height, where these keywords are auto: the
    // content height.
    base = transfer_cross_limits(item, measure_main(item, AvailableSpace::max_content(),
                                                    SizingMode::content_size));
  } else if (!s.flex_basis.is_auto() &&
             (base = border_box_size(s, s.flex_basis, ax_.main(basis_),
                                     ax_.row ? b.sizing_inset_width() : b.sizing_inset_height()))) {
    // A definite flex basis.
  } else if (s.flex_basis.is_auto() && item.size_main) {
    base = item.size_main;
  } else if (item.ratio_main) {
    // An auto basis without a main size, or a percentage basis of an
    // indefinite container, which is content: the ratio's size.
    base = item.ratio_main;
  }
  item.basis_definite = base.has_value();
  // The flex base size is the max-content width of a row item.
  bool base_is_max_content = false;
  if (!base) {
    AvailableSpace space =
        avail_main_.is_definite() ? AvailableSpace::max_content() : avail_main_;
    base = transfer_cross_limits(item, measure_main(item, space, SizingMode::content_size));
    base_is_max_content = ax_.row && space.kind == AvailableKind::max_content;
  }
  item.flex_base = *base;

  std::optional<float> min_main = item.specified_min_main;
  if (!ax_.row && (s.min_size.height.is_intrinsic() || s.max_size.height.is_intrinsic())) {
    // A content keyword on a column item's min or max height is its content
    // height.
    float content = measure_main(item, AvailableSpace::max_content(), SizingMode::content_size);
    if (s.min_size.height.is_intrinsic()) min_main = content;
    if (s.max_size.height.is_intrinsic()) item.max_main = content;
  }
  item.min_pending = false;
  if (min_main) {
    item.min_main = *min_main;
  } else if ((s.flex_basis.is_auto() && item.size_main && item.flex_base == *item.size_main &&
              item.max_main >= item.flex_base) ||
             base_is_max_content) {
    // The automatic minimum is at most the flex base size: the specified
    // size suggestion is the base, or the base is the max-content size and
    // the minimum the min-content one. Any minimum up to the base clamps
    // alike until the item shrinks below it.
    item.min_main = 0;
    item.min_pending = true;
  } else {
    item.min_main = automatic_minimum_size(item);
  }
  item.target_main = item.clamp_main(item.flex_base);
}

// https://drafts.csswg.org/css-flexbox-1/#algo-main-container and, for a
// content-sized row container, its intrinsic main size
// (https://drafts.csswg.org/css-flexbox-1/#intrinsic-main-sizes) taken as
// the sum (or, for a multi-line container under a min-content constraint,
// the largest) of the items' outer contributions
// (https://drafts.csswg.org/css-flexbox-1/#intrinsic-item-contributions):
// the outer size under the constraint (the preferred size when definite),
// "clamped by its flex base size as a maximum (if it is not growable)
// and/or as a minimum (if it is not shrinkable), and then further clamped
// by its min/max main size".
void FlexLayout::determine_main_size_of_container() {
  if (inner_main_) return;
  const float inset = ax_.row ? box_.inset_width() : box_.inset_height();
  float content = 0;
  std::size_t n = items_.size();
  if (ax_.row) {
    bool min_content = avail_main_.kind == AvailableKind::min_content;
    for (const FlexItem& item : items_) {
      float size = measure_main(item, min_content ? AvailableSpace::min_content()
                                                  : AvailableSpace::max_content(),
                                SizingMode::content_size);
      if (item.ratio_main) size = std::max(size, *item.ratio_main);
      // A definite preferred size is the item's contribution under either
      // constraint, as for any box
      // (https://drafts.csswg.org/css-sizing-3/#contributions).
      if (item.size_main) size = *item.size_main;
      // A multi-line container's min-content size is its largest item's,
      // which no flex base size raises (each item can take a line alone).
      const bool own_line = !single_line_ && min_content;
      if (item.grow == 0 && !own_line) size = std::min(size, item.flex_base);
      if (item.shrink == 0 && !own_line) size = std::max(size, item.flex_base);
      float contribution = item.clamp_main(size) + item.margins_main();
      if (own_line) content = std::max(content, contribution);
      else content += contribution;
    }
    if (n > 1 && (single_line_ || !min_content)) content += main_gap_ * static_cast<float>(n - 1);
  } else {
    // Lines of a column container break only at a definite maximum height.
    float limit = kInfinity;
    if (auto mx = ax_.main(c_.max)) limit = std::max(0.0f, *mx - inset);
    float line = 0, longest = 0;
    std::size_t in_line = 0;
    for (const FlexItem& item : items_) {
      float outer = item.outer_hypothetical_main();
      if (!single_line_ && in_line > 0 && line + main_gap_ + outer > limit) {
        longest = std::max(longest, line);
        line = 0;
        in_line = 0;
      }
      line += (in_line > 0 ? main_gap_ : 0) + outer;
      ++in_line;
    }
    content = std::max(longest, line);
  }
  float border_box = ax_.row ? c_.clamp_width(content + inset) : c_.clamp_height(content + inset);
  inner_main_ = std::max(0.0f, border_box - inset);
}

// https://drafts.csswg.org/css-flexbox-1/#algo-line-break
void FlexLayout::collect_flex_items_into_lines() {
  lines_.clear();
  if (single_line_) {
    lines_.push_back(FlexLine{0, items_.size()});
    return;
  }
  LineBreaker breaker{*inner_main_, main_gap_};
  for (std::size_t i = 0; i < items_.size(); ++i) breaker.add(lines_, i, items_[i].outer_hypothetical_main());
  breaker.finish(lines_, items_.size());
}

// https://drafts.csswg.org/css-flexbox-1/#resolve-flexible-lengths
// A wide line has many items, each a large record: every pass over them
// walks the whole line, so the sums each step of the loop asks for (the
// used space, the unfrozen items' flex factors and scaled shrink factors)
// are gathered in the pass before it, in item order as the steps would
// sum them.
void FlexLayout::resolve_flexible_lengths(FlexLine& line) {
  const float inner = *inner_main_;
  const std::size_t count = line.end - line.begin;
  const float gaps = count > 1 ? main_gap_ * static_cast<float>(count - 1) : 0;
  // 1. "Determine the used flex factor. Sum the outer hypothetical main
  // sizes of all items on the line. If the sum is less than the flex
  // container's inner main size, use the flex grow factor".
  float sum_hypothetical = gaps;
  for (std::size_t i = line.begin; i < line.end; ++i) sum_hypothetical += items_[i].outer_hypothetical_main();
  const bool growing = sum_hypothetical < inner;

  // What the next round reads: the used space (frozen items at their
  // target, the others at their flex base), and the unfrozen items' sums.
  float used = gaps, sum_factors = 0, sum_scaled = 0;
  bool any_unfrozen = false;
  auto gather = [&](const FlexItem& it) {
    used += (it.frozen ? it.target_main : it.flex_base) + it.margins_main();
    if (it.frozen) return;
    any_unfrozen = true;
    sum_factors += growing ? it.grow : it.shrink;
    if (!growing) sum_scaled += it.shrink * std::max(0.0f, it.flex_base - it.inset_main);
  };

  // 2. "Size inflexible items."
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    float factor = growing ? it.grow : it.shrink;
    // The target starts at the hypothetical main size, which the item
    // holds in it until here. A negative factor is invalid CSS; it counts
    // as 0 rather than dividing by a zero or negative sum below.
    it.frozen = !(factor > 0) || (growing && it.flex_base > it.target_main) ||
                (!growing && it.flex_base < it.target_main);
    gather(it);
  }
  // 3. "Calculate initial free space."
  const float initial_free = inner - used;

  // 4. "Loop"
  while (any_unfrozen) {
    // b. "Calculate the remaining free space"
    float remaining = inner - used;
    if (sum_factors < 1) {
      float scaled = initial_free * sum_factors;
      if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
    }
    // c. "Distribute free space proportional to the flex factors", and
    // d. "Fix min/max violations."
    float total = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      if (it.frozen) continue;
      if (remaining == 0) {
        it.target_main = it.flex_base;
      } else if (growing) {
        it.target_main = it.flex_base + remaining * (it.grow / sum_factors);
      } else {
        float scaled = it.shrink * std::max(0.0f, it.flex_base - it.inset_main);
        it.target_main = sum_scaled > 0 ? it.flex_base + remaining * (scaled / sum_scaled)
                                        : it.flex_base;
      }
      if (it.min_pending && it.target_main < it.flex_base) {
        it.min_main = automatic_minimum_size(it);
        it.min_pending = false;
      }
      float clamped = it.clamp_main(it.target_main);
      it.violation = clamped - it.target_main;
      it.target_main = clamped;
      total += it.violation;
    }
    // e. "Freeze over-flexed items."
    used = gaps, sum_factors = 0, sum_scaled = 0;
    any_unfrozen = false;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      if (!it.frozen &&
          (total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0)))
        it.frozen = true;
      gather(it);
    }
  }
}

// https://drafts.csswg.org/css-flexbox-1/#algo-cross-item
void FlexLayout::determine_hypothetical_cross_size(FlexItem& item) {
  const LayoutStyle& s = *item.style;
  if (ax_.row && (s.min_size.height.is_intrinsic() || s.max_size.height.is_intrinsic())) {
    // A content keyword on a row item's min or max height is its content
    // height at its main size.
    LayoutInputs in = child_inputs(RunMode::size_only);
    in.sizing_mode = SizingMode::content_size;
    in.known_width = item.target_main;
    in.axis = RequestedAxis::vertical;
    float content = tree_.layout_child(item.node, in, nullptr).size.height;
    if (s.min_size.height.is_intrinsic()) item.min_cross = content;
    if (s.max_size.height.is_intrinsic()) item.max_cross = content;
    if (item.size_cross) item.size_cross = item.clamp_cross(*item.size_cross);
  }
  const bool any_baseline =
      item.align == AlignItems::baseline || item.align == AlignItems::last_baseline;
  if (item.size_cross && !(ax_.row && any_baseline)) {
    item.used_cross = *item.size_cross;
    item.baseline = item.m_cross_start + (ax_.cross_flip ? 0 : *item.size_cross);
  } else if (!ax_.row) {
    item.used_cross = *item.layout_cross;
    // With a ratio and no width of its own, the width follows the flexed
    // height when that counts as definite (the container's height is).
    if (main_definite_ && has_aspect_ratio(s) && !item.size_cross && !item.stretches())
      item.used_cross = item.clamp_cross(ratio_width_from_height(s, boxes_[item.box], item.target_main));
  } else {
    // A baseline-aligned item is laid out in full: size-only answers carry
    // no baselines.
    LayoutInputs in = child_inputs(any_baseline ? RunMode::full_layout : RunMode::size_only);
    in.known_width = item.target_main;
    in.known_height = item.size_cross;
    in.axis = any_baseline ? RequestedAxis::both : RequestedAxis::vertical;
    LayoutOutput out = tree_.layout_child(item.node, in, nullptr);
    item.used_cross = item.clamp_cross(out.size.height);
    // Measured from the cross-start margin edge: under wrap-reverse that
    // is the bottom, so the items' baselines line up counted from there.
    const float from_top = first_baseline_from_top(s, out);
    item.baseline = item.m_cross_start + (ax_.cross_flip ? out.size.height - from_top : from_top);
    // The last baseline counts from the other side, the cross-end margin
    // edge.
    const float last_from_top = last_baseline_from_top(s, out);
    item.last_below = item.m_cross_end +
                      (ax_.cross_flip ? last_from_top : out.size.height - last_from_top);
  }
  // A column item's baseline is its left border edge, counted from its
  // cross-start margin edge (the right one when the cross axis is flipped).
  if (!ax_.row) item.baseline = item.m_cross_start + (ax_.cross_flip ? item.used_cross : 0);
}

// https://drafts.csswg.org/css-flexbox-1/#algo-cross-line
void FlexLayout::calculate_cross_size_of_each_line() {
  if (single_line_ && inner_cross_) {
    lines_[0].cross_size = *inner_cross_;
    for (FlexLine& line : lines_) {
      float above = 0, last_below = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        if (shares_baseline(items_[i])) above = std::max(above, items_[i].baseline);
        if (shares_last_baseline(items_[i])) last_below = std::max(last_below, items_[i].last_below);
      }
      line.max_baseline = above;
      line.max_last_below = last_below;
    }
    return;
  }
  for (FlexLine& line : lines_) calculate_cross_size_of_line(line);
  if (single_line_) {
    // "If the flex container is single-line, then clamp the line's
    // cross-size to be within the container's computed min and max cross
    // sizes."
    float inset = ax_.row ? box_.inset_height() : box_.inset_width();
    float bb = lines_[0].cross_size + inset;
    bb = ax_.row ? c_.clamp_height(bb) : c_.clamp_width(bb);
    lines_[0].cross_size = std::max(0.0f, bb - inset);
  }
}

// One line's cross size from its items' hypothetical cross sizes and
// baselines (a multi-line container's, or a single line's without a
// definite cross size before its clamp).
void FlexLayout::calculate_cross_size_of_line(FlexLine& line) {
  float largest = 0, above = 0, below = 0, last_above = 0, last_below = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const FlexItem& it = items_[i];
    float outer = it.used_cross + it.margins_cross();
    if (shares_baseline(it)) {
      above = std::max(above, it.baseline);
      below = std::max(below, outer - it.baseline);
    } else if (shares_last_baseline(it)) {
      last_above = std::max(last_above, outer - it.last_below);
      last_below = std::max(last_below, it.last_below);
    } else {
      largest = std::max(largest, outer);
    }
  }
  line.max_baseline = above;
  line.max_last_below = last_below;
  line.cross_size = std::max({largest, above + below, last_above + last_below});
}

// https://drafts.csswg.org/css-flexbox-1/#algo-line-stretch: "If the flex
// container has a definite cross size, align-content is stretch, and the
// sum of the flex lines' cross sizes is less than the flex container's
// inner cross size, increase the cross size of each flex line by equal
// amounts" (applied to the used cross size, definite or not).
void FlexLayout::stretch_lines_for_align_content() {
  if (single_line_) return;
  if (style_.align_content != AlignContent::stretch && style_.align_content != AlignContent::normal) return;
  float sum = cross_gap_ * static_cast<float>(lines_.size() - 1);
  for (const FlexLine& l : lines_) sum += l.cross_size;
  if (sum >= *inner_cross_) return;
  float extra = (*inner_cross_ - sum) / static_cast<float>(lines_.size());
  for (FlexLine& l : lines_) l.cross_size += extra;
}

// https://drafts.csswg.org/css-flexbox-1/#algo-stretch
void FlexLayout::determine_used_cross_size(FlexItem& item, const FlexLine& line) {
  const LayoutStyle& s = *item.style;
  if (item.stretches()) {
    item.used_cross = item.clamp_cross(line.cross_size - item.margins_cross());
  } else if (!ax_.row && has_aspect_ratio(s) && !item.size_cross) {
    // Laid out "as if it were an in-flow block-level box with the used main
    // size", an unstretched box with an aspect ratio takes its width from
    // that height (its line was sized by its width before flexing).
    item.used_cross = item.clamp_cross(ratio_width_from_height(s, boxes_[item.box], item.target_main));
  } else {
    // The hypothetical cross size, which it holds already.
  }
}

// https://drafts.csswg.org/css-flexbox-1/#algo-main-align
void FlexLayout::main_axis_alignment(FlexLine& line) {
  const std::size_t count = line.end - line.begin;
  float used = count > 1 ? main_gap_ * static_cast<float>(count - 1) : 0;
  int autos = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const FlexItem& it = items_[i];
    used += it.outer_target_main();
    autos += it.a_main_start + it.a_main_end;
  }
  float free = *inner_main_ - used;
  // "If the remaining free space is positive and at least one main-axis
  // margin on this line is auto, distribute the free space equally among
  // these margins."
  Distribution d;
  if (free > 0 && autos > 0) {
    float each = free / static_cast<float>(autos);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      if (it.a_main_start) it.m_main_start = each;
      if (it.a_main_end) it.m_main_end = each;
    }
  } else {
    d = distribute(style_.justify_content, free, count, ax_.main_reverse);
  }
  float pos = d.leading;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    it.pos_main = pos + it.m_main_start;
    pos += it.outer_target_main() + main_gap_ + d.between;
  }
}

// https://drafts.csswg.org/css-flexbox-1/#algo-cross-margins and
// #algo-cross-align
void FlexLayout::cross_axis_alignment(FlexLine& line) {
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    float outer = it.used_cross + it.margins_cross();
    float free = line.cross_size - outer;
    if (it.a_cross_start || it.a_cross_end) {
      if (free > 0) {
        if (it.a_cross_start && it.a_cross_end) it.pos_cross = free / 2 + it.m_cross_start;
        else if (it.a_cross_start) it.pos_cross = free + it.m_cross_start;
        else it.pos_cross = it.m_cross_start;
      } else {
        it.pos_cross = it.a_cross_start ? 0 : it.m_cross_start;
      }
      continue;
    }
    float off = 0;
    if (shares_baseline(it)) {
      off = line.max_baseline - it.baseline;
    } else if (shares_last_baseline(it)) {
      off = free - (line.max_last_below - it.last_below);
    } else if (it.align != AlignItems::baseline) {
      int place = flex_relative_place(it.align, ax_.cross_reverse,
                                      !ax_.row && it.style->direction != style_.direction);
      if (place == 1) off = free / 2;
      else if (place == 2) off = free;
    }
    it.pos_cross = off + it.m_cross_start;
  }
}

// https://drafts.csswg.org/css-flexbox-1/#algo-cross-container
void FlexLayout::determine_container_cross_size() {
  if (inner_cross_) return;
  float sum = lines_.empty() ? 0 : cross_gap_ * static_cast<float>(lines_.size() - 1);
  for (const FlexLine& l : lines_) sum += l.cross_size;
  float inset = ax_.row ? box_.inset_height() : box_.inset_width();
  float bb = ax_.row ? c_.clamp_height(sum + inset) : c_.clamp_width(sum + inset);
  inner_cross_ = std::max(0.0f, bb - inset);
}

// https://drafts.csswg.org/css-flexbox-1/#algo-line-align
void FlexLayout::align_all_flex_lines() {
  float sum = lines_.empty() ? 0 : cross_gap_ * static_cast<float>(lines_.size() - 1);
  for (const FlexLine& l : lines_) sum += l.cross_size;
  Distribution d;
  if (!single_line_) {
    float free = *inner_cross_ - sum;
    d = distribute(style_.align_content, free, lines_.size(), ax_.cross_reverse);
  }
  float pos = d.leading;
  for (FlexLine& l : lines_) {
    l.offset = pos;
    pos += l.cross_size + cross_gap_ + d.between;
  }
}

// The width of a single-line column container without one of its own: its
// line is as wide as its widest item, which no main size changes unless an
// item has an aspect ratio; nothing when that does not hold.
std::optional<float> FlexLayout::column_width_from_cross_sizes() const {
  if (ax_.row || !single_line_ || own_.width) return std::nullopt;
  float line = 0;
  for (const FlexItem& item : items_) {
    if (has_aspect_ratio(*item.style)) return std::nullopt;
    line = std::max(line, *item.layout_cross + item.margins_cross());
  }
  const float inset = box_.inset_width();
  return std::max(0.0f, c_.clamp_width(line + inset) - inset) + inset;
}

LayoutOutput FlexLayout::run() {
  determine_container_size();
  if (in_.run_mode == RunMode::size_only && own_.width && own_.height) {
    return LayoutOutput::from_size(*own_.width, *own_.height);
  }
  determine_available_space();
  // A column's width probe answers from its items' resolved cross sizes
  // before any flex base size is taken, so its items are resolved whole
  // first; a row's are prepared as they are made.
  const bool prepared = ax_.row;
  generate_flex_items(prepared);
  if (!prepared) {
    resolve_items();
    if (in_.run_mode == RunMode::size_only && in_.axis == RequestedAxis::horizontal) {
      if (std::optional<float> w = column_width_from_cross_sizes())
        return LayoutOutput::from_size(*w, own_.height.value_or(0));
    }
    for (FlexItem& item : items_) determine_flex_base_size_and_hypothetical_main_size(item);
  }
  determine_main_size_of_container();
  // The lines are broken already when the items were prepared with the
  // main size known.
  const bool broken = prepared && !single_line_ && !lines_.empty();
  if (!broken) collect_flex_items_into_lines();
  const bool main_only = in_.run_mode == RunMode::size_only && in_.axis == RequestedAxis::horizontal && ax_.row;
  if (main_only || single_line_) {
    for (FlexLine& line : lines_) resolve_flexible_lengths(line);
    if (main_only) return LayoutOutput::from_size(*inner_main_ + box_.inset_width(), own_.height.value_or(0));
    for (FlexItem& item : items_) determine_hypothetical_cross_size(item);
    calculate_cross_size_of_each_line();
  } else {
    // Line by line: each line's items are flexed, measured across and the
    // line sized while they are at hand.
    for (FlexLine& line : lines_) {
      resolve_flexible_lengths(line);
      for (std::size_t i = line.begin; i < line.end; ++i) determine_hypothetical_cross_size(items_[i]);
      calculate_cross_size_of_line(line);
    }
  }
  // The container's cross size comes first here so that lines also stretch
  // into a content-sized container that its min cross size makes larger
  // than its lines.
  determine_container_cross_size();
  stretch_lines_for_align_content();
  // The lines' places depend on their cross sizes alone; the items are
  // sized across and aligned line by line as they are placed (finish).
  align_all_flex_lines();
  return finish();
}

LayoutOutput FlexLayout::finish() {
  const float inner_w = ax_.row ? *inner_main_ : *inner_cross_;
  const float inner_h = ax_.row ? *inner_cross_ : *inner_main_;
  const float width = own_.width ? *own_.width : inner_w + box_.inset_width();
  const float height = own_.height ? *own_.height : inner_h + box_.inset_height();
  LayoutOutput out = LayoutOutput::from_size(width, height);
  const float content_left = box_.border.left + box_.padding.left;
  const float content_top = box_.border.top + box_.padding.top;

  if (in_.run_mode != RunMode::full_layout) return out;

  const float main_extent = *inner_main_, cross_extent = *inner_cross_;
  OverflowExtents extent{0, width, 0, height};
  std::uint32_t oof_order = 0;
  // https://drafts.csswg.org/css-flexbox-1/#flex-baselines: the first line's
  // first baseline-aligned item of a row gives the container's baseline,
  // else its startmost item, synthesizing one from the border box when the
  // item has none.
  // The line and the item are the first in the container's block
  // direction: under wrap-reverse the last line, in a reversed column the
  // line's last item.
  std::size_t baseline_item = items_.size();
  if (!lines_.empty() && !items_.empty()) {
    const FlexLine& first = ax_.cross_reverse ? lines_.back() : lines_.front();
    baseline_item = !ax_.row && ax_.main_reverse ? first.end - 1 : first.begin;
    if (ax_.row) {
      for (std::size_t i = first.begin; i < first.end; ++i) {
        if (shares_baseline(items_[i])) {
          baseline_item = i;
          break;
        }
      }
    }
  }
  // The last baseline, analogously: the last line in the block direction,
  // its last item sharing the last baseline, else its endmost item.
  std::size_t last_baseline_item = items_.size();
  if (!lines_.empty() && !items_.empty()) {
    const FlexLine& last = ax_.cross_reverse ? lines_.front() : lines_.back();
    last_baseline_item = !ax_.row && ax_.main_reverse ? last.begin : last.end - 1;
    if (ax_.row) {
      for (std::size_t i = last.end; i > last.begin; --i) {
        if (shares_last_baseline(items_[i - 1])) {
          last_baseline_item = i - 1;
          break;
        }
      }
    }
  }
  for (FlexLine& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) determine_used_cross_size(items_[i], line);
    main_axis_alignment(line);
    cross_axis_alignment(line);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      LayoutInputs in = child_inputs(RunMode::full_layout);
      AxisPair<float> size = ax_.pair(it.target_main, it.used_cross);
      in.known_width = size.width;
      in.known_height = size.height;
      // https://drafts.csswg.org/css-flexbox-1/#definite-sizes: a stretched
      // cross size is definite for the item's children, as is one from the
      // item's own style; a content-based one is not. The flexed main size
      // counts as definite.
      if (!it.size_cross && !it.stretches())
        (ax_.row ? in.height_indefinite : in.width_indefinite) = true;
      if (!main_definite_ && !it.basis_definite)
        (ax_.row ? in.width_indefinite : in.height_indefinite) = true;
      LayoutOutput co = tree_.layout_child(it.node, in, nullptr);
      size = co.size;
      float m = it.pos_main, cr = line.offset + it.pos_cross;
      float main_size = ax_.main(size), cross_size = ax_.cross(size);
      if (ax_.main_flip) m = main_extent - m - main_size;
      if (ax_.cross_flip) cr = cross_extent - cr - cross_size;
      AxisPair<float> p = ax_.pair(m, cr);
      AxisPair<float> rel = relative_offset(*it.style, basis_);
      float x = content_left + p.width + rel.width;
      float y = content_top + p.height + rel.height;
      if (i == baseline_item) out.first_baseline_y = y + first_baseline_from_top(*it.style, co);
      if (i == last_baseline_item) out.last_baseline_y = y + last_baseline_from_top(*it.style, co);
      LayoutResult r = box_layout_result(co, boxes_[it.box], it.index, x, y, size);
      r.margin = ax_.physical(it.m_main_start, it.m_main_end, it.m_cross_start, it.m_cross_end);
      tree_.set_layout(it.node, r);
      extend_by_item(extent, r, box_.padding);
      adopt_pending(out.pending, co.pending, x, y, oof_order);
    }
  }
  for (NodeKey h : hidden_) tree_.layout_child(h, LayoutInputs::hidden(), nullptr);

  // https://drafts.csswg.org/css-flexbox-1/#abspos-items: the static
  // position is that of the sole item of a container with this content box.
  auto static_place = [](int place) {
    return place == 1 ? StaticAlign::center : place == 2 ? StaticAlign::end : StaticAlign::start;
  };
  int main_place = 0;
  switch (style_.justify_content) {
    case AlignContent::center:
    case AlignContent::space_around:
    case AlignContent::space_evenly: main_place = 1; break;
    case AlignContent::flex_end: main_place = 2; break;
    case AlignContent::end: main_place = ax_.main_reverse ? 0 : 2; break;
    case AlignContent::start: main_place = ax_.main_reverse ? 2 : 0; break;
    default: main_place = 0;
  }
  if (ax_.main_flip) main_place = 2 - main_place;
  std::vector<PendingOutOfFlow> own_records;
  for (NodeKey child : out_of_flow_) {
    const LayoutStyle& cs = tree_.style_of(child);
    int cross_place = flex_relative_place(self_alignment(cs, style_), ax_.cross_reverse,
                                          !ax_.row && cs.direction != style_.direction);
    if (ax_.cross_flip) cross_place = 2 - cross_place;
    PendingOutOfFlow rec;
    rec.node = child;
    rec.kind = cs.position == Position::fixed ? OutOfFlowKind::fixed : OutOfFlowKind::absolute;
    rec.static_x = content_left;
    rec.static_y = content_top;
    rec.static_width = inner_w;
    rec.static_height = inner_h;
    rec.align_x = static_place(ax_.row ? main_place : cross_place);
    rec.align_y = static_place(ax_.row ? cross_place : main_place);
    own_records.push_back(rec);
  }
  // The container's own absolutely positioned children come first, then
  // those passed up from items.
  put_own_pending_first(out.pending, own_records);
  if (ax_.main_flip) (ax_.row ? extent.x_end : extent.y_end) *= -1;
  if (ax_.cross_flip) (ax_.row ? extent.y_end : extent.x_end) *= -1;
  out.overflow = extent;
  out.containing_box = padding_box_of(box_, width, height);
  return out;
}

}  // namespace

FlexStorageScope::FlexStorageScope(FreshStorage fresh_storage) {
  if (storage_scopes++ == 0) fresh_storage_taker = fresh_storage;
}

FlexStorageScope::~FlexStorageScope() {
  if (--storage_scopes != 0) return;
  fresh_storage_taker = nullptr;
  if (!kept_wide) return;
  kept_wide = false;
  for (FlexScratch& scratch : scratch_stack) release_wide(scratch);
}

std::size_t take_released_wide_bytes() { return std::exchange(released_wide_bytes, 0); }

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs) {
  FlexLayout layout(tree, node, inputs);
  return layout.run();
}

}  // namespace qel_layout

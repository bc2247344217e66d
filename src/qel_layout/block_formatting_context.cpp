#include "qel_layout/block_formatting_context.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {
namespace {

bool establishes_block_formatting_context(const LayoutStyle& style, const BlockContext* block) {
  return block == nullptr || starts_block_formatting_context(style);
}

// https://drafts.csswg.org/css-align-3/#align-block: the share of the free
// space a block container's content moves down by. The content is one
// subject, so the distributions fall back (space-between to start, the
// others to center), and an overflowing content stays at the start.
float block_content_shift(AlignContent a, float free) {
  if (free <= 0) return 0;
  switch (a) {
    case AlignContent::center:
    case AlignContent::space_around:
    case AlignContent::space_evenly: return free / 2;
    case AlignContent::end:
    case AlignContent::flex_end: return free;
    default: return 0;
  }
}

// https://www.w3.org/TR/CSS2/visudet.html#shrink-to-fit-float: the preferred
// widths of the content are the widest margin box of the in-flow children
// under the same constraint. A definite content height of the box is the
// children's percentage basis: a percentage height with an aspect ratio
// gives its width.
float content_width_under(LayoutTree& tree, NodeKey node, AvailableSpace space,
                          std::optional<float> parent_height = std::nullopt) {
  float widest = 0;
  std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    NodeKey child = tree.child_at(node, i);
    const LayoutStyle& cs = tree.style_of(child);
    if (cs.display == Display::none || cs.is_absolutely_positioned()) continue;
    LayoutInputs in;
    in.available_width = space;
    in.available_height = AvailableSpace::max_content();
    in.run_mode = RunMode::size_only;
    in.axis = RequestedAxis::horizontal;
    in.parent_height = parent_height;
    LayoutOutput out = tree.layout_child(child, in, nullptr);
    ResolvedBox cb = resolve_box(cs, std::nullopt);
    widest = std::max(widest, out.size.width + cb.margin_width());
  }
  return widest;
}

// https://www.w3.org/TR/CSS2/visudet.html#blockwidth: the used left margin
// of a block-level child whose width is known. Auto margins take the
// positive leftover space (both: half each); an over-constrained box ignores
// its right margin, or its left one when the containing block is rtl.
float horizontal_margin_start(const ResolvedBox& cbox, float width, float containing,
                              Direction direction) {
  float free = containing - width - cbox.margin.left - cbox.margin.right;
  bool la = cbox.margin_auto.left, ra = cbox.margin_auto.right;
  if (free > 0 && la && ra) return free / 2;
  if (free > 0 && la) return free;
  if (free > 0 && ra) return cbox.margin.left;
  if (direction == Direction::rtl) return containing - width - cbox.margin.right;
  return cbox.margin.left;
}

class BlockLayout {
 public:
  BlockLayout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs, const BlockContext* block)
      : tree_(tree), node_(node), in_(inputs), block_(block), style_(tree.style_of(node)) {}

  LayoutOutput run();

 private:
  void determine_width();
  void lay_out_children();
  void record_out_of_flow_child(NodeKey child, const LayoutStyle& cs);
  void place_in_flow_child(NodeKey child, const LayoutStyle& cs, std::size_t index);
  void determine_height();
  void shift_content(float dy);

  LayoutTree& tree_;
  NodeKey node_;
  const LayoutInputs& in_;
  const BlockContext* block_;
  const LayoutStyle& style_;
  ResolvedBox box_;
  SizeConstraints c_;
  AxisPair<std::optional<float>> own_;
  float width_ = 0, height_ = 0;
  float content_width_ = 0, content_left_ = 0, content_top_ = 0;
  AxisPair<std::optional<float>> basis_;
  bool new_context_ = false, collapse_top_ = false, full_ = false;
  // The height came from the aspect ratio, not from a size property.
  bool ratio_height_ = false;
  BlockContext own_context_{};
  const BlockContext* child_context_ = nullptr;

  LayoutOutput out_;
  // A block container that aligns its content stores its children once the
  // shift is known; `own_pending_` are the indices of its own records.
  bool aligns_content_ = false;
  std::vector<std::pair<NodeKey, LayoutResult>> placed_;
  std::vector<std::size_t> own_pending_;
  float cursor_ = 0;
  CollapsibleMargin pending_;  // margins met since the last in-flow content
  bool at_top_ = true;         // nothing separates the cursor from the top edge
  OverflowExtents extent_{};
  std::uint32_t oof_order_ = 0;
};

// https://www.w3.org/TR/CSS2/visudet.html#blockwidth: known, else filling
// the available width, else shrink-to-fit under the intrinsic constraint
// (https://www.w3.org/TR/CSS2/visudet.html#shrink-to-fit-float).
void BlockLayout::determine_width() {
  box_ = resolve_box(style_, in_.parent_width);
  c_ = resolve_size_constraints(style_, {in_.parent_width, in_.parent_height}, box_);
  if (in_.sizing_mode == SizingMode::content_size) c_ = {};
  const float iw = box_.inset_width(), ih = box_.inset_height();
  if (in_.sizing_mode == SizingMode::inherent_size && !in_.known_width &&
      has_intrinsic_width(style_)) {
    // The box's min-content and max-content widths are its content's
    // contributions under those constraints.
    float min_w = content_width_under(tree_, node_, AvailableSpace::min_content()) + iw;
    float max_w = content_width_under(tree_, node_, AvailableSpace::max_content()) + iw;
    AvailableSpace fill = in_.available_width;
    if (fill.is_definite()) fill.value -= box_.margin_width();
    apply_intrinsic_widths(style_, c_, min_w, max_w, fill);
  }
  own_ = resolve_own_size(style_, in_, box_, c_);
  floor_ratio_width_at_min_content(tree_, node_, style_, in_, c_, own_);
  if (own_.width) {
    width_ = *own_.width;
  } else if (in_.available_width.is_definite() && in_.sizing_mode == SizingMode::inherent_size) {
    width_ = std::max(iw, clamp_width_through_ratio(style_, box_, c_,
                                                    in_.available_width.value - box_.margin_width()));
  } else {
    AvailableSpace space = in_.available_width.is_definite() ? AvailableSpace::max_content()
                                                             : in_.available_width;
    const std::optional<float> height_basis = content_box_basis({std::nullopt, own_.height}, box_, in_).height;
    width_ = std::max(iw, c_.clamp_width(content_width_under(tree_, node_, space, height_basis) + iw));
  }
  if (!own_.height && has_aspect_ratio(style_) && in_.sizing_mode == SizingMode::inherent_size) {
    own_.height = std::max(ih, c_.clamp_height(ratio_height_from_width(style_, box_, width_)));
  }
  // The content minimum stands in for an auto min-height only.
  ratio_height_ = has_aspect_ratio(style_) && own_.height && !in_.known_height &&
                  !(in_.sizing_mode == SizingMode::inherent_size && c_.size.height) &&
                  style_.min_size.height.is_auto();
}

// https://www.w3.org/TR/CSS2/visuren.html#normal-flow: "In a block
// formatting context, boxes are laid out one after the other, vertically,
// beginning at the top of a containing block."
void BlockLayout::lay_out_children() {
  content_width_ = std::max(0.0f, width_ - box_.inset_width());
  content_left_ = box_.border.left + box_.padding.left;
  content_top_ = box_.border.top + box_.padding.top;
  basis_ = content_box_basis({width_, own_.height}, box_, in_);
  new_context_ = establishes_block_formatting_context(style_, block_);
  own_context_ = BlockContext{node_};
  child_context_ = new_context_ ? &own_context_ : block_;
  // The first child's top margin adjoins this box's top margin ("no border,
  // no padding" and the same formatting context).
  collapse_top_ = !new_context_ && in_.top_margin_collapsible && box_.border.top == 0 &&
                  box_.padding.top == 0;
  full_ = in_.run_mode == RunMode::full_layout;
  aligns_content_ = full_ && style_.align_content != AlignContent::normal;
  cursor_ = content_top_;
  extent_ = {0, width_, 0, 0};

  std::size_t n = tree_.child_count(node_);
  for (std::size_t i = 0; i < n; ++i) {
    NodeKey child = tree_.child_at(node_, i);
    const LayoutStyle& cs = tree_.style_of(child);
    if (cs.display == Display::none) {
      if (full_) tree_.layout_child(child, LayoutInputs::hidden(), nullptr);
    } else if (cs.is_absolutely_positioned()) {
      if (full_) record_out_of_flow_child(child, cs);
    } else {
      place_in_flow_child(child, cs, i);
    }
  }
}

// https://www.w3.org/TR/CSS2/visudet.html#abs-non-replaced-width: the
// static position is where the box would start in normal flow (its right
// edge under rtl).
void BlockLayout::record_out_of_flow_child(NodeKey child, const LayoutStyle& cs) {
  PendingOutOfFlow rec;
  rec.node = child;
  rec.kind = cs.position == Position::fixed ? OutOfFlowKind::fixed : OutOfFlowKind::absolute;
  rec.static_x = content_left_;
  rec.static_y = cursor_ + (at_top_ && collapse_top_ ? 0.0f : pending_.resolve());
  rec.static_width = content_width_;
  if (style_.direction == Direction::rtl) rec.align_x = StaticAlign::end;
  rec.self_aligned = true;
  rec.order = oof_order_++;
  if (aligns_content_) own_pending_.push_back(out_.pending.size());
  out_.pending.push_back(rec);
}

// https://www.w3.org/TR/CSS2/box.html#collapsing-margins: the child's top
// margin collapses with the margins met before it (and with this box's top
// margin while nothing separates them); a child whose own margins collapse
// through it passes them on without moving the cursor.
void BlockLayout::place_in_flow_child(NodeKey child, const LayoutStyle& cs, std::size_t index) {
  ResolvedBox cbox = resolve_box(cs, content_width_);
  LayoutInputs in;
  in.parent_width = content_width_;
  in.parent_height = basis_.height;
  in.available_width = AvailableSpace::definite(content_width_);
  in.available_height = basis_.height ? AvailableSpace::definite(*basis_.height)
                                      : AvailableSpace::max_content();
  in.top_margin_collapsible = in.bottom_margin_collapsible = true;
  in.run_mode = full_ ? RunMode::full_layout : RunMode::size_only;
  in.axis = RequestedAxis::both;
  LayoutOutput co = tree_.layout_child(child, in, child_context_);

  CollapsibleMargin child_top = CollapsibleMargin::from(cbox.margin.top).collapse(co.top_margin);
  CollapsibleMargin child_bottom =
      CollapsibleMargin::from(cbox.margin.bottom).collapse(co.bottom_margin);
  CollapsibleMargin before = pending_.collapse(child_top);

  float y;
  if (co.margins_collapse_through) {
    // "the position of the element's top border edge is the same as it
    // would have been if the element had a non-zero bottom border", or the
    // parent's top when the margins collapse with the parent's.
    y = (at_top_ && collapse_top_) ? cursor_ : cursor_ + before.resolve();
    pending_ = before.collapse(child_bottom);
  } else {
    if (at_top_ && collapse_top_) {
      out_.top_margin = before;
      y = cursor_;
    } else {
      y = cursor_ + before.resolve();
    }
    at_top_ = false;
    cursor_ = y + co.size.height;
    pending_ = child_bottom;
  }
  float x = content_left_ +
            horizontal_margin_start(cbox, co.size.width, content_width_, style_.direction);
  AxisPair<float> rel = relative_offset(cs, {content_width_, basis_.height});
  x += rel.width;
  y += rel.height;

  if (!out_.first_baseline_y && co.first_baseline_y) out_.first_baseline_y = y + *co.first_baseline_y;
  if (co.last_baseline_y) out_.last_baseline_y = y + *co.last_baseline_y;
  extent_.x_start = std::min(extent_.x_start, x);
  extent_.x_end = std::max(extent_.x_end, x + co.size.width + cbox.margin.right);
  extent_.y_end = std::max(extent_.y_end, y + co.size.height + cbox.margin.bottom);
  if (!full_) return;
  LayoutResult r = box_layout_result(co, cbox, static_cast<std::uint32_t>(index), x, y, co.size);
  if (aligns_content_) placed_.emplace_back(child, r);
  else tree_.set_layout(child, r);
  adopt_pending(out_.pending, co.pending, x, y, oof_order_);
}

// https://www.w3.org/TR/CSS2/visudet.html#normal-block: an auto height
// reaches the bottom margin edge of the last in-flow child, unless that
// margin collapses with this box's bottom margin ("no bottom padding and no
// bottom border" and an auto height); a box whose children all collapse
// through, with no height and no padding or border, collapses through too.
void BlockLayout::determine_height() {
  const float ih = box_.inset_height();
  // A height from the aspect ratio is still an auto height here; a
  // height of zero lets margins collapse through the box, though not with
  // its last child's.
  const bool bottom_open = !new_context_ && in_.bottom_margin_collapsible &&
                           box_.border.bottom == 0 && box_.padding.bottom == 0;
  const bool auto_height = !own_.height || ratio_height_;
  const bool zero_height = !in_.known_height && c_.size.height && *c_.size.height == 0;
  const bool collapse_bottom = bottom_open && auto_height;
  float content_height;
  if (at_top_ && collapse_top_) {
    // Only collapsing-through children: their margins adjoin the top edge.
    content_height = 0;
    float h0 = std::max(ih, c_.clamp_height(ih));
    if (bottom_open && (auto_height || zero_height) && h0 == 0 &&
        c_.min.height.value_or(0) == 0) {
      out_.margins_collapse_through = true;
      out_.bottom_margin = pending_;
    }
    out_.top_margin = pending_;
    pending_ = {};
  } else {
    content_height = cursor_ - content_top_;
    if (!collapse_bottom) content_height += pending_.resolve();
  }
  height_ = own_.height ? *own_.height : std::max(ih, c_.clamp_height(content_height + ih));
  if (own_.height && !in_.known_height && in_.sizing_mode == SizingMode::inherent_size) {
    // A content keyword on min-height or max-height is the content height
    // (https://www.w3.org/TR/css-sizing-3/#sizing-values).
    const float content = std::max(ih, content_height + ih);
    if (style_.max_size.height.is_intrinsic()) height_ = std::min(height_, content);
    if (style_.min_size.height.is_intrinsic()) height_ = std::max(height_, content);
  }
  // https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum: a box
  // whose height comes from its ratio still grows to its content unless it
  // scrolls or sets a min-height.
  if (ratio_height_ && grows_to_content_past_ratio(style_))
    height_ = std::max(height_, c_.clamp_height(content_height + ih));
  if (collapse_bottom && !out_.margins_collapse_through && height_ == std::max(ih, content_height + ih))
    out_.bottom_margin = pending_;
  // Negative margins that pull the content above its top leave it no
  // height rather than a negative one.
  if (aligns_content_)
    shift_content(block_content_shift(style_.align_content,
                                      height_ - ih - std::max(0.0f, content_height)));
}

// Moves the placed children, the static positions and the content's
// baseline and extent down by the content alignment's shift, and stores
// the children.
void BlockLayout::shift_content(float dy) {
  if (dy != 0) {
    std::size_t own = 0;
    for (std::size_t i = 0; i < out_.pending.size(); ++i) {
      // Records of this box's own children keep their parent's origin.
      if (own < own_pending_.size() && own_pending_[own] == i) {
        out_.pending[i].static_y += dy;
        ++own;
      } else {
        out_.pending[i].shift(0, dy);
      }
    }
    if (out_.first_baseline_y) *out_.first_baseline_y += dy;
    if (out_.last_baseline_y) *out_.last_baseline_y += dy;
    extent_.y_end += dy;
  }
  for (auto& [child, r] : placed_) {
    r.y += dy;
    tree_.set_layout(child, r);
  }
}

LayoutOutput BlockLayout::run() {
  determine_width();
  if (in_.run_mode == RunMode::size_only && in_.axis == RequestedAxis::horizontal)
    return LayoutOutput::from_size(width_, own_.height.value_or(0));
  lay_out_children();
  determine_height();

  out_.size = {width_, height_};
  extent_.y_end = std::max(extent_.y_end + box_.padding.bottom, height_);
  if (style_.direction == Direction::rtl) extent_.x_end = -extent_.x_end;
  out_.overflow = extent_;
  out_.containing_box = padding_box_of(box_, width_, height_);
  return std::move(out_);
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs,
                                  const BlockContext* block) {
  BlockLayout layout(tree, node, inputs, block);
  return layout.run();
}

}  // namespace qel_layout

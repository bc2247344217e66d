// The CSS box model helpers every algorithm shares: resolved margins,
// paddings and borders, the node's own size from its style, min/max
// clamping and the aspect-ratio transfer.
// https://www.w3.org/TR/CSS2/box.html, https://drafts.csswg.org/css-sizing-3/
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_layout/layout_io.h"
#include "qel_layout/style.h"
#include "qel_layout/tree.h"

namespace qel_layout {

struct ResolvedBox {
  Edges<float> margin;  // auto margins as 0
  Edges<bool> margin_auto;
  Edges<float> padding, border;
  // Room for scroll bars inside the border (right for a vertical bar,
  // bottom for a horizontal one).
  AxisPair<float> scrollbar;

  float inset_width() const {
    return padding.left + padding.right + border.left + border.right + scrollbar.width;
  }
  float inset_height() const {
    return padding.top + padding.bottom + border.top + border.bottom + scrollbar.height;
  }
  // Padding plus border: what box-sizing converts specified sizes with. A
  // scroll bar takes its room out of the content box instead
  // (https://www.w3.org/TR/CSS2/visufx.html#overflow).
  float sizing_inset_width() const { return inset_width() - scrollbar.width; }
  float sizing_inset_height() const { return inset_height() - scrollbar.height; }
  float margin_width() const { return margin.left + margin.right; }
  float margin_height() const { return margin.top + margin.bottom; }
};

// https://www.w3.org/TR/CSS2/visuren.html#block-formatting: "Floats,
// absolutely positioned elements, block containers that are not block boxes,
// and block boxes with 'overflow' other than 'visible' establish new block
// formatting contexts"; so does a block container that aligns its content
// (https://drafts.csswg.org/css-align-3/#align-block). Margins never
// collapse across the edges of such a box.
inline bool starts_block_formatting_context(const LayoutStyle& style) {
  return style.display != Display::block || style.is_scroll_container() ||
         style.is_absolutely_positioned() || style.align_content != AlignContent::normal;
}

// The padding box of a box `width` by `height` at its border edge: what its
// absolutely positioned descendants are placed against.
inline ContainingBox padding_box_of(const ResolvedBox& box, float width, float height) {
  return {std::max(0.0f, width - box.border.left - box.border.right),
          std::max(0.0f, height - box.border.top - box.border.bottom), box.border.left,
          box.border.top};
}

// What a laid-out box is stored with: its border-box `size` at (x, y) in its
// parent's border-box space, its resolved edges, and a content size taken
// from its output's overflow. The margin is the resolved one; algorithms
// that place margins themselves overwrite it.
inline LayoutResult box_layout_result(const LayoutOutput& out, const ResolvedBox& box,
                                      std::uint32_t order, float x, float y,
                                      AxisPair<float> size) {
  LayoutResult r;
  r.order = order;
  r.x = x;
  r.y = y;
  r.size = size;
  r.content_size = {std::fabs(out.overflow.x_end), std::fabs(out.overflow.y_end)};
  r.scrollbar_size = box.scrollbar;
  r.border = box.border;
  r.padding = box.padding;
  r.margin = box.margin;
  return r;
}

// Widens a flex or grid container's overflow extent by a stored item: the
// item's margin box, with the container's end padding past its end edges.
inline void extend_by_item(OverflowExtents& extent, const LayoutResult& item,
                           const Edges<float>& container_padding) {
  extent.x_start = std::min(extent.x_start, item.x);
  extent.y_start = std::min(extent.y_start, item.y);
  extent.x_end = std::max(extent.x_end, item.x + item.size.width + item.margin.right +
                                            container_padding.right);
  extent.y_end = std::max(extent.y_end, item.y + item.size.height + item.margin.bottom +
                                            container_padding.bottom);
}

// Margins, paddings and borders; every percentage resolves against the
// containing block's width (https://www.w3.org/TR/CSS2/box.html#margin-properties).
ResolvedBox resolve_box(const LayoutStyle& style, std::optional<float> containing_width);

// A size property as a border-box size: box-sizing applied, never smaller
// than padding plus border.
inline std::optional<float> border_box_size(const LayoutStyle& style, Length length,
                                            std::optional<float> basis, float inset) {
  auto v = length.resolve(basis);
  if (!v) return std::nullopt;
  if (style.box_sizing == BoxSizing::content_box) return (*v > 0 ? *v : 0.0f) + inset;
  return *v > inset ? *v : inset;
}

// The node's sizing properties as border-box values, each absent when auto
// or not resolvable.
struct SizeConstraints {
  AxisPair<std::optional<float>> size, min, max;

  float clamp_width(float v) const;
  float clamp_height(float v) const;
};
SizeConstraints resolve_size_constraints(const LayoutStyle& style,
                                         AxisPair<std::optional<float>> parent,
                                         const ResolvedBox& box);

// The intrinsic size keywords of https://www.w3.org/TR/css-sizing-3/#sizing-values
// on width, min-width and max-width, as border-box widths: `min_content`
// and `max_content` are the box's own intrinsic widths (content plus
// padding, border and scroll bar, whatever box-sizing says), `available`
// the width fit-content fills (the available width less margins; absent
// under an intrinsic constraint, `available_kind` then telling which).
// Widths that are not keywords stay as they are.
bool has_intrinsic_width(const LayoutStyle& style);
void apply_intrinsic_widths(const LayoutStyle& style, SizeConstraints& c, float min_content,
                            float max_content, AvailableSpace available);

// The same for a container whose intrinsic widths come from its own
// formatting context: the node is measured through the tree under the
// min-content and max-content constraints with its own sizes left out.
// Nothing happens unless the node is sized inherently without a known width.
class LayoutTree;
void apply_own_intrinsic_widths(LayoutTree& tree, NodeKey node, const LayoutStyle& style,
                                const LayoutInputs& inputs, const ResolvedBox& box,
                                SizeConstraints& c);

// https://drafts.csswg.org/css-sizing-4/#aspect-ratio: the ratio relates
// the sizes of the box-sizing box, so a content-box ratio leaves padding
// and border out. Sizes in and out are border-box sizes; the style must
// have a positive ratio.
float ratio_height_from_width(const LayoutStyle& style, const ResolvedBox& box, float width);
float ratio_width_from_height(const LayoutStyle& style, const ResolvedBox& box, float height);
// A flex or grid item's first and last baselines from its border-box top,
// synthesized from its bottom border edge when it has none or is a scroll
// container: a scroll container aligns as its border box, whatever its
// content's baselines (https://drafts.csswg.org/css-align-3/#baseline-export,
// https://drafts.csswg.org/css-align-3/#synthesize-baseline).
inline float first_baseline_from_top(const LayoutStyle& style, const LayoutOutput& out) {
  if (style.is_scroll_container()) return out.size.height;
  return out.first_baseline_y.value_or(out.size.height);
}
inline float last_baseline_from_top(const LayoutStyle& style, const LayoutOutput& out) {
  if (style.is_scroll_container()) return out.size.height;
  return out.last_baseline_y.value_or(out.size.height);
}

inline bool has_aspect_ratio(const LayoutStyle& style) {
  return style.aspect_ratio && *style.aspect_ratio > 0;
}
// https://drafts.csswg.org/css-sizing-4/#aspect-ratio-size-transfers: a
// width without a size property of its own, for a box whose height is
// auto, also keeps within the min and max heights carried over through the
// ratio (its own min and max widths still win); other widths keep within
// the min and max widths alone.
float clamp_width_through_ratio(const LayoutStyle& style, const ResolvedBox& box,
                                const SizeConstraints& c, float width);

// https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum: a box whose
// width its ratio gives from a height of its own is no narrower than its
// min-content width (capped by its max-width), unless a min-width or
// scrolling says otherwise. The min-content width is measured through the
// tree from the content alone; `own.width` is raised when that holds.
void floor_ratio_width_at_min_content(LayoutTree& tree, NodeKey node, const LayoutStyle& style,
                                      const LayoutInputs& inputs, const SizeConstraints& c,
                                      AxisPair<std::optional<float>>& own);

// https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum: whether a
// box whose height its aspect ratio gives still grows to its content: its
// height is auto (or a content keyword, which behaves as auto; a percentage
// does not, even when it has no basis), its min-height auto, and it does
// not scroll.
inline bool grows_to_content_past_ratio(const LayoutStyle& style) {
  return (style.size.height.is_auto() || style.size.height.is_intrinsic()) &&
         style.min_size.height.is_auto() && !style.is_scroll_container();
}

// https://drafts.csswg.org/css-sizing-4/#aspect-ratio-minimum: a flex or
// grid container whose height only its aspect ratio gives (none from its
// parent, and grows_to_content_past_ratio) is at least as tall
// as its content. The ratio's height becomes the container's minimum and its
// own height is left to the content: `own.height` is reset and `c.min.height`
// raised when that holds.
void ratio_height_as_minimum(const LayoutStyle& style, const LayoutInputs& inputs,
                             SizeConstraints& c, AxisPair<std::optional<float>>& own);

// The node's own size before its content is looked at: the known sizes of
// the inputs, else (inherent sizing) its style's sizes clamped and with the
// aspect ratio applied.
AxisPair<std::optional<float>> resolve_own_size(const LayoutStyle& style,
                                                const LayoutInputs& inputs,
                                                const ResolvedBox& box,
                                                const SizeConstraints& constraints);

// https://www.w3.org/TR/CSS2/visuren.html#relative-positioning: the offset
// of a relatively positioned box (left wins over right, top over bottom).
AxisPair<float> relative_offset(const LayoutStyle& style, AxisPair<std::optional<float>> cb);

// The definite basis a child's percentages resolve against, given a node's
// size and the inputs' indefinite flags.
AxisPair<std::optional<float>> content_box_basis(AxisPair<std::optional<float>> border_box,
                                                 const ResolvedBox& box,
                                                 const LayoutInputs& inputs);

// Sorts a container's children in document order: display none into
// `hidden`, absolutely positioned into `out_of_flow`, and every in-flow child
// to `in_flow(child, style, index)`.
template <class InFlow>
void sort_children(LayoutTree& tree, NodeKey node, std::vector<NodeKey>& hidden,
                   std::vector<NodeKey>& out_of_flow, InFlow&& in_flow) {
  const std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    const LayoutStyle* style = nullptr;
    const NodeKey child = tree.child_and_style_at(node, i, style);
    const LayoutStyle& cs = *style;
    if (cs.display == Display::none) {
      hidden.push_back(child);
    } else if (cs.is_absolutely_positioned()) {
      out_of_flow.push_back(child);
    } else {
      in_flow(child, cs, static_cast<std::uint32_t>(i));
    }
  }
}

}  // namespace qel_layout

/*
 * Turns a node's style into numbers for layout algorithms: edges, border-box sizes, limits,
 * aspect-ratio transfers and the basis for children's percentages. Edges come first, because the
 * later steps take a ResolvedBox to convert between content and border boxes. SizeConstraints then
 * carries size, min and max, and the keyword, ratio and own-size steps read or adjust it. Nothing
 * is kept between calls; two helpers measure the node's content through the tree, and the rest
 * work on their arguments alone.
 */
#include "qel_layout/box_model.h"

#include <algorithm>

#include "qel_layout/tree.h"

namespace qel_layout {

ResolvedBox resolve_box(const LayoutStyle& style, std::optional<float> containing_width) {
  ResolvedBox box;
  // Every box resolves its edges, often more than once a pass: each length
  // is its value times a factor its kind picks (1 for pixels, the basis for
  // a percentage, 0 for the rest), without branches.
  const float factor[6] = {1.0f, containing_width.value_or(0.0f), 0.0f, 0.0f, 0.0f, 0.0f};
  // The factor table is indexed by the enumerator's number, so reordering LengthKind or adding a
  // kind past fit_content would pick a wrong factor or read past the sixth entry.
  static_assert(static_cast<int>(LengthKind::pixels) == 0 &&
                static_cast<int>(LengthKind::percent) == 1 &&
                static_cast<int>(LengthKind::fit_content) == 5);
  // A percentage is held as a fraction: 0.1 against a containing width of 400 gives 40, and
  // against an absent width gives 0.
  auto side = [&](Length l) { return l.value * factor[static_cast<std::uint8_t>(l.kind)]; };
  box.margin = {side(style.margin.left), side(style.margin.right), side(style.margin.top),
                side(style.margin.bottom)};
  box.margin_auto = {style.margin.left.is_auto(), style.margin.right.is_auto(),
                     style.margin.top.is_auto(), style.margin.bottom.is_auto()};
  // Padding and border are floored at zero, while margins above keep their sign because negative
  // margins are meaningful.
  auto positive = [&](Length l) { return std::max(0.0f, side(l)); };
  box.padding = {positive(style.padding.left), positive(style.padding.right),
                 positive(style.padding.top), positive(style.padding.bottom)};
  box.border = {positive(style.border.left), positive(style.border.right),
                positive(style.border.top), positive(style.border.bottom)};
  // The axes cross here: scrolling vertically needs a vertical bar, which takes up width, and
  // scrolling horizontally takes up height.
  if (style.overflow.height == Overflow::scroll) box.scrollbar.width = style.scrollbar_width;
  if (style.overflow.width == Overflow::scroll) box.scrollbar.height = style.scrollbar_width;
  return box;
}

namespace {
float clamp_between(float v, std::optional<float> lo, std::optional<float> hi) {
  // The maximum is applied before the minimum so that the minimum wins when they conflict: 100
  // with a minimum of 80 and a maximum of 60 becomes 60, then 80.
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return v;
}
}  // namespace

float SizeConstraints::clamp_width(float v) const { return clamp_between(v, min.width, max.width); }
float SizeConstraints::clamp_height(float v) const {
  return clamp_between(v, min.height, max.height);
}

SizeConstraints resolve_size_constraints(const LayoutStyle& style,
                                         AxisPair<std::optional<float>> parent,
                                         const ResolvedBox& box) {
  SizeConstraints c;
  // Scroll bars are left out of these insets. With 20 of padding and border, a content-box width
  // of 100 becomes 120, and a border-box width of 10 is raised to 20.
  float iw = box.sizing_inset_width(), ih = box.sizing_inset_height();
  c.size.width = border_box_size(style, style.size.width, parent.width, iw);
  c.size.height = border_box_size(style, style.size.height, parent.height, ih);
  c.min.width = border_box_size(style, style.min_size.width, parent.width, iw);
  c.min.height = border_box_size(style, style.min_size.height, parent.height, ih);
  c.max.width = border_box_size(style, style.max_size.width, parent.width, iw);
  c.max.height = border_box_size(style, style.max_size.height, parent.height, ih);
  return c;
}

bool has_intrinsic_width(const LayoutStyle& style) {
  return style.size.width.is_intrinsic() || style.min_size.width.is_intrinsic() ||
         style.max_size.width.is_intrinsic();
}

void apply_intrinsic_widths(const LayoutStyle& style, SizeConstraints& c, float min_content,
                            float max_content, AvailableSpace available) {
  // Keeps the pair ordered, so a measured maximum below the minimum can't make fit-content
  // narrower than min-content.
  max_content = std::max(min_content, max_content);
  auto keyword = [&](Length l, std::optional<float>& out) {
    switch (l.kind) {
      case LengthKind::min_content: out = min_content; break;
      case LengthKind::max_content: out = max_content; break;
      case LengthKind::fit_content:
        // https://www.w3.org/TR/css-sizing-3/#valdef-width-fit-content:
        // min(max-content, max(min-content, stretch-fit)).
        if (available.is_definite()) {
          // With min-content 50 and max-content 300, an available width of 200 gives 200, 20 gives
          // 50 and 400 gives 300.
          out = std::min(max_content, std::max(min_content, available.value));
        } else {
          out = available.kind == AvailableKind::min_content ? min_content : max_content;
        }
        break;
      default: break;
    }
  };
  keyword(style.size.width, c.size.width);
  keyword(style.min_size.width, c.min.width);
  keyword(style.max_size.width, c.max.width);
}

void apply_own_intrinsic_widths(LayoutTree& tree, NodeKey node, const LayoutStyle& style,
                                const LayoutInputs& inputs, const ResolvedBox& box,
                                SizeConstraints& c) {
  // The measurements below run with content_size, so if laying out this same node leads back here,
  // the call returns at once instead of recursing.
  if (inputs.sizing_mode != SizingMode::inherent_size || inputs.known_width ||
      !has_intrinsic_width(style))
    return;
  LayoutInputs in;
  in.parent_width = inputs.parent_width;
  in.parent_height = inputs.parent_height;
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  in.sizing_mode = SizingMode::content_size;
  in.available_width = AvailableSpace::min_content();
  // A null block context makes the node start its own formatting context, so its margins don't
  // collapse with an outer one while it is measured.
  float lo = tree.layout_child(node, in, nullptr).size.width;
  in.available_width = AvailableSpace::max_content();
  float hi = tree.layout_child(node, in, nullptr).size.width;
  AvailableSpace fill = inputs.available_width;
  // An available width of 300 with margins of 20 on both sides leaves 260 to fill; auto margins
  // count as 0.
  if (fill.is_definite()) fill.value -= box.margin_width();
  apply_intrinsic_widths(style, c, lo, hi, fill);
}

float ratio_height_from_width(const LayoutStyle& style, const ResolvedBox& box, float width) {
  if (style.box_sizing == BoxSizing::border_box) return width / *style.aspect_ratio;
  // With ratio 2, insets of 20 on both axes and a width of 220, the content is 200 by 100 and the
  // result 120; under border-box sizing it would be 110.
  float content = std::max(0.0f, width - box.sizing_inset_width());
  return content / *style.aspect_ratio + box.sizing_inset_height();
}

float ratio_width_from_height(const LayoutStyle& style, const ResolvedBox& box, float height) {
  if (style.box_sizing == BoxSizing::border_box) return height * *style.aspect_ratio;
  float content = std::max(0.0f, height - box.sizing_inset_height());
  return content * *style.aspect_ratio + box.sizing_inset_width();
}

float clamp_width_through_ratio(const LayoutStyle& style, const ResolvedBox& box,
                                const SizeConstraints& c, float width) {
  if (!has_aspect_ratio(style) || c.size.height) return c.clamp_width(width);
  // With ratio 2 under border-box sizing, a maximum height of 100 limits the width to 200. The
  // minimum height comes second so that it wins a conflict, and the box's own width limits come
  // last and override both.
  if (c.max.height) width = std::min(width, ratio_width_from_height(style, box, *c.max.height));
  if (c.min.height) width = std::max(width, ratio_width_from_height(style, box, *c.min.height));
  return c.clamp_width(width);
}

AxisPair<std::optional<float>> resolve_own_size(const LayoutStyle& style,
                                                const LayoutInputs& inputs,
                                                const ResolvedBox& box,
                                                const SizeConstraints& c) {
  // Known sizes take precedence over the style and skip its min and max clamping.
  AxisPair<std::optional<float>> own{inputs.known_width, inputs.known_height};
  if (inputs.sizing_mode == SizingMode::inherent_size) {
    AxisPair<std::optional<float>> styled{c.size.width, c.size.height};
    if (styled.width) styled.width = c.clamp_width(*styled.width);
    if (styled.height) styled.height = c.clamp_height(*styled.height);
    if (!own.width) own.width = styled.width;
    if (!own.height) own.height = styled.height;
    // The ratio needs exactly one size to work from, so with both or neither present nothing is
    // transferred. The derived size is clamped on its own axis, which may break the ratio.
    if (has_aspect_ratio(style) && (own.width.has_value() != own.height.has_value())) {
      if (!own.width) own.width = c.clamp_width(ratio_width_from_height(style, box, *own.height));
      if (!own.height) own.height = c.clamp_height(ratio_height_from_width(style, box, *own.width));
    }
  }
  // This floor includes scroll bars and also applies to known sizes, so the content box can't come
  // out negative.
  if (own.width) own.width = std::max(*own.width, box.inset_width());
  if (own.height) own.height = std::max(*own.height, box.inset_height());
  return own;
}

void floor_ratio_width_at_min_content(LayoutTree& tree, NodeKey node, const LayoutStyle& style,
                                      const LayoutInputs& inputs, const SizeConstraints& c,
                                      AxisPair<std::optional<float>>& own) {
  // Passes only when the width came from the ratio and the style's own height, not from the
  // parent, a width property or a resolved keyword.
  if (!has_aspect_ratio(style) || !own.width || inputs.known_width || c.size.width ||
      !c.size.height || inputs.sizing_mode != SizingMode::inherent_size ||
      !style.min_size.width.is_auto() || style.is_scroll_container())
    return;
  LayoutInputs in;
  in.parent_width = inputs.parent_width;
  in.parent_height = inputs.parent_height;
  in.available_width = AvailableSpace::min_content();
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  in.sizing_mode = SizingMode::content_size;
  const float min_c = tree.layout_child(node, in, nullptr).size.width;
  // A ratio width of 80 with min-content 120 becomes 120, or 100 under a maximum width of 100.
  own.width = std::max(*own.width, c.max.width ? std::min(min_c, *c.max.width) : min_c);
}

void ratio_height_as_minimum(const LayoutStyle& style, const LayoutInputs& inputs,
                             SizeConstraints& c, AxisPair<std::optional<float>>& own) {
  if (!has_aspect_ratio(style) || !own.height || inputs.known_height ||
      inputs.sizing_mode != SizingMode::inherent_size || !grows_to_content_past_ratio(style))
    return;
  // Needs the height already worked out by resolve_own_size. A ratio height of 100 becomes the
  // minimum, so content 150 tall gives 150 and content 60 tall still gives 100.
  c.min.height = std::max(c.min.height.value_or(0.0f), *own.height);
  own.height.reset();
}

AxisPair<float> relative_offset(const LayoutStyle& style, AxisPair<std::optional<float>> cb) {
  if (style.position != Position::relative) return {0, 0};
  AxisPair<float> off;
  // The opposite inset is read only when the first resolves to nothing: left 10 with right 5 moves
  // the box by 10, and right 5 alone moves it by -5.
  if (auto l = style.inset.left.resolve(cb.width)) off.width = *l;
  else if (auto r = style.inset.right.resolve(cb.width)) off.width = -*r;
  if (auto t = style.inset.top.resolve(cb.height)) off.height = *t;
  else if (auto b = style.inset.bottom.resolve(cb.height)) off.height = -*b;
  return off;
}

AxisPair<std::optional<float>> content_box_basis(AxisPair<std::optional<float>> border_box,
                                                 const ResolvedBox& box,
                                                 const LayoutInputs& inputs) {
  AxisPair<std::optional<float>> basis;
  // The indefinite flag matters only for a size handed in by the parent; one from the node's own
  // style remains a basis. A border box of 200 with insets of 30 gives 170.
  if (border_box.width && !(inputs.width_indefinite && inputs.known_width))
    basis.width = std::max(0.0f, *border_box.width - box.inset_width());
  if (border_box.height && !(inputs.height_indefinite && inputs.known_height))
    basis.height = std::max(0.0f, *border_box.height - box.inset_height());
  return basis;
}

}  // namespace qel_layout

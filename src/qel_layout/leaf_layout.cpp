#include "qel_layout/leaf_layout.h"

#include <algorithm>

#include "qel_layout/box_model.h"

namespace qel_layout {

namespace {
// An empty block whose margins adjoin collapses them through itself
// (https://www.w3.org/TR/CSS2/box.html#collapsing-margins).
bool leaf_collapses_through(const LayoutInputs& inputs, const LayoutStyle& style, float height) {
  return inputs.top_margin_collapsible && inputs.bottom_margin_collapsible &&
         !starts_block_formatting_context(style) && height == 0.0f &&
         style.aspect_ratio == std::nullopt;
}
}  // namespace

LayoutOutput compute_leaf_layout(const LayoutInputs& inputs, const LayoutStyle& style,
                                 const LeafMeasure* measure) {
  ResolvedBox box = resolve_box(style, inputs.parent_width);
  if (inputs.known_width && inputs.known_height) {
    // Both sizes given (a flex or grid item, an out-of-flow box): nothing
    // of the style's sizes or the content is asked.
    const float w = std::max(*inputs.known_width, box.inset_width());
    const float h = std::max(*inputs.known_height, box.inset_height());
    LayoutOutput out = LayoutOutput::from_size(w, h);
    out.overflow = {0, w, 0, h};
    out.margins_collapse_through = leaf_collapses_through(inputs, style, h);
    return out;
  }
  SizeConstraints c = resolve_size_constraints(style, {inputs.parent_width, inputs.parent_height}, box);
  if (inputs.sizing_mode == SizingMode::content_size) c = {};
  auto own = resolve_own_size(style, inputs, box, c);

  float iw = box.inset_width(), ih = box.inset_height();
  // A block-level box with an auto width fills the available width
  // (https://www.w3.org/TR/CSS2/visudet.html#blockwidth).
  if (!own.width && inputs.available_width.is_definite() &&
      inputs.sizing_mode == SizingMode::inherent_size) {
    own.width = c.clamp_width(inputs.available_width.value - box.margin_width());
    own.width = std::max(iw, clamp_width_through_ratio(style, box, c, *own.width));
  }

  AxisPair<float> content{0, 0};
  if (measure && (!own.width || !own.height)) {
    AxisPair<std::optional<float>> known;
    if (own.width) known.width = std::max(0.0f, *own.width - iw);
    if (own.height) known.height = std::max(0.0f, *own.height - ih);
    AxisPair<AvailableSpace> avail{inputs.available_width.minus(iw + box.margin_width()),
                                   inputs.available_height.minus(ih + box.margin_height())};
    content = measure->measure(known, avail);
  }
  float w = own.width ? *own.width : std::max(iw, c.clamp_width(content.width + iw));
  // Without a height the ratio derives it from the width (the content's
  // when no width was given).
  if (!own.height && has_aspect_ratio(style) &&
      (!own.width || inputs.sizing_mode == SizingMode::inherent_size)) {
    own.height = std::max(ih, c.clamp_height(ratio_height_from_width(style, box, w)));
  }
  float h = own.height ? *own.height : std::max(ih, c.clamp_height(content.height + ih));

  LayoutOutput out = LayoutOutput::from_size(w, h);
  out.overflow = {0, std::max(w, content.width + iw), 0, std::max(h, content.height + ih)};
  out.margins_collapse_through = leaf_collapses_through(inputs, style, h);
  return out;
}

}  // namespace qel_layout

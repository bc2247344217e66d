#include "qel_layout/block_formatting_context.h"

#include <algorithm>
#include <cmath>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {
namespace {

// https://www.w3.org/TR/CSS2/visuren.html#block-formatting: "Floats,
// absolutely positioned elements, block containers that are not block boxes,
// and block boxes with 'overflow' other than 'visible' establish new block
// formatting contexts."
bool establishes_block_formatting_context(const LayoutStyle& style, const BlockContext* block) {
  return block == nullptr || style.display != Display::block || style.is_scroll_container() ||
         style.is_absolutely_positioned();
}

// https://www.w3.org/TR/CSS2/visudet.html#shrink-to-fit-float: the preferred
// widths of the content are the widest margin box of the in-flow children
// under the same constraint.
float content_width_under(LayoutTree& tree, NodeKey node, AvailableSpace space) {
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

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs,
                                  const BlockContext* block) {
  const LayoutStyle& style = tree.style_of(node);
  ResolvedBox box = resolve_box(style, inputs.parent_width);
  SizeConstraints c =
      resolve_size_constraints(style, {inputs.parent_width, inputs.parent_height}, box);
  if (inputs.sizing_mode == SizingMode::content_size) c = {};
  AxisPair<std::optional<float>> own = resolve_own_size(style, inputs, box, c);
  const float iw = box.inset_width(), ih = box.inset_height();

  // Width: known, else filling the available width, else shrink-to-fit
  // under the intrinsic constraint.
  float width;
  if (own.width) {
    width = *own.width;
  } else if (inputs.available_width.is_definite() &&
             inputs.sizing_mode == SizingMode::inherent_size) {
    width = std::max(iw, c.clamp_width(inputs.available_width.value - box.margin_width()));
  } else {
    AvailableSpace space = inputs.available_width.is_definite()
                               ? AvailableSpace::max_content()
                               : inputs.available_width;
    width = std::max(iw, c.clamp_width(content_width_under(tree, node, space) + iw));
  }
  if (!own.height && has_aspect_ratio(style) && inputs.sizing_mode == SizingMode::inherent_size) {
    own.height = std::max(ih, c.clamp_height(ratio_height_from_width(style, box, width)));
  }

  if (inputs.run_mode == RunMode::size_only && inputs.axis == RequestedAxis::horizontal) {
    return LayoutOutput::from_size(width, own.height.value_or(0));
  }

  const float content_width = std::max(0.0f, width - iw);
  const float content_left = box.border.left + box.padding.left;
  const float content_top = box.border.top + box.padding.top;
  AxisPair<std::optional<float>> basis = content_box_basis({width, own.height}, box, inputs);

  const bool new_context = establishes_block_formatting_context(style, block);
  BlockContext own_context{node};
  const BlockContext* child_context = new_context ? &own_context : block;
  // The first child's top margin adjoins this box's top margin
  // ("no border, no padding" and the same formatting context).
  const bool collapse_top = !new_context && inputs.top_margin_collapsible &&
                            box.border.top == 0 && box.padding.top == 0;
  const bool full = inputs.run_mode == RunMode::full_layout;

  LayoutOutput out;
  float cursor = content_top;
  CollapsibleMargin pending;  // margins met since the last in-flow content
  bool at_top = true;         // nothing separates the cursor from the top edge
  OverflowExtents extent{0, width, 0, 0};
  std::uint32_t oof_order = 0;

  std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    NodeKey child = tree.child_at(node, i);
    const LayoutStyle& cs = tree.style_of(child);
    if (cs.display == Display::none) {
      if (full) tree.layout_child(child, LayoutInputs::hidden(), nullptr);
      continue;
    }
    if (cs.is_absolutely_positioned()) {
      if (!full) continue;
      // https://www.w3.org/TR/CSS2/visudet.html#abs-non-replaced-width:
      // the static position is where the box would start in normal flow.
      PendingOutOfFlow rec;
      rec.node = child;
      rec.kind = cs.position == Position::fixed ? OutOfFlowKind::fixed : OutOfFlowKind::absolute;
      rec.static_x = content_left;
      rec.static_y = cursor + (at_top && collapse_top ? 0.0f : pending.resolve());
      rec.order = oof_order++;
      rec.static_width = content_width;
      if (style.direction == Direction::rtl) rec.align_x = StaticAlign::end;
      out.pending.push_back(rec);
      continue;
    }

    ResolvedBox cbox = resolve_box(cs, content_width);
    LayoutInputs in;
    in.parent_width = content_width;
    in.parent_height = basis.height;
    in.available_width = AvailableSpace::definite(content_width);
    in.available_height = basis.height ? AvailableSpace::definite(*basis.height)
                                       : AvailableSpace::max_content();
    in.top_margin_collapsible = in.bottom_margin_collapsible = true;
    in.run_mode = full ? RunMode::full_layout : RunMode::size_only;
    in.axis = RequestedAxis::both;
    LayoutOutput co = tree.layout_child(child, in, child_context);

    CollapsibleMargin child_top = CollapsibleMargin::from(cbox.margin.top).collapse(co.top_margin);
    CollapsibleMargin child_bottom =
        CollapsibleMargin::from(cbox.margin.bottom).collapse(co.bottom_margin);
    CollapsibleMargin before = pending.collapse(child_top);

    float y;
    if (co.margins_collapse_through) {
      // "the position of the element's top border edge is the same as it
      // would have been if the element had a non-zero bottom border", or the
      // parent's top when the margins collapse with the parent's.
      y = (at_top && collapse_top) ? cursor : cursor + before.resolve();
      pending = before.collapse(child_bottom);
    } else {
      if (at_top && collapse_top) {
        out.top_margin = before;
        y = cursor;
      } else {
        y = cursor + before.resolve();
      }
      at_top = false;
      cursor = y + co.size.height;
      pending = child_bottom;
    }
    float x = content_left +
              horizontal_margin_start(cbox, co.size.width, content_width, style.direction);
    AxisPair<float> rel = relative_offset(cs, {content_width, basis.height});
    x += rel.width;
    y += rel.height;

    if (!out.first_baseline_y && co.first_baseline_y) out.first_baseline_y = y + *co.first_baseline_y;
    extent.x_start = std::min(extent.x_start, x);
    extent.x_end = std::max(extent.x_end, x + co.size.width + cbox.margin.right);
    extent.y_end = std::max(extent.y_end, y + co.size.height + cbox.margin.bottom);
    if (full) {
      LayoutResult r;
      r.order = static_cast<std::uint32_t>(i);
      r.x = x;
      r.y = y;
      r.size = co.size;
      r.content_size = {std::fabs(co.overflow.x_end), std::fabs(co.overflow.y_end)};
      r.scrollbar_size = cbox.scrollbar;
      r.border = cbox.border;
      r.padding = cbox.padding;
      r.margin = cbox.margin;
      tree.set_layout(child, r);
      adopt_pending(out.pending, co.pending, x, y, oof_order);
    }
  }

  // The last child's bottom margin leaves through this box's bottom when
  // nothing separates them and the height comes from the content.
  const bool auto_height = !own.height;
  float content_height;
  bool collapse_bottom = !new_context && inputs.bottom_margin_collapsible && auto_height &&
                         box.border.bottom == 0 && box.padding.bottom == 0;
  if (at_top && collapse_top) {
    // Only collapsing-through children: their margins adjoin the top edge.
    content_height = 0;
    float h0 = std::max(ih, c.clamp_height(ih));
    if (collapse_bottom && h0 == 0 && c.min.height.value_or(0) == 0) {
      out.margins_collapse_through = true;
      out.top_margin = pending;
      out.bottom_margin = pending;
    } else {
      out.top_margin = pending;
    }
    pending = {};
  } else {
    content_height = cursor - content_top;
    if (!collapse_bottom) content_height += pending.resolve();
  }
  float height = own.height ? *own.height : std::max(ih, c.clamp_height(content_height + ih));
  if (collapse_bottom && !out.margins_collapse_through) {
    if (height == content_height + ih) out.bottom_margin = pending;
    else collapse_bottom = false;
  }

  out.size = {width, height};
  extent.y_end = std::max(extent.y_end + box.padding.bottom, height);
  if (style.direction == Direction::rtl) extent.x_end = -extent.x_end;
  out.overflow = extent;
  out.containing_box = ContainingBox{std::max(0.0f, width - box.border.left - box.border.right),
                                     std::max(0.0f, height - box.border.top - box.border.bottom),
                                     box.border.left, box.border.top};
  return out;
}

}  // namespace qel_layout

#include "qel_layout/root_layout.h"

#include <cmath>

#include "qel_layout/box_model.h"
#include "qel_layout/out_of_flow.h"

namespace qel_layout {

LayoutOutput compute_root_layout(LayoutTree& tree, NodeKey root, AxisSpace width,
                                 AxisSpace height) {
  const LayoutStyle& style = tree.style_of(root);
  const std::optional<float> vw = width.as_definite(), vh = height.as_definite();
  ResolvedBox box = resolve_box(style, vw);

  LayoutInputs in;
  in.parent_width = vw;
  in.parent_height = vh;
  in.available_width = width;
  in.available_height = height;
  in.run_mode = RunMode::full_layout;
  in.sizing_mode = SizingMode::inherent_size;
  in.axis = RequestedAxis::both;
  // The root is a block-level box of the viewport's block formatting
  // context: margins of its first and last children that adjoin its edges
  // collapse with its own and move it inside the viewport.
  in.top_margin_collapsible = in.bottom_margin_collapsible = true;
  const BlockContext viewport_context{root};
  LayoutOutput out = tree.layout_child(root, in, &viewport_context);

  // Auto margins of a root narrower than the viewport centre it as they
  // would any block-level box.
  float ml = box.margin.left;
  if (vw) {
    float free = *vw - out.size.width - box.margin.left - box.margin.right;
    if (free > 0 && box.margin_auto.left && box.margin_auto.right) ml = free / 2;
    else if (free > 0 && box.margin_auto.left) ml = free;
    else if (!(free > 0 && box.margin_auto.right) && style.direction == Direction::rtl)
      ml = *vw - out.size.width - box.margin.right;
  }
  CollapsibleMargin top = CollapsibleMargin::from(box.margin.top).collapse(out.top_margin);
  if (out.margins_collapse_through)
    top = top.collapse(CollapsibleMargin::from(box.margin.bottom)).collapse(out.bottom_margin);
  const float mt = top.resolve();

  LayoutResult r = box_layout_result(out, box, 0, ml, mt, out.size);
  r.margin.left = ml;
  r.margin.top = mt;
  out.top_margin = out.bottom_margin = {};
  out.margins_collapse_through = false;
  tree.set_layout(root, r);

  if (!out.pending.empty()) {
    // Records are in the root's border-box space; the viewport's origin is
    // the root's margin offset away.
    for (PendingOutOfFlow& rec : out.pending) rec.shift(ml, mt);
    ContainingBox viewport{vw.value_or(out.size.width + ml + box.margin.right),
                           vh.value_or(out.size.height + mt + box.margin.bottom), 0, 0};
    std::vector<PendingOutOfFlow> records = std::move(out.pending);
    out.pending.clear();
    // Placing a box may hand up fixed boxes from inside it; they are placed
    // in the next round.
    while (!records.empty()) {
      OutOfFlowPlacement placed =
          place_out_of_flow(tree, std::move(records), viewport, style.direction, true, true);
      OverflowExtents e = placed.extent;
      e.x_start -= ml;
      e.x_end -= ml;
      e.y_start -= mt;
      e.y_end -= mt;
      merge_out_of_flow_extent(out, e, viewport, style.is_scroll_container());
      records = std::move(placed.unplaced);
    }
  }
  return out;
}

}  // namespace qel_layout

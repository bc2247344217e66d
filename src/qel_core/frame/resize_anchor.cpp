#include "qel_core/frame/resize_anchor.h"

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

namespace {

// The element's y and height inside its parent: its laid-out box when it
// has a layout node, else its last frame.
std::pair<float, float> vertical_box(const tree::ElementTree& tree, const tree::ElementNode& n) {
  if (n.layout) {
    const layout::PlacedBox& r = tree.layout_tree().node(*n.layout).layout;
    return {r.y, r.size.height};
  }
  return {n.frame[1], n.frame[3]};
}

bool never_anchors(tree::NodeKind kind) {
  return kind == tree::NodeKind::Screen || kind == tree::NodeKind::Modal || kind == tree::NodeKind::HeaderItem ||
         kind == tree::NodeKind::InputAccessory || kind == tree::NodeKind::Overlay;
}

bool eligible(const tree::ElementTree& tree, const tree::ElementNode& child, float line) {
  const auto [y, height] = vertical_box(tree, child);
  if (!(height > 0) || !(y + height > line) || never_anchors(child.node_kind)) return false;
  if (tree::fixed_or_out_of_layout(tree, child)) return false;
  if (child.layout) {
    const layout::SharedLayoutStyle& style = tree.layout_tree().node(*child.layout).style;
    if (style && style->layout.position == qel_layout::Position::absolute) return false;
  }
  return true;
}

}  // namespace

std::optional<ResizeAnchor> find(const state::CoreState& core, std::uint32_t element) {
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& view = tree.element(element);
  if (view.node_kind != tree::NodeKind::Scroll || !view.scroll_view()) return std::nullopt;
  const tree::ScrollViewRecord& scroll = *view.scroll_view();
  if (scroll.anchoring_off || scroll.maintain_position_off) return std::nullopt;
  // Only vertical views are anchored, and never one that scrolls a nested
  // list, whose window keeps the content in place itself.
  if (scroll.horizontal || !scroll.nested_lists.empty()) return std::nullopt;
  const float f = tree::reported_offset(scroll).second;
  // A NaN offset is not refused here.
  if (f <= 0) return std::nullopt;
  std::optional<std::uint32_t> candidate;
  float o = 0;
  const tree::ElementNode* node = &view;
  for (;;) {
    const float line = f - o;
    const tree::ElementNode* next = nullptr;
    std::uint32_t next_key = layout::kNoNode;
    for (std::uint32_t c : node->children) {
      const tree::ElementNode& child = tree.element(c);
      if (eligible(tree, child, line)) {
        next = &child;
        next_key = c;
        break;
      }
    }
    if (!next) break;
    const float y = vertical_box(tree, *next).first;
    o += y;
    if (y >= line) return ResizeAnchor{element, next_key, o};
    candidate = next_key;
    if (next->scroll_view()) return ResizeAnchor{element, next_key, o};
    node = next;
  }
  if (candidate) return ResizeAnchor{element, *candidate, o};
  return std::nullopt;
}

}  // namespace qel_core::frame

#include "qel_core/state/overlay_anchor.h"

#include <array>
#include <bit>
#include <cmath>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/state/core_state.h"

namespace qel_core::state {

namespace {

float word_number(std::uint32_t word) { return std::bit_cast<float>(word); }

// A live, mounted, laid-out element's box in the window, by id.
std::optional<std::array<float, 4>> element_rect(const tree::ElementTree& tree, records::NodeId id) {
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key || !tree.contains(*key)) return std::nullopt;
  const tree::ElementNode& n = tree.element(*key);
  if (n.id != id || !n.mounted || std::isnan(n.window_rect[0]) || std::isnan(n.window_rect[2])) return std::nullopt;
  return n.window_rect;
}

bool counts_for_union(const tree::ElementNode& c) {
  return c.node_kind != tree::NodeKind::Overlay && c.layout && !c.overlay_layer;
}

// A slot's target stands for what it shows: the union of its laid-out
// children's boxes, widened by the target's own border and padding on an
// axis it is not sized on and cut to its own box; its own box without such
// children.
std::optional<std::array<float, 4>> slot_rect(const tree::ElementTree& tree, records::NodeId id) {
  const std::optional<std::array<float, 4>> own = element_rect(tree, id);
  if (!own) return std::nullopt;
  const tree::ElementNode& n = tree.element(*tree.find(id));
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  bool any = false;
  for (const std::uint32_t child : n.children) {
    const tree::ElementNode& c = tree.element(child);
    if (!counts_for_union(c)) continue;
    const std::optional<std::array<float, 4>> r = element_rect(tree, c.id);
    if (!r) continue;
    any = true;
    left = std::fmin(left, (*r)[0]);
    top = std::fmin(top, (*r)[1]);
    right = std::fmax(right, (*r)[0] + (*r)[2]);
    bottom = std::fmax(bottom, (*r)[1] + (*r)[3]);
  }
  if (!any) return own;
  if (!n.layout) return std::nullopt;
  const layout::LayoutNode& laid = tree.layout_tree().node(*n.layout);
  const qel_layout::LayoutResult& box = laid.result();
  const auto& size = laid.style->layout.size;
  const auto automatic = [](const qel_layout::Length& l) { return l.kind == qel_layout::LengthKind::automatic; };
  if (automatic(size.width)) {
    left = std::fmax(left - box.border.left - box.padding.left, (*own)[0]);
    right = std::fmin(right + box.border.right + box.padding.right, (*own)[0] + (*own)[2]);
  }
  if (automatic(size.height)) {
    top = std::fmax(top - box.border.top - box.padding.top, (*own)[1]);
    bottom = std::fmin(bottom + box.border.bottom + box.padding.bottom, (*own)[1] + (*own)[3]);
  }
  return std::array<float, 4>{left, top, right - left, bottom - top};
}

// Between two elements: across a top or bottom side the first gives the
// horizontal extent and the second the vertical one; across a left or
// right side the other way round. Without the second, the first alone.
std::optional<std::array<float, 4>> between_rect(const tree::ElementTree& tree, const tree::OverlayRecord& r) {
  const std::optional<std::array<float, 4>> first = element_rect(tree, r.placement[0]);
  if (!first) return std::nullopt;
  const std::optional<std::array<float, 4>> second = element_rect(tree, r.placement[1]);
  if (!second) return first;
  const bool vertical = r.option6 == tree::kSideTop || r.option6 == tree::kSideBottom || r.option6 > tree::kSideRight;
  const std::array<float, 4>& across = vertical ? *first : *second;
  const std::array<float, 4>& along = vertical ? *second : *first;
  return std::array<float, 4>{across[0], along[1], across[2], along[3]};
}

}  // namespace

std::optional<tree::PlacedAnchor> anchor_rect(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& state = tree.overlays();
  const auto found = state.records.find(key);
  if (found == state.records.end()) return std::nullopt;
  const tree::OverlayRecord& r = found->second;
  if (r.external_anchor) {
    for (const tree::ExternalAnchorEntry& e : state.external_anchors) {
      if (e.id != *r.external_anchor) continue;
      const std::array<float, 4>& a = e.anchor.rect;
      return tree::PlacedAnchor{e.anchor.point ? std::array<float, 4>{a[0], a[1], 0, 0} : a, false};
    }
    return std::nullopt;
  }
  if (r.anchor_kind == 2) {
    float x = word_number(r.placement[0]);
    float y = word_number(r.placement[1]);
    // On terminal cells a point stands for the whole cell that holds it.
    if (core.settings.terminal && core.settings.terminal->cell_width > 0 && core.settings.terminal->cell_height > 0) {
      const float cw = core.settings.terminal->cell_width;
      const float ch = core.settings.terminal->cell_height;
      return tree::PlacedAnchor{{std::floor(x / cw) * cw, std::floor(y / ch) * ch, cw, ch}, false};
    }
    return tree::PlacedAnchor{{x, y, 0, 0}, false};
  }
  if (r.anchor_kind == 3) {
    return tree::PlacedAnchor{{word_number(r.placement[0]), word_number(r.placement[1]), word_number(r.placement[2]),
                               word_number(r.placement[3])},
                              false};
  }
  if (r.anchor_kind == 4) {
    const std::optional<std::array<float, 4>> rect = slot_rect(tree, r.placement[0]);
    if (!rect) return std::nullopt;
    return tree::PlacedAnchor{*rect, true, r.placement[0]};
  }
  if (r.anchor_kind == 5) {
    const std::optional<std::array<float, 4>> rect = between_rect(tree, r);
    if (!rect) return std::nullopt;
    return tree::PlacedAnchor{*rect, true, r.placement[0]};
  }
  std::optional<std::uint32_t> anchor = tree::anchor_key(state, tree, key);
  if (!anchor || !tree.contains(*anchor)) return std::nullopt;
  // Inline text has no box of its own: the overlay stands by the paragraph
  // that lays the text out.
  if (r.anchor_kind == 0 && tree.element(*anchor).inline_text && !tree.element(*anchor).layout) {
    std::uint32_t up = tree.element(*anchor).parent;
    while (up != layout::kNoNode && !tree.element(up).layout) up = tree.element(up).parent;
    if (up == layout::kNoNode) return std::nullopt;
    anchor = up;
  }
  const tree::ElementNode& a = tree.element(*anchor);
  if (!a.mounted || std::isnan(a.window_rect[2])) return std::nullopt;
  return tree::PlacedAnchor{a.window_rect, true, a.id};
}

}  // namespace qel_core::state

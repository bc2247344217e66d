/*
 * Finds the topmost element that takes a press at a point. hit_topmost asks hit_node whether the
 * point can reach the element and where it falls in the element's content, then has
 * search_children try the children from front to back. That calls hit_topmost again for each
 * child, and the element itself is taken only when no child answered. Points are relative to the
 * element's own box, so each step down subtracts the child's frame origin.
 */
#include "qel_core/core/measure.h"

#include <algorithm>
#include <cmath>

#include "qel_core/event_kind/event_kind.h"
#include "qel_core/geometry/clip_shape.h"

namespace qel_core::core::measure {

namespace {

constexpr std::uint8_t kModeNone = 1;
constexpr std::uint8_t kModeBoxNone = 2;
constexpr std::uint8_t kModeBoxOnly = 3;

// Scroll views, lists and stacks always clip hits to their box.
bool clips_by_kind(NodeKind kind) {
  return kind == NodeKind::Scroll || kind == NodeKind::List || kind == NodeKind::Stack;
}

// The clip settings of the node's resolved style: whether it clips its
// subtree, and the rounded shape a hit must also lie in (its clip path,
// else its corner radii when it clips).
struct ClipSettings {
  bool clips = false;
  std::optional<style::ClipPathValue> shape;
};

// A corner explicitly set to 0 stays square even when the common radius is not 0; negative radii
// become 0.
float corner(const style::OptionalFloat& own, float all) { return std::max(own.present ? own.value : all, 0.0f); }

ClipSettings clip_settings(const ElementNode& node, float width, float height) {
  ClipSettings out;
  const style::ComputedStyle* s = node_extra_or_default(node).computed_style.get();
  if (!s) return out;
  out.clips = s->overflow != 0;
  if (s->paint && s->paint->clip_path) {
    const style::ClipShape& c = *s->paint->clip_path;
    style::ClipPathValue v;
    v.present = 1;
    // Sides top, right, bottom, left: fractions of the height, width,
    // height, width, plus pixels.
    for (int i = 0; i < 4; ++i) {
      const float size = i % 2 == 0 ? height : width;
      // In a box 200 wide and 100 high, an inset of 5 with a fraction of 0.1 gives 15 at the top
      // and 25 at the right.
      v.offsets[i] = style::ClipOffset{0, c.insets[i] + c.fractions[i] * size};
      v.radii[i] = c.radii[i];
    }
    out.shape = v;
  } else if (out.clips) {
    const float radii[4] = {corner(s->border_top_left_radius, s->border_radius),
                            corner(s->border_top_right_radius, s->border_radius),
                            corner(s->border_bottom_right_radius, s->border_radius),
                            corner(s->border_bottom_left_radius, s->border_radius)};
    if (radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0) {
      style::ClipPathValue v;
      v.present = 1;
      std::copy(radii, radii + 4, v.radii);
      out.shape = v;
    }
  }
  return out;
}

// Children that are searched: not inline text runs, not placed as
// overlays, not overlay elements.
bool searchable_child(const ElementTree& tree, std::uint32_t key) {
  const ElementNode& c = tree.element(key);
  if (c.inline_text || c.node_kind == NodeKind::Overlay) return false;
  const auto& overlays = tree.overlays().records;
  return overlays.empty() || !overlays.contains(key);
}

// The flag only breaks ties between equal numbers. Fully equal elements go before each other in
// neither direction, so a stable sort keeps them in child order.
bool stacks_before(const ElementTree& tree, std::uint32_t a, std::uint32_t b) {
  const auto [za, la] = node_stacking(tree.element(a));
  const auto [zb, lb] = node_stacking(tree.element(b));
  return za < zb || (za == zb && !la && lb);
}

std::optional<HitResult> search_children(const ElementTree& tree, const ElementNode& node, float x, float y) {
  auto visit = [&](std::uint32_t child) -> std::optional<HitResult> {
    const ElementNode& c = tree.element(child);
    return hit_topmost(tree, child, x - c.frame[0], y - c.frame[1], false);
  };
  if (!node_extra_or_default(node).stacked_children.empty()) {
    // Only here does a search allocate: the candidates in stacking order.
    std::vector<std::uint32_t> candidates;
    candidates.reserve(node.children.size());
    for (std::uint32_t child : node.children) {
      if (searchable_child(tree, child)) candidates.push_back(child);
    }
    sort_by_stacking(tree, candidates);
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      if (auto found = visit(*it)) return found;
    }
    return std::nullopt;
  }
  // With no stacked children the child order is the stacking order, so the last child is tried
  // first.
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
    if (!searchable_child(tree, *it)) continue;
    if (auto found = visit(*it)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NodeHit> hit_node(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root) {
  const ElementNode& node = tree.element(key);
  if (!node.layout) return std::nullopt;
  const auto& f = node.frame;
  // A NaN size would only make `inside` false, and an element that does not clip would still have
  // its children searched.
  if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2]) || std::isnan(f[3])) return std::nullopt;
  if (node.hit_excluded) return std::nullopt;
  // The root's own hit mode is ignored, but hit_excluded above still applies to it.
  const std::uint8_t mode = is_root ? 0 : node.hit_mode;
  if (mode == kModeNone) return std::nullopt;
  // The far edges are exclusive: in a box 100 wide, 0 is inside and 100 is not, so boxes side by
  // side do not both claim the shared edge.
  const bool inside = x >= 0 && y >= 0 && x < f[2] && y < f[3];
  const ClipSettings clip = clip_settings(node, f[2], f[3]);
  if (clip.clips || clips_by_kind(node.node_kind)) {
    if (!inside) return std::nullopt;
  } else if (!inside && mode == kModeBoxOnly) {
    // An element that does not clip normally goes on, since children may stick out of its box. In
    // this mode children are not searched, so nothing is left to find.
    return std::nullopt;
  }
  if (clip.shape && !geometry::rect_contains_point(*clip.shape, f[2], f[3], x, y)) return std::nullopt;
  NodeHit hit{x, y, inside && mode != kModeBoxNone, mode != kModeBoxOnly};
  if (node.scroll_view) {
    const auto [sx, sy] = scroll_extent(node, *node.scroll_view);
    const float zoom = node.scroll_view->zoom_scale;
    // With x at 30, a scroll of 70 and a zoom of 2, children are searched at 50.
    hit.x = (x + sx) / zoom;
    hit.y = (y + sy) / zoom;
  }
  return hit;
}

void sort_by_stacking(const ElementTree& tree, std::vector<std::uint32_t>& keys) {
  // Looks up every key first, as a list of one would otherwise never reach element().
  for (std::uint32_t k : keys) (void)tree.element(k);
  auto less = [&](std::uint32_t a, std::uint32_t b) { return stacks_before(tree, a, b); };
  if (keys.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const std::uint32_t k = keys[i];
      std::size_t j = i;
      // Stopping at equal elements keeps this sort stable, so short and long lists follow the same
      // order rule.
      for (; j > 0 && less(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
    return;
  }
  std::stable_sort(keys.begin(), keys.end(), less);
}

std::optional<HitResult> hit_topmost(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root) {
  const std::optional<NodeHit> hit = hit_node(tree, key, x, y, is_root);
  if (!hit) return std::nullopt;
  const ElementNode& node = tree.element(key);
  if (hit->search_children) {
    if (auto found = search_children(tree, node, hit->x, hit->y)) return found;
  }
  // An element that is disabled or has no Press listener does not block what lies behind it: the
  // caller goes on to the next sibling and then the parent. The result carries the point in the
  // box, not the scrolled one.
  if (hit->self_hit && !is_disabled(node) && node.listeners.has(event_kind::to_byte(event_kind::EventKind::Press))) {
    return HitResult{node.id, x, y};
  }
  return std::nullopt;
}

}  // namespace qel_core::core::measure

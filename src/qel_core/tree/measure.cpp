#include "qel_core/tree/measure.h"

#include <algorithm>
#include <cmath>

#include "qel_core/tree/classes/class_mode.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/geometry/clip_shape.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

namespace {

using classes::kModeBoxNone;
using classes::kModeBoxOnly;
using classes::kModeNone;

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

ClipSettings clip_settings(const ElementNode& node, float width, float height) {
  ClipSettings out;
  const style::ComputedStyle* s = node.computed_style.get();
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
      v.offsets[i] = style::ClipOffset{0, c.insets[i] + c.fractions[i] * size};
      v.radii[i] = c.radii[i];
    }
    out.shape = v;
  } else if (out.clips) {
    const std::array<float, 4> radii = corner_radii(*s);
    if (radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0) {
      style::ClipPathValue v;
      v.present = 1;
      std::copy(radii.begin(), radii.end(), v.radii);
      out.shape = v;
    }
  }
  return out;
}

// Children that are searched: not inline text runs, not placed as
// overlays, not overlay elements.
bool searchable_child(const ElementTree& tree, std::uint32_t key) {
  const ElementNode& c = tree.element(key);
  if (c.inline_text || c.node_kind == NodeKind::Overlay || c.overlay_layer) return false;
  const auto& overlays = tree.overlays().records;
  return overlays.empty() || !overlays.contains(key);
}

// A child with its stacking as one integer: z-order, then a separate layer
// after a plain one. Sorting the decorated list compares integers only.
struct Stacked {
  std::int64_t order = 0;
  std::uint32_t key = 0;
};

std::int64_t stacking_order(const ElementNode& n) {
  const auto [z, layer] = node_stacking(n);
  return (static_cast<std::int64_t>(z) << 1) | (layer ? 1 : 0);
}

// Stable, ascending by order: insertion for short runs, else a merge sort.
void sort_stacked(std::vector<Stacked>& list, std::size_t begin, std::size_t end) {
  auto less = [](const Stacked& a, const Stacked& b) { return a.order < b.order; };
  if (end - begin <= kInsertionSortLimit) {
    for (std::size_t i = begin + 1; i < end; ++i) {
      const Stacked v = list[i];
      std::size_t j = i;
      for (; j > begin && less(v, list[j - 1]); --j) list[j] = list[j - 1];
      list[j] = v;
    }
    return;
  }
  std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(begin), list.begin() + static_cast<std::ptrdiff_t>(end),
                   less);
}

// The candidates of the stacked searches in progress on this thread, one
// range per level of the recursion: storage is kept between queries.
thread_local std::vector<Stacked> stacked_scratch;

// Whether a child can hold the point (relative to its box): inside its
// box, or outside it with children that may reach out of a box that does
// not clip them. Others are passed over without a look at their style.
bool can_hold(const ElementNode& child, float x, float y) {
  const auto& f = child.frame;
  if (x >= 0 && y >= 0 && x < f[2] && y < f[3]) return true;
  return !child.children.empty() && !clips_by_kind(child.node_kind);
}

// Tries the searchable children of `node` from the top-most down (by
// stacking when they carry explicit stacking, else from the last): `visit`
// (key, x, y in the child's box) answers whether the search ends there.
template <class Visit>
bool search_children(const ElementTree& tree, const ElementNode& node, float x, float y, Visit&& visit) {
  auto try_child = [&](std::uint32_t child) {
    const ElementNode& c = tree.element(child);
    const float cx = x - c.frame[0];
    const float cy = y - c.frame[1];
    return can_hold(c, cx, cy) && visit(child, cx, cy);
  };
  if (!node_extra_or_default(node).stacked_children.empty()) {
    std::vector<Stacked>& scratch = stacked_scratch;
    const std::size_t base = scratch.size();
    for (std::uint32_t child : node.children) {
      if (searchable_child(tree, child)) scratch.push_back({stacking_order(tree.element(child)), child});
    }
    const std::size_t end = scratch.size();
    sort_stacked(scratch, base, end);
    bool found = false;
    // By index: deeper searches push behind this range.
    for (std::size_t i = end; i-- > base;) {
      if ((found = try_child(scratch[i].key))) break;
    }
    scratch.resize(base);
    return found;
  }
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
    if (searchable_child(tree, *it) && try_child(*it)) return true;
  }
  return false;
}

}  // namespace

std::optional<NodeHit> hit_node(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root) {
  const ElementNode& node = tree.element(key);
  if (!node.layout) return std::nullopt;
  const auto& f = node.frame;
  if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2]) || std::isnan(f[3])) return std::nullopt;
  if (node.hit_excluded) return std::nullopt;
  const std::uint8_t mode = is_root ? 0 : node.hit_mode;
  if (mode == kModeNone) return std::nullopt;
  const bool inside = x >= 0 && y >= 0 && x < f[2] && y < f[3];
  const ClipSettings clip = clip_settings(node, f[2], f[3]);
  if (clip.clips || clips_by_kind(node.node_kind)) {
    if (!inside) return std::nullopt;
  } else if (!inside && mode == kModeBoxOnly) {
    return std::nullopt;
  }
  if (clip.shape && !geometry::rect_contains_point(*clip.shape, f[2], f[3], x, y)) return std::nullopt;
  NodeHit hit{x, y, inside && mode != kModeBoxNone, mode != kModeBoxOnly};
  if (node.scroll_view()) {
    const auto [sx, sy] = reported_offset(*node.scroll_view());
    const float zoom = node.scroll_view()->zoom_scale;
    hit.x = (x + sx) / zoom;
    hit.y = (y + sy) / zoom;
  }
  return hit;
}

void sort_by_stacking(const ElementTree& tree, std::vector<std::uint32_t>& keys) {
  std::vector<Stacked> decorated;
  decorated.reserve(keys.size());
  for (std::uint32_t k : keys) decorated.push_back({stacking_order(tree.element(k)), k});
  sort_stacked(decorated, 0, decorated.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = decorated[i].key;
}

std::optional<HitResult> hit_topmost(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root) {
  const ElementNode& node = tree.element(key);
  // A leaf that does not hold the point can be neither the result nor an
  // ancestor of it: its style need not be read.
  if (node.children.empty() && !(x >= 0 && y >= 0 && x < node.frame[2] && y < node.frame[3])) return std::nullopt;
  const std::optional<NodeHit> hit = hit_node(tree, key, x, y, is_root);
  if (!hit) return std::nullopt;
  if (hit->search_children) {
    std::optional<HitResult> found;
    if (search_children(tree, node, hit->x, hit->y, [&](std::uint32_t child, float cx, float cy) {
          return (found = hit_topmost(tree, child, cx, cy, false)).has_value();
        })) {
      return found;
    }
  }
  if (hit->self_hit && !is_disabled(node) && node.listeners().has(records::to_byte(records::EventKind::Press))) {
    return HitResult{node.id, x, y};
  }
  return std::nullopt;
}

}  // namespace qel_core::tree

namespace qel_core::tree {

bool hit_test(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root, std::vector<PointerHit>& hits) {
  const ElementNode& node = tree.element(key);
  if (node.children.empty() && !(x >= 0 && y >= 0 && x < node.frame[2] && y < node.frame[3])) return false;
  const std::optional<NodeHit> hit = hit_node(tree, key, x, y, is_root);
  if (!hit) return false;
  const bool child_hit =
      hit->search_children && search_children(tree, node, hit->x, hit->y, [&](std::uint32_t child, float cx, float cy) {
        return hit_test(tree, child, cx, cy, false, hits);
      });
  if (!child_hit && !hit->self_hit) return false;
  hits.push_back({key, x, y});
  return true;
}

bool reaches_root(const ElementTree& tree, std::uint32_t root_key, std::uint32_t key) {
  for (std::uint32_t at = key; at != layout::kNoNode; at = tree.element(at).parent) {
    if (at == root_key) return true;
  }
  return false;
}

namespace {

// A point of a scroll view's content where the view shows it: zoomed, then
// moved by the view's offset. Other parents leave it.
void scrolled_by(const ElementNode& parent, float& x, float& y) {
  if (!parent.scroll_view()) return;
  const auto [sx, sy] = reported_offset(*parent.scroll_view());
  const float zoom = parent.scroll_view()->zoom_scale;
  x = x * zoom - sx;
  y = y * zoom - sy;
}

}  // namespace

std::optional<std::array<float, 2>> absolute_origin(const ElementTree& tree, std::uint32_t root_key,
                                                    std::uint32_t key) {
  const ElementNode& target = tree.element(key);
  if (!target.mounted || !target.layout) return std::nullopt;
  float x = 0;
  float y = 0;
  for (std::uint32_t at = key;;) {
    const ElementNode& n = tree.element(at);
    const auto& f = n.frame;
    if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2]) || std::isnan(f[3])) return std::nullopt;
    x += f[0];
    y += f[1];
    if (at == root_key) return std::array<float, 2>{x, y};
    const std::uint32_t up = frame_parent(tree, at);
    if (up == layout::kNoNode) return std::nullopt;
    // A placed layer stands in its window's view, outside the scroll views
    // between it and its parent.
    if (up == n.parent) scrolled_by(tree.element(up), x, y);
    at = up;
  }
}

std::optional<NodeRect> node_rect_in_root(const ElementTree& tree, std::uint32_t key, bool clip) {
  auto has_frame = [](const ElementNode& n) {
    const auto& f = n.frame;
    return !std::isnan(f[0]) && !std::isnan(f[1]) && !std::isnan(f[2]) && !std::isnan(f[3]);
  };
  auto hidden = [](const ElementNode& n) { return n.list_hidden || n.list_parked; };
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const ElementNode& target = tree.element(key);
  if (!target.mounted || hidden(target) || !has_frame(target)) return std::nullopt;
  NodeRect r{target.frame[0], target.frame[1], target.frame[2], target.frame[3]};
  for (std::uint32_t below = key, at = frame_parent(tree, key); at != layout::kNoNode && at != tree.root();) {
    if (!tree.contains(at)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& a = tree.element(at);
    if (hidden(a) || !has_frame(a)) return std::nullopt;
    // A placed layer's frame is against its window's box, not scrolled.
    if (a.scroll_view() && tree.element(below).parent == at) {
      const auto [dx, dy] = reported_offset(*a.scroll_view());
      const float z = a.scroll_view()->zoom_scale;
      r = {r.x * z - dx, r.y * z - dy, r.width * z, r.height * z};
      if (clip && (r.x + r.width <= 0 || r.y + r.height <= 0 || r.x >= a.frame[2] || r.y >= a.frame[3])) {
        return std::nullopt;
      }
    }
    r.x += a.frame[0];
    r.y += a.frame[1];
    below = at;
    at = frame_parent(tree, at);
  }
  return r;
}

std::optional<WindowRect> node_window_rect(const ElementTree& tree, std::uint32_t key) {
  const auto laid_out = [](const ElementNode& n) {
    const auto& f = n.frame;
    return n.layout && !std::isnan(f[0]) && !std::isnan(f[1]) && !std::isnan(f[2]) && !std::isnan(f[3]);
  };
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const ElementNode& target = tree.element(key);
  if ((!target.mounted && !target.culled) || !laid_out(target)) return std::nullopt;
  for (std::uint32_t at = key; at != tree.root();) {
    if (!tree.contains(at)) qel_util::invariant_stop(layout::kInvalidKey);
    at = tree.element(at).parent;
    if (at == layout::kNoNode) return std::nullopt;
  }
  WindowRect out{{target.frame[0], target.frame[1], target.frame[2], target.frame[3]}};
  float x = 0;
  float y = 0;
  for (std::uint32_t at = key;;) {
    const ElementNode& n = tree.element(at);
    const NodeKind kind = n.node_kind;
    if (kind == NodeKind::Modal || kind == NodeKind::HeaderItem || kind == NodeKind::InputAccessory) break;
    if (laid_out(n)) {
      x += n.frame[0];
      y += n.frame[1];
    }
    // A placed layer (an overlay's subtree, laid out on its own, or a
    // hosted element) has its frame against its window's box: the walk
    // goes on from there, past no scroll view of its ancestors.
    const std::uint32_t up = frame_parent(tree, at);
    if (up == layout::kNoNode) break;
    if (up == n.parent) scrolled_by(tree.element(up), x, y);
    at = up;
  }
  out.origin_x = x;
  out.origin_y = y;
  return out;
}

records::NodeId registered_modal_ancestor(const ElementTree& tree, std::uint32_t key) {
  const std::unordered_set<records::NodeId>& registry = tree.modal_registry();
  if (registry.empty()) return kNoModalAncestor;
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  for (std::uint32_t at = tree.element(key).parent; at != layout::kNoNode;) {
    if (!tree.contains(at)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& a = tree.element(at);
    if (a.node_kind == NodeKind::Modal && registry.contains(a.id)) return a.id;
    at = a.parent;
  }
  return kNoModalAncestor;
}

bool overflow_extent(ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const ElementNode& n = tree.element(key);
  if (!n.mounted || n.culled || key == tree.root()) return false;
  // Without children nothing reaches past the box (its own box is within
  // the slack), so an element that has no extent keeps none.
  if (n.children.empty() && !(n.extra && n.extra->overflow)) return false;
  std::optional<records::RectF> extent;
  const auto [x, y, width, height] = n.frame;
  const style::ComputedStyle* style = n.computed_style.get();
  const bool clips = (style && style->overflow != 0) || clips_by_kind(n.node_kind);
  if (!clips && !std::isnan(x) && !std::isnan(y) && !std::isnan(width)) {
    float min_x = 0, min_y = 0, max_x = width, max_y = height;
    // Merging skips NaN: fmin and fmax take the other operand.
    const auto merge = [&](float left, float top, float right, float bottom) {
      min_x = std::fmin(min_x, left);
      min_y = std::fmin(min_y, top);
      max_x = std::fmax(max_x, right);
      max_y = std::fmax(max_y, bottom);
    };
    for (std::uint32_t c : n.children) {
      if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
      const ElementNode& child = tree.element(c);
      if (child.parent != key || !child.mounted || !child.layout || child.inline_text ||
          own_layer_kind(child.node_kind) || child.overlay_layer || child.top_layer) {
        continue;
      }
      const auto [cx, cy, cw, ch] = child.frame;
      if (std::isnan(cx) || std::isnan(cy) || std::isnan(cw) || std::isnan(ch)) continue;
      if (cw > 0 || ch > 0) merge(cx, cy, cx + cw, cy + ch);
      if (const NodeExtra* extra = child.extra.get(); extra && extra->overflow) {
        const records::RectF& r = *extra->overflow;
        merge(cx + r.x, cy + r.y, cx + r.x + r.width, cy + r.y + r.height);
      }
    }
    if (min_x < -kOverflowSlack || min_y < -kOverflowSlack || max_x > width + kOverflowSlack ||
        max_y > height + kOverflowSlack) {
      extent = records::RectF{min_x, min_y, max_x - min_x, max_y - min_y};
    }
  }
  const std::optional<records::RectF>& stored = node_extra_or_default(n).overflow;
  if (stored == extent) return false;
  const records::NodeId id = n.id;
  node_extra_mut(tree.element_mut(key)).overflow = extent;
  tree.view_updates().emplace_back(records::HitRect{id, extent});
  return true;
}

}  // namespace qel_core::tree

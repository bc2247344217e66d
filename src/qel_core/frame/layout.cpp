#include "qel_core/frame/layout.h"

#include <cmath>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/frame/root_layout.h"
#include "qel_core/frame/flush.h"
#include "qel_core/frame/lists/anchoring.h"
#include "qel_core/frame/paint/canvas_paint.h"
#include "qel_core/frame/relations.h"
#include "qel_core/frame/text_block.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

using core::ElementNode;
using core::kNoNode;
namespace vu = view_update;

namespace {

constexpr std::uint8_t kNoMode = 255;

// The element's own pointer-events mode: 0 auto, 1 none, 2 box-none, 3
// box-only, 255 when its style does not set one.
std::uint8_t own_pointer_mode(const ElementNode& n) {
  const core::NodeExtra& extra = core::node_extra_or_default(n);
  if (!extra.computed_style) return kNoMode;
  for (const style::StyleValue& entry : extra.inline_style) {
    const auto* d = std::get_if<style::DeclarationEntry>(&entry);
    if (d && d->property == style::PropertyId::PointerEvents) return extra.computed_style->pointer_events;
  }
  return kNoMode;
}

// Whether something below a `none` element takes pointer events again.
bool has_reenabled_descendant(const core::ElementTree& tree, std::uint32_t key) {
  for (std::uint32_t c : tree.element(key).children) {
    if (!tree.contains(c) || tree.element(c).parent != key) continue;
    const std::uint8_t mode = own_pointer_mode(tree.element(c));
    if (mode == 0 || mode == 2 || mode == 3) return true;
    if (has_reenabled_descendant(tree, c)) return true;
  }
  return false;
}

// Resolves the hit-test mode of every element of the regions whose
// pointer-events setting may have changed; a changed mode repaints.
void resolve_pointer_modes(core::CoreState& core) {
  std::vector<std::uint32_t>& queued = core.dispatcher.flags().pointer_events_dirty;
  if (queued.empty()) return;
  core::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> roots = std::move(queued);
  queued.clear();
  std::erase_if(roots, [&](std::uint32_t k) { return !tree.contains(k); });
  // Each key is replaced by its region root: the outermost `none` ancestor
  // before an ancestor with another mode.
  for (std::uint32_t& k : roots) {
    std::optional<std::uint32_t> candidate;
    for (std::uint32_t a = k; a != kNoNode; a = tree.element(a).parent) {
      const std::uint8_t mode = own_pointer_mode(tree.element(a));
      if (mode == 1) {
        candidate = a;
      } else if (mode != kNoMode && candidate) {
        break;
      }
    }
    if (candidate) k = *candidate;
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  struct Item {
    std::uint32_t key;
    std::uint8_t inherited;
    bool covered;
  };
  std::vector<Item> stack;
  for (std::uint32_t root : roots) {
    std::uint8_t inherited = kNoMode;
    for (std::uint32_t a = tree.element(root).parent; a != kNoNode; a = tree.element(a).parent) {
      inherited = own_pointer_mode(tree.element(a));
      if (inherited != kNoMode) break;
    }
    stack.push_back({root, inherited, false});
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      ElementNode& n = tree.element_mut(item.key);
      const std::uint8_t own = own_pointer_mode(n);
      const std::uint8_t effective = own != kNoMode ? own : item.inherited;
      std::uint8_t resolved = 0;
      bool covers = false;
      if (effective == 1) {
        if (has_reenabled_descendant(tree, item.key)) {
          resolved = 2;
        } else {
          resolved = item.covered ? 0 : 1;
          covers = true;
        }
      } else if (effective == 2 || effective == 3) {
        resolved = own != kNoMode ? own : 0;
      }
      const std::uint8_t pass_down = (effective == 2 || effective == 3) ? 0 : effective;
      const bool child_covered = item.covered || covers || resolved == 1 || resolved == 3;
      if (resolved != n.hit_mode) {
        n.hit_mode = resolved;
        tree.invalidate_node(item.key, core::dirty::kPaint);
      }
      for (std::uint32_t c : tree.element(item.key).children) {
        if (tree.contains(c) && tree.element(c).parent == item.key) stack.push_back({c, pass_down, child_covered});
      }
    }
  }
}

std::array<float, 4> snapped_rect(float x, float y, float w, float h, float scale) {
  const float left = snap_to_device(x, scale);
  const float top = snap_to_device(y, scale);
  return {left, top, snap_to_device(x + w, scale) - left, snap_to_device(y + h, scale) - top};
}

bool same_rect(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Brings the frames of the changed layouts below `top` up to date: only
// subtrees whose layout changed (or whose parent moved, which can change
// the snapping) are walked, with `force` for every child of `top`.
void walk_geometry(core::CoreState& core, std::uint32_t top, float top_x, float top_y, bool force) {
  core::ElementTree& tree = core.tree();
  core::LayoutTree& layout = tree.layout_tree();
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  struct Item {
    std::uint32_t key;
    float parent_x, parent_y;  // the parent's window position, unsnapped
    bool parent_moved;
  };
  std::vector<Item> stack;
  auto push_children = [&](std::uint32_t key, float x, float y, bool moved) {
    const ElementNode& n = tree.element(key);
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
      const ElementNode* c = tree.contains(*it) ? &tree.element(*it) : nullptr;
      if (!c || c->parent != key || c->inline_text || !c->layout) continue;
      // Subtrees laid out on their own place themselves.
      if (layout.node(*c->layout).parent != *n.layout) continue;
      stack.push_back({*it, x, y, moved});
    }
  };
  push_children(top, top_x, top_y, force);
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    ElementNode& n = tree.element_mut(item.key);
    core::LayoutNode& ln = layout.node_mut(*n.layout);
    if (!ln.changed && !item.parent_moved) continue;
    ln.changed = false;
    const qel_layout::LayoutResult& r = ln.layout;
    const float x = item.parent_x + r.x;
    const float y = item.parent_y + r.y;
    const ElementNode& parent = tree.element(n.parent);
    // Each edge is snapped from the unsnapped window position, so that
    // rounding never adds up down the tree.
    const std::array<float, 4> window = snapped_rect(x, y, r.size.width, r.size.height, scale);
    const bool moved = !same_rect(window, n.window_rect);
    n.window_rect = window;
    // A list's rows are placed by the list pass, along its scroll position.
    if (parent.node_kind != core::NodeKind::List) {
      set_node_frame(core, item.key,
                     {window[0] - parent.window_rect[0], window[1] - parent.window_rect[1], window[2], window[3]});
    }
    push_children(item.key, x, y, moved);
  }
}

void refresh_geometry(core::CoreState& core) {
  core::ElementTree& tree = core.tree();
  ElementNode& root = tree.element_mut(core.root_key);
  if (!root.layout) qel_util::invariant_stop(kRootLayout);
  core::LayoutNode& root_node = tree.layout_tree().node_mut(*root.layout);
  if (!root_node.changed) return;
  root_node.changed = false;
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  const qel_layout::LayoutResult& rl = root_node.layout;
  const std::array<float, 4> window = snapped_rect(rl.x, rl.y, rl.size.width, rl.size.height, scale);
  const bool moved = !same_rect(window, root.window_rect);
  root.window_rect = window;
  // The root's frame is its box in the window: hit tests start there.
  set_node_frame(core, core.root_key, window);
  walk_geometry(core, core.root_key, rl.x, rl.y, moved);
}

}  // namespace

void refresh_children_geometry(core::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  walk_geometry(core, key, n.window_rect[0], n.window_rect[1], true);
}

float snap_to_device(float value, float scale) {
  const float on_grid = std::round(value * scale * 64.0f) / 64.0f;
  return std::round(on_grid) / scale;
}

void set_node_frame(core::CoreState& core, std::uint32_t key, const std::array<float, 4>& frame) {
  ElementNode& n = core.tree().element_mut(key);
  if (same_rect(frame, n.frame)) return;
  // A text whose box changed size lays its lines out again in this frame's
  // text measuring (which reuses them when the width allows).
  if (n.node_kind == core::NodeKind::Text && n.mounted && (frame[2] != n.frame[2] || frame[3] != n.frame[3]) &&
      !n.text_layout_queued) {
    n.text_layout_queued = true;
    core.text_layout_queue.push_back(key);
  }
  const bool resized = frame[2] != n.frame[2] || frame[3] != n.frame[3];
  n.frame = frame;
  ++core.geometry_generation;
  if (!core.dispatcher.follow().list.empty()) core.follow_dirty = true;
  shared::CommitMarks& marks = core.tree().commit_marks();
  marks.traversal_order_dirty = true;
  if (!marks.layout_animations.empty()) marks.moved_elements.push_back(key);
  if (!n.mounted || key == core.root_key) return;
  if (resized && n.node_kind == core::NodeKind::Canvas) paint::canvas_resized(core, key);
  core.view_updates().emplace_back(vu::SetFrame{{frame[0], frame[1], frame[2], frame[3]}, n.id});
}

void layout_stage(core::CoreState& core) {
  resolve_pointer_modes(core);
  if (!core.dispatcher.relations().empty()) refresh_relations(core);
  flush_dirty_nodes(core);
  core::LayoutTree& layout = core.tree().layout_tree();
  commands::FrameFlags& flags = core.dispatcher.flags();
  const bool relayout = core.layout_needed || flags.relayout_needed || !layout.relayout_roots().empty();
  // Anchors before anything moves, when a layout here or of the root may
  // change sizes above what a scroll view shows (a tree change, a new
  // estimate, a scroll that asked for them): without a layout nothing
  // moves and the reported offsets stay as they are.
  const ElementNode& root = core.tree().element(core.root_key);
  if (relayout || (root.layout && core::lacks_final_layout(layout, *root.layout))) {
    core.anchors_requested = false;
    lists::capture_scroll_anchors(core);
  }
  if (!relayout) return;
  core.layout_needed = false;
  flags.relayout_needed = false;
  ++core.geometry_generation;
  TextMeasure measure(core.text_system.get());
  // Boundaries whose change stays inside them are laid out alone; a change
  // that travels up clears the caches to the root, whose pass follows.
  (void)layout.relayout_queued_roots(&measure);
}

void layout_scroll_bars(core::CoreState& core) {
  if (core.scroll_bar_hosts.empty()) return;
  core::ElementTree& tree = core.tree();
  core::LayoutTree& layout = tree.layout_tree();
  // Views gone (or reused by another element) leave the list.
  std::erase_if(core.scroll_bar_hosts, [&](std::uint32_t host) {
    return !tree.contains(host) || !tree.element(host).scroll_view || !tree.element(host).scroll_view->bar;
  });
  for (std::uint32_t host : core.scroll_bar_hosts) {
    const ElementNode& view = tree.element(host);
    const std::optional<std::uint32_t> bar_key = tree.find(view.scroll_view->bar->id);
    if (!bar_key || !tree.element(*bar_key).layout) continue;
    const float width = view.window_rect[2];
    const float height = view.window_rect[3];
    if (std::isnan(width) || std::isnan(height) || !view.mounted) continue;
    std::array<float, 4> insets = view.scroll_view->bar_insets;  // top, right, bottom, left
    for (float& inset : insets) inset = std::max(inset, 0.0f);
    const float bar_width = std::max(0.0f, width - insets[3] - insets[1]);
    const float bar_height = std::max(0.0f, height - insets[0] - insets[2]);
    const core::NodeKey node = *tree.element(*bar_key).layout;
    const core::LayoutStyleRecord& current = *layout.node(node).style;
    const qel_layout::AxisPair<qel_layout::Length> size{qel_layout::Length::px(bar_width),
                                                        qel_layout::Length::px(bar_height)};
    const qel_layout::Position in_flow = qel_layout::LayoutStyle{}.position;
    bool changed = false;
    if (!(current.layout.size == size) || current.layout.position != in_flow) {
      core::LayoutStyleRecord sized = current;
      sized.layout.size = size;
      sized.layout.position = in_flow;
      layout.set_style(node, sized);
      changed = true;
    }
    const qel_layout::LayoutResult& stored = layout.node(node).layout;
    if (!changed && stored.x == insets[3] && stored.y == insets[0] && !core::lacks_final_layout(layout, node)) continue;
    TextMeasure measure(core.text_system.get());
    layout.layout_root(&measure, node, qel_layout::AvailableSpace::definite(bar_width),
                       qel_layout::AvailableSpace::definite(bar_height));
    core::LayoutNode& laid_out = layout.node_mut(node);
    laid_out.layout.x = insets[3];
    laid_out.layout.y = insets[0];
    // The bar's frame in its view, then its subtree from its window box.
    const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
    const std::array<float, 4> window =
        snapped_rect(view.window_rect[0] + insets[3], view.window_rect[1] + insets[0], bar_width, bar_height, scale);
    tree.element_mut(*bar_key).window_rect = window;
    set_node_frame(core, *bar_key, {window[0] - view.window_rect[0], window[1] - view.window_rect[1], window[2], window[3]});
    laid_out.changed = false;
    refresh_children_geometry(core, *bar_key);
  }
}

void root_layout(core::CoreState& core) {
  core::ElementTree& tree = core.tree();
  const ElementNode& root = tree.element(core.root_key);
  if (!root.layout) qel_util::invariant_stop(kRootLayout);
  core::LayoutTree& layout = tree.layout_tree();
  // The root is the window's content: whatever its style says, its size is
  // the window's (a changed size or style clears its cache).
  const qel_layout::AxisPair<qel_layout::Length> window{qel_layout::Length::px(core.window_size[0]),
                                                        qel_layout::Length::px(core.window_size[1])};
  const core::LayoutStyleRecord& current = *layout.node(*root.layout).style;
  if (!(current.layout.size == window)) {
    core::LayoutStyleRecord sized = current;
    sized.layout.size = window;
    layout.set_style(*root.layout, sized);
  }
  core.root_bottom = core.window_size[1];
  if (core::lacks_final_layout(layout, *root.layout)) {
    TextMeasure measure(core.text_system.get());
    layout.layout_root(&measure, *root.layout, qel_layout::AvailableSpace::definite(core.window_size[0]),
                       qel_layout::AvailableSpace::definite(core.window_size[1]));
  }
  refresh_geometry(core);
}

}  // namespace qel_core::frame

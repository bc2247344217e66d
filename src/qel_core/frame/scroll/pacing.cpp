#include "qel_core/frame/scroll/pacing.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "qel_core/frame/flush.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_util/panic.h"

namespace qel_core::frame::scroll {

using tree::ElementNode;
using tree::NodeKind;

namespace {

constexpr float kFar = std::numeric_limits<float>::max();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A transformed element may show anywhere: it counts as visible, and an
// ancestor's transform ends the search for a distance.
bool transformed(const ElementNode& n) {
  const auto& style = n.computed_style;
  return style && style->transform_step_count() > 0;
}

bool within_budget(const state::CoreState& core) {
  return core.work_count < core.work_limit &&
         records::saturating_sub(records::monotonic_now(), *core.work_start) < core.work_budget;
}

// Whether the waiting entry can be mounted now: the same live element, not
// mounted, still waiting, with a layout node, under a mounted parent, and
// connected to the root.
bool can_attach(const state::CoreState& core, std::uint32_t key, records::NodeId id) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) return false;
  const ElementNode& n = tree.element(key);
  if (n.id != id || n.mounted || !n.layout || !n.attach_pending || n.parent == layout::kNoNode) return false;
  if (!tree.contains(n.parent) || !tree.element(n.parent).mounted) return false;
  for (std::uint32_t at = n.parent; at != core.root_key;) {
    const ElementNode& a = live_element(tree, at);
    if (a.parent == layout::kNoNode) return false;
    at = a.parent;
  }
  return true;
}

// Where the last element of a pass was mounted: its neighbours in the
// same parent are found without searching the child list.
struct LastMount {
  std::uint32_t parent = layout::kNoNode;
  std::size_t index = 0;
};

std::size_t index_in_parent(const ElementNode& parent, std::uint32_t key, const LastMount& last,
                            std::uint32_t parent_key) {
  const auto& children = parent.children;
  if (last.parent == parent_key) {
    if (last.index + 1 < children.size() && children[last.index + 1] == key) return last.index + 1;
    if (last.index > 0 && last.index - 1 < children.size() && children[last.index - 1] == key) return last.index - 1;
  }
  for (std::size_t front = 0, back = children.size(); front < back;) {
    if (children[front] == key) return front;
    --back;
    if (children[back] == key) return back;
    ++front;
  }
  qel_util::invariant_stop(records::kInvalidKey);
}

void mount_one(state::CoreState& core, std::uint32_t key, LastMount& last) {
  tree::ElementTree& tree = core.tree();
  const std::uint32_t parent = tree.element(key).parent;
  const std::size_t index = index_in_parent(live_element(tree, parent), key, last, parent);
  core.attaching = true;
  tree.set_mount_replay(true);
  tree.mount_waiting(key, index);
  tree.set_mount_replay(false);
  core.attaching = false;
  last = {parent, index};
  // The element and its subtree were laid out while they waited; their
  // frames go to the new views.
  const ElementNode& n = tree.element(key);
  if (n.layout && !n.builtin_bar && !n.overlay_layer && !separately_positioned(n.node_kind)) {
    set_node_frame(core, key, box_in_parent(tree, n));
    recommit_children(core, key);
  }
}

}  // namespace

void reset_work_budget(state::CoreState& core, BudgetStart start) {
  core.work_start.reset();
  core.work_count = 0;
  const bool untimed = start == BudgetStart::Untimed;
  core.work_limit = untimed ? kUntimedAttachLimit : kTickedAttachLimit;
  core.work_budget = records::Duration::from_millis(untimed ? kUntimedAttachMillis : kTickedAttachMillis);
  if (start == BudgetStart::SameTick && !core.tree().pending_attach().empty()) core.work_count = core.work_limit;
  const bool paced = std::exchange(core.cull.paced_pending, false);
  core.tree().set_mount_count(paced || !core.tree().pending_attach().empty() ? kMountBudget : 0);
}

bool take_paced_work(state::CoreState& core) {
  if (!core.work_start) core.work_start = records::monotonic_now();
  if (!within_budget(core)) return false;
  ++core.work_count;
  return true;
}

float attach_distance(const state::CoreState& core, std::uint32_t key) {
  if (!core.pace_by_distance) return 0;
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = live_element(tree, key);
  const auto [x, y, w, h] = box_in_parent(tree, n);
  if (!std::isfinite(x) || !std::isfinite(y)) return kFar;
  if (!(w > 0) || !(h > 0) || transformed(n) || n.parent == layout::kNoNode) return 0;
  float left = x, top = y, right = x + w, bottom = y + h;
  float d = 0;
  const auto& lists = core.dispatcher.lists();
  for (std::uint32_t at = n.parent; at != layout::kNoNode;) {
    const ElementNode& a = live_element(tree, at);
    const auto [ax, ay, aw, ah] = box_in_parent(tree, a);
    if (!std::isfinite(ax) || !std::isfinite(ay) || !a.mounted || transformed(a)) break;
    // The visible area of the ancestor in its content's coordinates, and
    // how far its content is scrolled.
    bool clips = false;
    float visible[4] = {-kInfinity, -kInfinity, kInfinity, kInfinity};  // left, top, right, bottom
    float sx = 0, sy = 0;
    auto list = lists.find(at);
    if (list != lists.end() && !list->second->window.uses_parent_viewport) {
      const float o = list->second->scroll_offset;
      if (list->second->axis == 1) {
        visible[0] = o;
        visible[2] = o + aw;
        sx = o;
      } else {
        visible[1] = o;
        visible[3] = o + ah;
        sy = o;
      }
      clips = true;
    } else if (a.node_kind == NodeKind::Scroll) {
      if (!a.scroll_view()) break;
      const tree::ScrollSettings* zoom = tree::node_extra_or_default(a).scroll_settings.get();
      if (zoom && zoom->maximum_zoom_scale > zoom->minimum_zoom_scale) break;
      const auto [ox, oy] = tree::reported_offset(*a.scroll_view());
      visible[0] = ox;
      visible[1] = oy;
      visible[2] = ox + aw;
      visible[3] = oy + ah;
      sx = ox;
      sy = oy;
      clips = true;
    }
    if (clips) {
      // NaN terms compare false and are passed over.
      for (float term : {visible[0] - right, left - visible[2], visible[1] - bottom, top - visible[3]}) {
        if (term > d) d = term;
      }
    }
    if (separately_positioned(a.node_kind)) break;
    if ((a.overlay_layer || a.builtin_bar) && a.node_kind != NodeKind::Cell) break;
    left += ax - sx;
    right += ax - sx;
    top += ay - sy;
    bottom += ay - sy;
    at = a.parent;
  }
  return d;
}

void attach_waiting(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  std::vector<std::pair<std::uint32_t, records::NodeId>>& waiting = tree.pending_attach();
  if (waiting.empty()) return;
  std::vector<state::CoreState::AttachCandidate>& candidates = core.attach_scratch;
  bool mounted_any = false;
  while (!waiting.empty()) {
    std::vector<std::pair<std::uint32_t, records::NodeId>> taken = std::move(waiting);
    waiting.clear();
    candidates.clear();
    for (const auto& [key, id] : taken) {
      if (can_attach(core, key, id)) candidates.push_back({key, id, attach_distance(core, key)});
    }
    taken.clear();
    waiting = std::move(taken);
    if (candidates.empty()) break;
    sort_short(candidates, [](const state::CoreState::AttachCandidate& a, const state::CoreState::AttachCandidate& b) {
      return a.distance < b.distance;
    });
    LastMount last;
    if (candidates.front().distance <= 0) {
      // Visible elements never wait: they mount without the budget, and the
      // rest are looked at again.
      for (const state::CoreState::AttachCandidate& c : candidates) {
        if (c.distance <= 0) {
          mount_one(core, c.key, last);
          mounted_any = true;
        } else {
          waiting.emplace_back(c.key, tree.element(c.key).id);
        }
      }
      continue;
    }
    bool mounted = false;
    for (const state::CoreState::AttachCandidate& c : candidates) {
      if (take_paced_work(core)) {
        mount_one(core, c.key, last);
        mounted = mounted_any = true;
      } else {
        waiting.emplace_back(c.key, tree.element(c.key).id);
      }
    }
    if (!mounted || !within_budget(core)) break;
  }
  if (mounted_any) {
    // The new views' paint, transforms and texts go out in this frame; the
    // frame update runs again for what they change.
    flush_dirty_nodes(core);
    core.cull_changed = true;
    if (!core.dispatcher.sticky_list().empty()) core.sticky_dirty = true;
    if (!core.dispatcher.follow().list.empty()) core.follow_dirty = true;
  }
  if (!waiting.empty()) core.frame_needed = true;
}

}  // namespace qel_core::frame::scroll

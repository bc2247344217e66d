#include "qel_core/frame/lists/cull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "qel_core/tree/cull.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/lists/estimates.h"
#include "qel_core/frame/lists/positioning.h"
#include "qel_core/frame/scroll/pacing.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

using tree::ElementNode;
using tree::NodeKind;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One axis of the bands: the visible stretch by the clamped velocity and
// the lead of the near and far bands, both nothing when the velocity is
// beyond kMaxLead viewports (or the size is not a number).
struct AxisBands {
  float visible_low, visible_high, near_low, near_high, far_low, far_high;
};

AxisBands axis_bands(float offset, float size, float velocity) {
  float stretch = 0, lead = 0;
  const float bound = kMaxLead * size;
  if (std::fabs(velocity) <= bound) {
    stretch = std::clamp(velocity, -bound, bound);
    lead = std::clamp(kLeadFrames * velocity, -bound, bound);
  }
  const float back = std::min(lead, 0.0f), ahead = std::max(lead, 0.0f);
  return {offset + std::min(stretch, 0.0f),
          offset + size + std::max(stretch, 0.0f),
          offset - kNearBand * size + back,
          offset + (1 + kNearBand) * size + ahead,
          offset - kFarBand * size + back,
          offset + (1 + kFarBand) * size + ahead};
}

// A box [left, right) x [top, bottom) meets a band when they overlap;
// touching edges do not.
bool meets(const CullRect& box, const CullRect& band) {
  return box.right > band.left && box.bottom > band.top && box.top < band.bottom && box.left < band.right;
}

// Wholly outside: a box with no extent never is, and a comparison with a
// NaN edge fails, so a box not laid out counts as inside.
bool outside(const CullRect& box, float width, float height, const CullRect& band) {
  return width > 0 && height > 0 &&
         (box.top >= band.bottom || box.left >= band.right || box.right <= band.left || box.bottom <= band.top);
}

// A child's box in the scroll view's content: its window rectangle less
// the view's. Window rectangles stay with elements whose views were taken
// out, where the frames they were last sent do not.
std::array<float, 4> content_box(const ElementNode& view, const ElementNode& child) {
  const std::array<float, 4>& w = child.window_rect;
  return {w[0] - view.window_rect[0], w[1] - view.window_rect[1], w[2], w[3]};
}

// Elements the pass neither tests nor enters: without a layout node, spans
// of a text, built-in bars, and what is positioned apart from its parent's
// content (layer kinds, overlay layers, the top layer, out of the flow).
bool special(const ElementNode& child) {
  return !child.layout || child.inline_text || separately_positioned(child) || child.outside_flow ||
         child.top_layer;
}

// Plain containers, whose children the pass walks. Nested scroll views and
// lists scroll and window their own content; the other kinds draw their
// content themselves.
bool entered(const ElementNode& n) {
  switch (n.node_kind) {
    case NodeKind::View:
    case NodeKind::Cell:
    case NodeKind::Stack:
    case NodeKind::GpuView: return true;
    default: return false;
  }
}

bool displayed(const ElementNode& n) { return n.mounted && !n.culled; }

struct Visit {
  state::CoreState& core;
  std::uint32_t view_key;
  const ElementNode& view;
  CullBands bands;
  bool changed = false;

  tree::ElementTree& tree() { return core.tree(); }
  state::CullState& cull() { return core.cull; }

  // Mounts a culled child again and resends the frames of its subtree;
  // an estimated child that came near stops its estimate.
  void show(std::uint32_t parent, std::uint32_t child, std::size_t index) {
    tree::ElementTree& t = tree();
    t.uncull_child(parent, child, index);
    set_node_frame(core, child, scroll::box_in_parent(t, t.element(child)));
    recommit_children(core, child);
    changed = true;
    const ElementNode& n = t.element(child);
    if (n.size_estimated && !n.estimate_paused) pause_estimate(core, child);
  }

  void hide(std::uint32_t child) {
    tree().cull_child(child);
    changed = true;
  }

  // Whether the subtree holds at most kCullSubtreeLimit elements; stops
  // counting past it.
  bool small_subtree(std::uint32_t top) {
    const tree::ElementTree& t = tree();
    std::vector<std::uint32_t>& stack = core.cull.subtree_scratch;
    stack.assign(1, top);
    std::size_t count = 0;
    while (!stack.empty()) {
      const std::uint32_t at = stack.back();
      stack.pop_back();
      if (++count > kCullSubtreeLimit) return false;
      for (std::uint32_t c : scroll::live_element(t, at).children) {
        if (scroll::live_element(t, c).parent == at) stack.push_back(c);
      }
    }
    return true;
  }

  // A re-mount in the near band only: free below the mount budget, then
  // paced.
  bool may_remount() {
    if (tree().mount_count() < scroll::kMountBudget) return true;
    if (scroll::take_paced_work(core)) return true;
    if (!cull().paced_pending) {
      cull().paced_pending = true;
      core.frame_needed = true;
    }
    return false;
  }

  void drop_candidate(const state::CullState::Item& item) {
    if (item.candidate) cull().candidates[item.candidate_key] = false;
  }

  std::optional<tree::AxisIndex>* index_of(std::uint32_t parent);
  void visit_child(const state::CullState::Item& item, std::uint32_t child, std::size_t index);
  void visit_children(const state::CullState::Item& item);
  void update_indexes();
};

// The child range index of a wide element, built on the first visit along
// the scroll view's axis, else the other; none when neither qualifies.
std::optional<tree::AxisIndex>* Visit::index_of(std::uint32_t parent) {
  const ElementNode& p = tree().element(parent);
  if (p.children.size() < kIndexedChildren || p.children_stale) return nullptr;
  auto [it, made] = cull().indexes.try_emplace(parent);
  if (made) {
    const bool horizontal = view.scroll_view()->horizontal;
    const auto box = [&](const ElementNode& child) { return content_box(view, child); };
    tree::AxisIndex index;
    if (tree::fill_axis_index(tree(), parent, horizontal, index, box, displayed) ||
        tree::fill_axis_index(tree(), parent, !horizontal, index, box, displayed)) {
      it->second = std::move(index);
    }
  }
  return &it->second;
}

void Visit::visit_child(const state::CullState::Item& item, std::uint32_t child, std::size_t index) {
  tree::ElementTree& t = tree();
  state::CullState& cull = this->cull();
  const std::uint32_t parent = item.key;
  const ElementNode& c = scroll::live_element(t, child);
  if (c.parent != parent || special(c)) return;
  const auto [x, y, width, height] = content_box(view, c);
  // A translated child is tested with the reach of its translation; one
  // whose transform does more than move it could be anywhere.
  const std::optional<std::array<float, 2>> slack = tree::translation_extent(c, &core.dispatcher.reach());
  const bool unmoved = slack && (*slack)[0] == 0 && (*slack)[1] == 0;
  const float ex = item.slack_x + (slack ? (*slack)[0] : kInfinity);
  const float ey = item.slack_y + (slack ? (*slack)[1] : kInfinity);
  if (!unmoved) drop_candidate(item);
  const CullRect box{x - ex, y - ey, x + width + ex, y + height + ey};
  if (displayed(c)) {
    if (c.size_estimated && !c.estimate_paused && meets(box, bands.near)) pause_estimate(core, child);
    const bool far = outside(box, width, height, bands.far);
    if (!far && !cull.skipped.empty()) cull.skipped.erase(child);
    if (far) {
      if (c.subtree_totals(0) == 0 && !cull.keep.contains(child) && small_subtree(child)) {
        hide(child);
        return;
      }
      if (cull.skipped.contains(child)) return;
    }
    if (!entered(c)) return;
    state::CullState::Item next{child, ex, ey, false, 0};
    if (item.candidate) {
      next.candidate = true;
      next.candidate_key = item.candidate_key;
    } else if (far && unmoved) {
      cull.candidates[child] = true;
      next.candidate = true;
      next.candidate_key = child;
    }
    cull.stack.push_back(next);
    return;
  }
  if (!c.culled) return;
  const bool plain = width > 0 && height > 0 && !std::isnan(x) && slack.has_value();
  if (!plain) drop_candidate(item);
  if (plain && !meets(box, bands.near)) return;
  if (plain && !meets(box, bands.visible) && !may_remount()) {
    drop_candidate(item);
    return;
  }
  drop_candidate(item);
  show(parent, child, index);
  const ElementNode& shown = t.element(child);
  if (displayed(shown) && entered(shown)) cull.stack.push_back({child, ex, ey, false, 0});
}

void Visit::visit_children(const state::CullState::Item& item) {
  state::CullState& cull = this->cull();
  const auto& children = tree().element(item.key).children;
  std::optional<tree::AxisIndex>* entry = index_of(item.key);
  if (!entry || !*entry) {
    // Mounting and unmounting leave the children list alone.
    for (std::size_t i = 0; i < children.size(); ++i) visit_child(item, children[i], i);
    return;
  }
  const tree::AxisIndex& index = **entry;
  const bool horizontal = index.horizontal;
  const float low = horizontal ? bands.far.left : bands.far.top;
  const float high = horizontal ? bands.far.right : bands.far.bottom;
  const float slack = horizontal ? item.slack_x : item.slack_y;
  // Children ending at or before the band's low edge, and those starting
  // before its high edge.
  const auto first = static_cast<std::size_t>(
      std::upper_bound(index.ends.begin(), index.ends.end(), low - slack) - index.ends.begin());
  const auto end = static_cast<std::size_t>(
      std::lower_bound(index.starts.begin(), index.starts.end(), high + slack) - index.starts.begin());
  const std::size_t pf = index.first_mounted_work, pe = index.last_mounted_work;
  const std::size_t m = std::min(first, end);
  state::CullState::IndexVisit record{item.key, {}, 0, first, end};
  const auto add = [&](std::size_t from, std::size_t to) {
    if (from < to) record.ranges[record.count++] = {from, to};
  };
  if (pf < m && pf < pe) add(pf, std::min(pe, m));
  add(first, end);
  if (pf < pe && end < pe) add(std::max(end, pf), pe);
  for (std::uint8_t r = 0; r < record.count; ++r) {
    for (std::size_t i = record.ranges[r].first; i < record.ranges[r].second && i < children.size(); ++i) {
      visit_child(item, children[i], i);
    }
  }
  cull.index_visits.push_back(record);
}

// After the walk: the ranges each index walks next time, and its displayed
// range.
void Visit::update_indexes() {
  state::CullState& cull = this->cull();
  const tree::ElementTree& t = tree();
  for (const state::CullState::IndexVisit& record : cull.index_visits) {
    auto it = cull.indexes.find(record.key);
    if (it == cull.indexes.end() || !it->second) continue;
    tree::AxisIndex& index = *it->second;
    std::size_t all_first = tree::kNoChild, all_end = 0, kept_first = tree::kNoChild, kept_end = 0;
    const auto& children = t.element(record.key).children;
    for (std::uint8_t r = 0; r < record.count; ++r) {
      for (std::size_t i = record.ranges[r].first; i < record.ranges[r].second && i < children.size(); ++i) {
        const ElementNode& c = t.element(children[i]);
        if (c.parent != record.key || !displayed(c)) continue;
        all_first = std::min(all_first, i);
        all_end = std::max(all_end, i + 1);
        const bool in_query = i >= record.first && i < record.end;
        if (!in_query && !cull.skipped.empty() && cull.skipped.contains(children[i])) continue;
        kept_first = std::min(kept_first, i);
        kept_end = std::max(kept_end, i + 1);
      }
    }
    index.first_mounted_work = static_cast<std::uint32_t>(kept_end == 0 ? tree::kNoChild : kept_first);
    index.last_mounted_work = static_cast<std::uint32_t>(kept_end);
    if (cull.skipped.empty()) {
      index.first_mounted = static_cast<std::uint32_t>(all_end == 0 ? tree::kNoChild : all_first);
      index.last_mounted = static_cast<std::uint32_t>(all_end);
    } else if (all_end != 0) {
      index.first_mounted = std::min<std::uint32_t>(index.first_mounted, static_cast<std::uint32_t>(all_first));
      index.last_mounted = std::max<std::uint32_t>(index.last_mounted, static_cast<std::uint32_t>(all_end));
    }
    // An indexed parent's children all stay in their boxes, so none past
    // the last displayed one has a view: the placed count (which culling
    // lowers only a bounded way at a time) comes down to it.
    tree::ElementNode& parent = tree().element_mut(record.key);
    parent.placed_count = std::min(parent.placed_count, index.last_mounted);
  }
  cull.index_visits.clear();
}

void visit_container(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& view = tree.element(key);
  const tree::ScrollViewRecord& scroll = *view.scroll_view();
  auto [sx, sy] = state::scroll_extent(core, key);
  const float w = view.window_rect[2], h = view.window_rect[3];
  // The view is going where the core or the script sent it: a forwarded
  // scroll the UI thread has not confirmed (kept inside the content), else
  // along its axis the jump waiting to be sent and the unconfirmed steps.
  // Content left culled at mount then shows in the frames that scroll to
  // it, before the view reports its new offset.
  if (scroll.programmatic.state == 1) {
    sx = scroll.programmatic.x;
    sy = scroll.programmatic.y;
    if (const std::optional<qel_layout::AxisPair<float>> content = state::content_size(core, key)) {
      sx = std::max(0.0f, std::min(sx, content->width - w));
      sy = std::max(0.0f, std::min(sy, content->height - h));
    }
  }
  if (!(w > 0) || !(h > 0) || std::isnan(sx) || std::isnan(sy)) return;
  const std::optional<state::ScrollVelocity> v = core.scroll_velocity.velocity(view.id);
  const float vx = v ? v->x / kFramesPerSecond : 0, vy = v ? v->y / kFramesPerSecond : 0;
  Visit visit{core, key, view, cull_bands(sx, sy, w, h, vx, vy)};
  state::CullState& cull = core.cull;
  cull.candidates.clear();
  cull.stack.assign(1, {key, 0, 0, false, 0});
  tree.set_in_cull_pass(true);
  while (!cull.stack.empty()) {
    const state::CullState::Item item = cull.stack.back();
    cull.stack.pop_back();
    visit.visit_children(item);
  }
  for (const auto& [candidate, whole] : cull.candidates) {
    if (whole && displayed(tree.element(candidate))) cull.skipped.insert(candidate);
  }
  visit.update_indexes();
  tree.set_in_cull_pass(false);
  if (visit.changed) core.cull_changed = true;
}

// The pinned elements (the ids the UI thread last reported as held, the
// focused element, the targets of reveals waiting for the frame update)
// and the keep set of them and their ancestors. A change of the pins or of
// the tree's generations forgets the skipped subtrees, and the indexes walk
// every displayed child once more.
void take_pins(state::CoreState& core) {
  const tree::ElementTree& tree = core.tree();
  state::CullState& cull = core.cull;
  cull.pinned.clear();
  for (records::NodeId id : core.reported_ids) {
    if (std::optional<std::uint32_t> key = tree.find(id)) cull.pinned.push_back(*key);
  }
  if (!core.focus_chain.chain.empty()) {
    const auto [key, id] = core.focus_chain.chain.front();
    if (tree.contains(key) && tree.element(key).id == id) cull.pinned.push_back(key);
  }
  for (const messages::ViewCommand& command : core.dispatcher.view_commands()) {
    if (command.kind != messages::ViewCommandKind::Reveal) continue;
    if (std::optional<std::uint32_t> key = tree.find(command.node)) cull.pinned.push_back(*key);
  }
  if (cull.pinned != cull.last_pinned || cull.pinned_structure != tree.structure_generation() ||
      cull.pinned_geometry != core.geometry_generation) {
    cull.skipped.clear();
    cull.last_pinned = cull.pinned;
    for (auto& [key, index] : cull.indexes) {
      if (!index) continue;
      index->first_mounted_work = index->first_mounted;
      index->last_mounted_work = index->last_mounted;
    }
  }
  cull.keep.clear();
  for (std::uint32_t key : cull.pinned) {
    for (std::uint32_t at = key; at != layout::kNoNode && cull.keep.insert(at).second;) {
      at = scroll::live_element(tree, at).parent;
    }
  }
}

void take_candidates(state::CoreState& core) {
  std::vector<std::uint32_t>& queued = core.dispatcher.flags().cull_candidates;
  if (queued.empty()) return;
  for (std::uint32_t key : queued) {
    if (core.tree().contains(key)) register_cull_container(core, key);
  }
  queued.clear();
}

}  // namespace

CullBands cull_bands(float sx, float sy, float w, float h, float vx, float vy) {
  const AxisBands x = axis_bands(sx, w, vx);
  const AxisBands y = axis_bands(sy, h, vy);
  return {{x.visible_low, y.visible_low, x.visible_high, y.visible_high},
          {x.near_low, y.near_low, x.near_high, y.near_high},
          {x.far_low, y.far_low, x.far_high, y.far_high}};
}

void register_cull_container(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  if (n.node_kind != tree::NodeKind::Scroll || !n.scroll_view() || n.scroll_view()->cull_registered) return;
  n.scroll_view()->cull_registered = true;
  core.cull_containers.push_back({key, n.id});
  core.cull_roots = static_cast<std::uint32_t>(core.cull_containers.size());
}

void cull_pass(state::CoreState& core) {
  take_candidates(core);
  tree::ElementTree& tree = core.tree();
  std::vector<state::CullContainer>& containers = core.cull_containers;
  state::CullState& cull = core.cull;
  if (!containers.empty()) {
    // The indexes hold while nothing moved or changed shape since the last
    // pass; the pass's own mounts and frames do not count.
    const bool valid =
        cull.index_structure == tree.structure_generation() && cull.index_geometry == core.geometry_generation;
    if (!valid) cull.indexes.clear();
    take_pins(core);
  }
  for (std::size_t i = 0; i < containers.size();) {
    state::CullContainer& c = containers[i];
    ElementNode* view = tree.contains(c.key) ? &tree.element_mut(c.key) : nullptr;
    const bool live = view && view->id == c.node_id && view->scroll_view() && view->scroll_view()->cull_registered;
    if (!live) {
      if (view && view->id == c.node_id && view->scroll_view()) view->scroll_view()->cull_registered = false;
      if (i + 1 != containers.size()) c = containers.back();
      containers.pop_back();
      continue;
    }
    ++i;
    if (!view->mounted || std::isnan(view->window_rect[0]) || !tree::is_shown(tree, c.key)) continue;
    visit_container(core, c.key);
  }
  cull.index_structure = cull.pinned_structure = tree.structure_generation();
  cull.index_geometry = cull.pinned_geometry = core.geometry_generation;
  core.cull_roots = static_cast<std::uint32_t>(containers.size());
}

void run_first_cull(state::CoreState& core, bool estimate_changed) {
  if (estimate_changed) return;
  take_candidates(core);
  if (core.frame_needed || core.cull_roots != 0) cull_pass(core);
}

void run_second_cull(state::CoreState& core, bool estimate_changed) {
  if (!std::exchange(core.cull_again, false)) return;
  if (!estimate_changed && core.cull_roots != 0) cull_pass(core);
}

bool mount_chain(state::CoreState& core, std::uint32_t key) {
  if (key == layout::kNoNode) return false;
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> chain;
  for (std::uint32_t at = key; !scroll::live_element(tree, at).mounted;) {
    const ElementNode& n = tree.element(at);
    if (n.parent == layout::kNoNode) return false;
    chain.push_back(at);
    at = n.parent;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::uint32_t child = *it;
    const ElementNode& n = tree.element(child);
    const std::uint32_t parent = n.parent;
    const ElementNode& p = scroll::live_element(tree, parent);
    // Attachments are mounted by their text block, spans get no view, and
    // nothing else below a mounted parent stays unmounted.
    if (n.inline_text || p.node_kind == tree::NodeKind::Text || !(n.culled || n.attach_pending)) break;
    const auto at = std::find(p.children.begin(), p.children.end(), child);
    if (at == p.children.end()) qel_util::invariant_stop(records::kInvalidKey);
    const std::size_t index = static_cast<std::size_t>(at - p.children.begin());
    if (n.culled) {
      tree.uncull_child(parent, child, index);
    } else {
      tree.mount_waiting(child, index);
    }
    // The subtree was laid out while it waited: its frames go to the new
    // views.
    const ElementNode& mounted = tree.element(child);
    if (mounted.layout && !mounted.builtin_bar && !mounted.overlay_layer &&
        !scroll::separately_positioned(mounted.node_kind)) {
      set_node_frame(core, child, scroll::box_in_parent(tree, mounted));
      recommit_children(core, child);
    }
  }
  return tree.element(key).mounted;
}

}  // namespace qel_core::frame::lists

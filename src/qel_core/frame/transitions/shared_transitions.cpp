#include "qel_core/frame/transitions/shared_transitions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qel_core/executor/timer.h"
#include "qel_core/frame/transitions/shared_helpers.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/records/task_record.h"

namespace qel_core::frame::transitions {

namespace vu = view_update;
using core::ElementNode;
using node_id::NodeId;

namespace {

// Half a point of slack when an ancestor is asked whether it contains the
// path of a transition.
constexpr float kContainSlack = 0.5f;

shared::Rect union_of(const shared::Rect& a, const shared::Rect& b) {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

bool contains(const shared::Rect& outer, const shared::Rect& inner) {
  return outer.x - kContainSlack <= inner.x && outer.y - kContainSlack <= inner.y &&
         inner.x + inner.width <= outer.x + outer.width + kContainSlack &&
         inner.y + inner.height <= outer.y + outer.height + kContainSlack;
}

// The element's entry of the transition timings the props gave, or the
// default timing.
Timing timing_of(const core::CoreState& core, std::uint32_t key) {
  const auto& entries = core.dispatcher.shared_transitions();
  const auto it = entries.find(key);
  if (it == entries.end() || !it->second.options) return default_timing();
  return *it->second.options;
}

// Transitions of elements that left the tree end now, so that the
// ancestors they raised get their order back.
void end_departed(core::CoreState& core) {
  if (core.running_transitions.active.empty()) return;
  std::vector<NodeId> gone;
  for (const auto& [id, entry] : core.running_transitions.active) {
    if (!core.tree().find(id)) gone.push_back(id);
  }
  for (NodeId id : gone) end_transition(core, id);
}

// Raises the element and the ancestors that do not already contain the
// transition's path, up to the root; answers the raised ids.
std::vector<NodeId> raise_along(core::CoreState& core, std::uint32_t key, const shared::Rect& path) {
  std::vector<NodeId> raised;
  if (key == core.root_key) return raised;
  core::ElementTree& tree = core.tree();
  for (std::uint32_t k = key;;) {
    const ElementNode& n = tree.element(k);
    if (k != key) {
      const std::optional<shared::Rect> own = window_rect_of(n);
      if (own && contains(*own, path)) break;
    }
    auto [entry, made] = core.running_transitions.raised.try_emplace(n.id);
    if (made) entry->second.saved_order = n.z_index;
    ++entry->second.count;
    raised.push_back(n.id);
    if (n.z_index != kRaisedOrder) set_stacking(core, k, kRaisedOrder);
    const std::uint32_t parent = tree.element(k).parent;
    if (parent == core::kNoNode || parent == core.root_key) break;
    k = parent;
  }
  return raised;
}

// Starts the transition of the mounted element `key` from the departure.
void start_transition(core::CoreState& core, std::uint32_t key, NodeId id, const shared::Departure& departure,
                      const Timing& timing, bool animate) {
  core::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.mounted) return;
  const auto& f = n.frame;
  if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2]) || std::isnan(f[3])) return;
  const shared::Rect laid_out{f[0], f[1], f[2], f[3]};
  // Frames are in the parent's coordinates.
  float dx = 0, dy = 0;
  if (n.parent != core::kNoNode && n.parent != core.root_key) {
    const std::optional<shared::Rect> parent = window_rect_of(tree.element(n.parent));
    if (!parent) return;
    dx = parent->x;
    dy = parent->y;
  }
  const shared::Rect old{departure.rect.x - dx, departure.rect.y - dy, departure.rect.width, departure.rect.height};
  if (old == laid_out) return;

  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  std::erase_if(updates, [&](const vu::ViewUpdate& u) {
    const auto* s = u.get_if<vu::SetFrame>();
    return s && s->node == id;
  });
  updates.emplace_back(plain_transaction());
  updates.emplace_back(vu::SetFrame{{old.x, old.y, old.width, old.height}, id});
  updates.emplace_back(timed_transaction(timing));
  updates.emplace_back(vu::SetFrame{{laid_out.x, laid_out.y, laid_out.width, laid_out.height}, id});
  updates.emplace_back(plain_transaction());

  const shared::Rect new_rect = window_rect_of(n).value_or(
      shared::Rect{laid_out.x + dx, laid_out.y + dy, laid_out.width, laid_out.height});
  std::vector<NodeId> withheld;
  if (animate) withheld = animate_transform(core, key, id, departure, new_rect, timing);
  end_transition(core, id);
  shared::ActiveTransition entry;
  entry.raised = raise_along(core, key, union_of(departure.rect, new_rect));
  entry.withheld = std::move(withheld);
  entry.timing = timing;
  const double total_ms = transition_total_ms(timing);
  element::task::TaskRecord end;
  end.kind = task_record::TaskKind::EndSharedTransition;
  end.id = id;
  if (core.executor) {
    entry.timer = element::timer::schedule_timer(*core.executor, element::task::kCoreOwnerTag,
                                                 time::Duration::from_nanos(static_cast<std::uint64_t>(total_ms * 1e6)),
                                                 std::move(end));
  }
  core.running_transitions.active.insert_or_assign(id, std::move(entry));
}

}  // namespace

void run_shared_transitions(core::CoreState& core) {
  end_departed(core);
  shared::SharedState& state = core.tree().shared();
  if (state.appeared.empty() || state.departures.empty()) {
    state.appeared.clear();
    state.departures.clear();
    return;
  }
  std::vector<std::pair<std::uint32_t, NodeId>> appeared = std::move(state.appeared);
  std::vector<shared::Departure> departures = std::move(state.departures);
  state.appeared.clear();
  state.departures.clear();
  const bool transitions_off = core.environment.reduce_motion;
  for (const auto& [key, id] : appeared) {
    if (departures.empty()) break;
    if (core.tree().find(id) != key) continue;
    const shared::SharedNameEntry* entry = core.tree().shared().names.find(key);
    if (entry == nullptr || !entry->name) continue;
    const auto match = std::find_if(departures.begin(), departures.end(),
                                    [&](const shared::Departure& d) { return shared::same_name(d.name, entry->name); });
    if (match == departures.end()) continue;
    shared::Departure departure = std::move(*match);
    *match = std::move(departures.back());
    departures.pop_back();
    if (transitions_off) continue;
    // A shared element travels with its look; shared bounds only move.
    start_transition(core, key, id, departure, timing_of(core, key), entry->kind == shared::SharedKind::Element);
  }
}

void end_transition(core::CoreState& core, NodeId id) {
  auto& running = core.running_transitions;
  const auto it = running.active.find(id);
  if (it == running.active.end()) return;
  // Taken out first: the timer handle is dropped with it, which cancels a
  // timer that has not fired.
  shared::ActiveTransition entry = std::move(it->second);
  running.active.erase(it);
  for (NodeId raised : entry.raised) {
    const auto r = running.raised.find(raised);
    if (r == running.raised.end() || --r->second.count != 0) continue;
    if (std::optional<std::uint32_t> key = core.tree().find(raised)) set_stacking(core, *key, r->second.saved_order);
    running.raised.erase(r);
  }
  for (NodeId held : entry.withheld) core.view_updates().emplace_back(vu::ReleaseView{held});
}

void set_stacking(core::CoreState& core, std::uint32_t key, std::int32_t order) {
  core::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  const bool was_default = core::node_stacking(n) == std::pair{0, false};
  n.z_index = order;
  const bool now_default = core::node_stacking(n) == std::pair{0, false};
  if (n.parent == core::kNoNode) return;
  core::NodeExtra& siblings = core::node_extra_mut(tree.element_mut(n.parent));
  if (was_default && !now_default) {
    siblings.stacked_children.push_back(key);
  } else if (!was_default && now_default) {
    std::erase(siblings.stacked_children, key);
  }
  siblings.stacked_sorted = siblings.stacked_children.size() <= 1;
}

bool run_transition_record(core::CoreState& core, const element::task::TaskRecord& record) {
  if (record.kind != task_record::TaskKind::EndSharedTransition) return false;
  end_transition(core, record.id);
  return true;
}

}  // namespace qel_core::frame::transitions

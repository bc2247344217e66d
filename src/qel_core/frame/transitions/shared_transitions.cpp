/*
 * Pairs elements that appeared in a turn with departures of the same name, queues the frame
 * updates that carry each one over, and keeps the bookkeeping needed to undo the raising
 * afterwards. Each run first ends transitions whose element is gone, then matches and starts new
 * ones. The state lives in `running_transitions`: `active` holds one entry per element id, and
 * `raised` counts how many entries hold an element up. The timer, a departed element and a restart
 * all finish through `end_transition`, which keeps those two in step.
 */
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

namespace vu = records;
using records::NodeId;
using tree::ElementNode;

namespace {

// Half a point of slack when an ancestor is asked whether it contains the
// path of a transition.
constexpr float kContainSlack = 0.5f;

// The smallest rectangle holding both, built from edges: (0, 0, 100, 50) and (0, 30, 40, 20) give
// (0, 0, 100, 50).
tree::Rect union_of(const tree::Rect& a, const tree::Rect& b) {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// The slack applies on each side: an outer top of 30 accepts an inner top of 29.5, not 29.4. Any
// NaN makes a comparison false, so the answer is then no.
bool contains(const tree::Rect& outer, const tree::Rect& inner) {
  return outer.x - kContainSlack <= inner.x && outer.y - kContainSlack <= inner.y &&
         inner.x + inner.width <= outer.x + outer.width + kContainSlack &&
         inner.y + inner.height <= outer.y + outer.height + kContainSlack;
}

// The element's entry of the transition timings the props gave, or the
// default timing.
Timing timing_of(const state::CoreState& core, std::uint32_t key) {
  const auto& entries = core.dispatcher.shared_transitions();
  const auto it = entries.find(key);
  if (it == entries.end() || !it->second.options) return default_timing();
  return *it->second.options;
}

// Transitions of elements that left the tree end now, so that the
// ancestors they raised get their order back.
void end_departed(state::CoreState& core) {
  if (core.running_transitions.active.empty()) return;
  // Ids are gathered first because `end_transition` erases from the map being walked here.
  std::vector<NodeId> gone;
  for (const auto& [id, entry] : core.running_transitions.active) {
    if (!core.tree().find(id)) gone.push_back(id);
  }
  for (NodeId id : gone) end_transition(core, id);
}

// Raises the element and the ancestors that do not already contain the
// transition's path, up to the root; answers the raised ids.
std::vector<NodeId> raise_along(state::CoreState& core, std::uint32_t key, const tree::Rect& path) {
  std::vector<NodeId> raised;
  if (key == core.root_key) return raised;
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t k = key;;) {
    const ElementNode& n = tree.element(k);
    if (k != key) {
      const std::optional<tree::Rect> own = window_rect_of(n);
      // Climbing stops at the first ancestor holding the whole path; those above it keep their
      // order. A container at (0, 30, 300, 100) does not hold a path starting at y 0, so it is
      // raised. An ancestor without a rectangle is raised too.
      if (own && contains(*own, path)) break;
    }
    auto [entry, made] = core.running_transitions.raised.try_emplace(n.id);
    // Saved by the first transition only. A second one would read `kRaisedOrder` here and the real
    // order would be lost.
    if (made) entry->second.saved_order = n.z_index();
    ++entry->second.count;
    raised.push_back(n.id);
    if (n.z_index() != kRaisedOrder) set_stacking(core, k, kRaisedOrder);
    const std::uint32_t parent = tree.element(k).parent;
    if (parent == layout::kNoNode || parent == core.root_key) break;
    k = parent;
  }
  return raised;
}

// Starts the transition of the mounted element `key` from the departure.
void start_transition(state::CoreState& core, std::uint32_t key, NodeId id, const tree::Departure& departure,
                      const Timing& timing, bool animate) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.mounted) return;
  const auto& f = n.frame;
  // An element without a complete layout has no end rectangle to travel to.
  if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2]) || std::isnan(f[3])) return;
  const tree::Rect laid_out{f[0], f[1], f[2], f[3]};
  // Frames are in the parent's coordinates.
  float dx = 0, dy = 0;
  // The departure is in window coordinates, so the parent's window origin is taken off. With the
  // parent at y 30, a departure at y 0 starts at y -30.
  if (n.parent != layout::kNoNode && n.parent != core.root_key) {
    const std::optional<tree::Rect> parent = window_rect_of(tree.element(n.parent));
    if (!parent) return;
    dx = parent->x;
    dy = parent->y;
  }
  const tree::Rect old{departure.rect.x - dx, departure.rect.y - dy, departure.rect.width, departure.rect.height};
  // Nothing would move, so no updates, raising or timer are made.
  if (old == laid_out) return;

  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  // Frames already queued for this element give way to the pair below.
  std::erase_if(updates, [&](const vu::ViewUpdate& u) {
    const auto* s = u.get_if<vu::SetFrame>();
    return s && s->node == id;
  });
  // The first group makes the start a jump, the second animates to the final frame, and the last
  // plain one keeps later updates out of the animation.
  updates.emplace_back(plain_transaction());
  updates.emplace_back(vu::SetFrame{{old.x, old.y, old.width, old.height}, id});
  updates.emplace_back(timed_transaction(timing));
  updates.emplace_back(vu::SetFrame{{laid_out.x, laid_out.y, laid_out.width, laid_out.height}, id});
  updates.emplace_back(plain_transaction());

  const tree::Rect new_rect =
      window_rect_of(n).value_or(tree::Rect{laid_out.x + dx, laid_out.y + dy, laid_out.width, laid_out.height});
  std::vector<NodeId> withheld;
  if (animate) withheld = animate_transform(core, key, id, departure, new_rect, timing);
  // An earlier transition of the same element must end before its entry is overwritten below;
  // otherwise its raise counts would never be given back.
  end_transition(core, id);
  tree::ActiveTransition entry;
  // Both rectangles are in window coordinates here, as `raise_along` compares them with window
  // rectangles.
  entry.raised = raise_along(core, key, union_of(departure.rect, new_rect));
  entry.withheld = std::move(withheld);
  entry.timing = timing;
  const double total_ms = transition_total_ms(timing);
  executor::TaskRecord end;
  end.kind = records::TaskKind::EndSharedTransition;
  end.id = id;
  if (core.executor) {
    // Milliseconds become nanoseconds: 300 ms is 300,000,000. The record carries only the
    // element's id, which `run_transition_record` hands to `end_transition`.
    entry.timer = executor::schedule_timer(*core.executor, executor::kCoreOwnerTag,
                                           records::Duration::from_nanos(static_cast<std::uint64_t>(total_ms * 1e6)),
                                           std::move(end));
  }
  core.running_transitions.active.insert_or_assign(id, std::move(entry));
}

}  // namespace

void run_shared_transitions(state::CoreState& core) {
  // Runs ahead of the early return, so it also happens in turns where nothing appeared or
  // departed.
  end_departed(core);
  tree::SharedState& state = core.tree().shared();
  // A departure lasts one turn: without a partner now, it is not kept for a later one.
  if (state.appeared.empty() || state.departures.empty()) {
    state.appeared.clear();
    state.departures.clear();
    return;
  }
  std::vector<std::pair<std::uint32_t, NodeId>> appeared = std::move(state.appeared);
  std::vector<tree::Departure> departures = std::move(state.departures);
  state.appeared.clear();
  state.departures.clear();
  const bool transitions_off = core.environment.reduce_motion;
  for (const auto& [key, id] : appeared) {
    if (departures.empty()) break;
    // Skips an element that left again, or whose id now belongs to another key.
    if (core.tree().find(id) != key) continue;
    const tree::SharedNameEntry* entry = core.tree().shared().names.find(key);
    if (entry == nullptr || !entry->name) continue;
    const auto match = std::find_if(departures.begin(), departures.end(),
                                    [&](const tree::Departure& d) { return tree::same_name(d.name, entry->name); });
    if (match == departures.end()) continue;
    // Taken out of the list, so one departure serves at most one new element.
    tree::Departure departure = std::move(*match);
    *match = std::move(departures.back());
    departures.pop_back();
    if (transitions_off) continue;
    // A shared element travels with its look; shared bounds only move.
    start_transition(core, key, id, departure, timing_of(core, key), entry->kind == tree::SharedKind::Element);
  }
}

void end_transition(state::CoreState& core, NodeId id) {
  auto& running = core.running_transitions;
  const auto it = running.active.find(id);
  if (it == running.active.end()) return;
  // Taken out first: the timer handle is dropped with it, which cancels a
  // timer that has not fired.
  tree::ActiveTransition entry = std::move(it->second);
  running.active.erase(it);
  for (NodeId raised : entry.raised) {
    const auto r = running.raised.find(raised);
    // With two transitions under one container the count is 2; the first end leaves 1 and the
    // container stays up, the second reaches 0 and restores it.
    if (r == running.raised.end() || --r->second.count != 0) continue;
    // A raised element may have left the tree meanwhile; its record is erased all the same.
    if (std::optional<std::uint32_t> key = core.tree().find(raised)) set_stacking(core, *key, r->second.saved_order);
    running.raised.erase(r);
  }
  for (NodeId held : entry.withheld) core.view_updates().emplace_back(vu::ReleaseView{held});
}

void set_stacking(state::CoreState& core, std::uint32_t key, std::int32_t order) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  // Must be read before the order changes, since the parent's list is touched only when the
  // element crosses between default and non-default stacking.
  const bool was_default = tree::node_stacking(n) == std::pair{0, false};
  n.set_z_index(order);
  const bool now_default = tree::node_stacking(n) == std::pair{0, false};
  if (n.parent == layout::kNoNode) return;
  tree::NodeExtra& siblings = tree::node_extra_mut(tree.element_mut(n.parent));
  if (was_default && !now_default) {
    siblings.stacked_children.push_back(key);
  } else if (!was_default && now_default) {
    std::erase(siblings.stacked_children, key);
  }
  // Cleared for two or more entries even if the list itself did not change, because a new order
  // value can alter their sequence.
  siblings.stacked_sorted = siblings.stacked_children.size() <= 1;
}

// False leaves other kinds of record to the caller. True means the kind matched, even if the
// transition had already ended.
bool run_transition_record(state::CoreState& core, const executor::TaskRecord& record) {
  if (record.kind != records::TaskKind::EndSharedTransition) return false;
  end_transition(core, record.id);
  return true;
}

}  // namespace qel_core::frame::transitions

/*
 * Keeps the shared-name state in step with elements that leave the tree. `snapshot_departing` must
 * run while the subtree is still attached, since it reads parents, children and geometry.
 * `forget_element` then drops one element, using `queue_named` for the others of its name and
 * `forget_pending` for its waiting records; its key must still be in the tree. All results go into
 * the caller's `SharedState`.
 */
#include "qel_core/shared/shared_elements.h"

#include <algorithm>

namespace qel_core::shared {

namespace {

// The children of `key` that are still its children: a stale list may hold
// keys of elements that left or were reused.
template <class Visit>
void for_each_live_child(const core::ElementTree& tree, std::uint32_t key, bool reversed,
                         const Visit& visit) {
  const std::vector<std::uint32_t>& children = tree.element(key).children;
  const auto take = [&](std::uint32_t c) {
    // `contains` comes first because only a key still in the tree may be looked up; the parent
    // test then rejects a key reused elsewhere.
    if (tree.contains(c) && tree.element(c).parent == key) visit(c);
  };
  if (reversed) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) take(*it);
  } else {
    for (std::uint32_t c : children) take(c);
  }
}

}  // namespace

void snapshot_departing(SharedState& state, const core::ElementTree& tree,
                        DepartureGeometry& geometry, std::uint32_t key) {
  const node_id::NodeId detached_root = tree.element(key).id;
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    // Children are pushed before the checks below, so named elements under an unnamed or skipped
    // one are still found. The stack takes the last child first: for children A and B, B's
    // departures are queued before A's.
    for_each_live_child(tree, n, false, [&](std::uint32_t c) { stack.push_back(c); });
    const auto entry = state.names.find(n);
    if (entry == state.names.end() || !entry->second.name) continue;
    const std::optional<Rect> rect = geometry.node_rect_in_ancestor(tree, n);
    if (!rect) continue;
    Departure d;
    // The climb goes past the detached root up to the tree's root, so the parent links above it
    // must still be intact.
    for (std::uint32_t p = tree.element(n).parent; p != core::kNoNode; p = tree.element(p).parent) {
      d.ancestors.push_back({p, tree.element(p).id});
    }
    std::vector<std::uint32_t> walk{n};
    while (!walk.empty()) {
      const std::uint32_t k = walk.back();
      walk.pop_back();
      d.subtree.push_back(tree.element(k).id);
      // Pushing in reverse makes the first child pop first, which gives pre-order: n, A, A's
      // children, then B.
      for_each_live_child(tree, k, true, [&](std::uint32_t c) { walk.push_back(c); });
    }
    d.name = *entry->second.name;
    d.transform = geometry.node_transform_record(tree, n);
    d.rect = *rect;
    d.id = tree.element(n).id;
    d.detached_root = detached_root;
    state.departures.push_back(std::move(d));
  }
}

void forget_element(SharedState& state, const core::ElementTree& tree, std::uint32_t key) {
  // Leaving `registered` before `queue_named` runs keeps the departing element from being queued
  // itself.
  std::erase(state.registered, key);
  std::erase(state.second, key);
  if (const auto entry = state.names.find(key); entry != state.names.end()) {
    // The entry keeps its reference on the name until the queue has read it.
    const std::optional<SharedName> name = std::move(entry->second.name);
    state.names.erase(entry);
    if (name && !state.registered.empty()) queue_named(state, tree, (*name)->text);
  }
  const node_id::NodeId id = tree.element(key).id;
  state.ids.erase(id);
  if (!state.pending.empty()) forget_pending(state, id);
}

void queue_named(SharedState& state, const core::ElementTree& tree, const std::string& name) {
  const auto named = [&](std::uint32_t key) {
    (void)tree.element(key);  // every registered key names a live element
    const auto entry = state.names.find(key);
    return entry != state.names.end() && entry->second.name && (*entry->second.name)->text == name;
  };
  const auto first = std::find_if(state.registered.begin(), state.registered.end(), named);
  for (auto it = first; it != state.registered.end(); ++it) {
    // `first` is already known to match, so it is not tested again. With no match it equals the
    // end and the loop does not run.
    if (it != first && !named(*it)) continue;
    if (std::find(state.requeue.begin(), state.requeue.end(), *it) == state.requeue.end()) {
      state.requeue.push_back(*it);
    }
  }
}

void forget_pending(SharedState& state, node_id::NodeId id) {
  const auto entry = state.pending.find(id);
  if (entry == state.pending.end()) return;
  // Records are appended in their waiting order, and must be copied before the erase destroys
  // them.
  for (PendingRecord& r : entry->second) state.pending_for_script.push_back(r);
  state.pending.erase(entry);
}

}  // namespace qel_core::shared

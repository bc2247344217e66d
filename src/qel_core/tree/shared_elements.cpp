/*
 * Keeps the names of shared elements and records what leaves the tree with such a name.
 * snapshot_departing copies the place, transform and subtree ids of the named elements under a
 * key. forget_element drops a key from the shared state and, through queue_named, queues the
 * registered elements that bear the same name. It has to come after the snapshot, since it erases
 * the name the snapshot looks for. Keys are reused, so what is stored under a removed key must not
 * outlive its element.
 */
#include "qel_core/tree/shared_elements.h"

#include <algorithm>
#include <cmath>

#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/measure.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/messages/value_copy.h"

namespace qel_core::tree {

bool same_name(const SharedName& a, const SharedName& b) { return messages::shared_texts_equal(a, b); }

const SharedNameEntry* SharedNameTable::find(std::uint32_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

SharedNameEntry* SharedNameTable::find_mut(std::uint32_t key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void SharedNameTable::set_shared_name(std::uint32_t key, records::NodeId id, SharedName name, SharedKind kind) {
  if (name) {
    SharedNameEntry& entry = entries_.try_emplace(key, SharedNameEntry{.key = key}).first->second;
    // The kind is set before the comparison, so the same name under a new kind updates the entry
    // but records no change.
    entry.kind = kind;
    if (same_name(entry.name, name)) return;
    entry.name = std::move(name);
    changes_.emplace_back(key, id);
    return;
  }
  // Clearing one kind leaves a name of the other kind alone.
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.kind != kind) return;
  it->second.name.reset();
  it->second.kind = SharedKind::Element;
  // With a transition other than -1 the entry stays, though without a name, which is why readers
  // here test both the entry and its name.
  if (it->second.transition == -1) entries_.erase(it);
}

SharedName SharedNameTable::remove(std::uint32_t key) {
  SharedName name;
  if (auto it = entries_.find(key); it != entries_.end()) {
    name = std::move(it->second.name);
    entries_.erase(it);
  }
  // A key is reused by the next element made: its changes must not be taken
  // for that element's.
  if (!changes_.empty()) std::erase_if(changes_, [&](const auto& c) { return c.first == key; });
  return name;
}

namespace {

// The children of `key` that are still its children: a stale list may hold
// keys of elements that left or were reused.
template <class Visit>
void for_each_live_child(const tree::ElementTree& tree, std::uint32_t key, bool reversed, const Visit& visit) {
  const auto& children = tree.element(key).children;
  const auto take = [&](std::uint32_t c) {
    if (tree.contains(c) && tree.element(c).parent == key) visit(c);
  };
  if (reversed) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) take(*it);
  } else {
    for (std::uint32_t c : children) take(c);
  }
}

}  // namespace

// Must run while the parent links above `key` still stand, since the ancestors are read from them.
// `key` itself is included, and a named element inside another named one gets a departure of its
// own.
void snapshot_departing(SharedState& state, const tree::ElementTree& tree, DepartureGeometry& geometry,
                        std::uint32_t key) {
  const records::NodeId detached_root = tree.element(key).id;
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    // Children are pushed before the checks below, so an unnamed or unplaced element does not hide
    // named ones under it.
    for_each_live_child(tree, n, false, [&](std::uint32_t c) { stack.push_back(c); });
    const SharedNameEntry* entry = state.names.find(n);
    if (!entry || !entry->name) continue;
    const std::optional<Rect> rect = geometry.node_rect_in_ancestor(tree, n);
    if (!rect) continue;
    Departure d;
    for (std::uint32_t p = tree.element(n).parent; p != layout::kNoNode; p = tree.element(p).parent) {
      d.ancestors.push_back({p, tree.element(p).id});
    }
    std::vector<std::uint32_t> walk{n};
    while (!walk.empty()) {
      const std::uint32_t k = walk.back();
      walk.pop_back();
      d.subtree.push_back(tree.element(k).id);
      // Pushing in reverse makes the stack pop in child order: n with children a and b yields n,
      // a, b, whereas the outer walk takes b before a.
      for_each_live_child(tree, k, true, [&](std::uint32_t c) { walk.push_back(c); });
    }
    d.name = entry->name;
    d.transform = geometry.node_transform_record(tree, n);
    d.rect = *rect;
    d.id = tree.element(n).id;
    d.detached_root = detached_root;
    state.departures.push_back(std::move(d));
  }
}

void forget_element(SharedState& state, const tree::ElementTree& tree, std::uint32_t key) {
  std::erase(state.registered, key);
  std::erase(state.second, key);
  // The name is held here until the queue has read it.
  const SharedName name = state.names.remove(key);
  // By now `key` is in neither `registered` nor the name table, so just the others with its name
  // are queued.
  if (name && !state.registered.empty()) queue_named(state, tree, *name);
  // A removed element is not looked at again, and its key may be reused.
  if (!state.requeue.empty()) std::erase(state.requeue, key);
  // The id is read from the tree, so the element must still exist at this point.
  const records::NodeId id = tree.element(key).id;
  state.ids.erase(id);
  if (!state.pending.empty()) forget_pending(state, id);
}

void queue_named(SharedState& state, const tree::ElementTree& tree, const std::string& name) {
  const auto named = [&](std::uint32_t key) {
    (void)tree.element(key);  // every registered key names a live element
    const SharedNameEntry* entry = state.names.find(key);
    return entry && entry->name && *entry->name == name;
  };
  const auto first = std::find_if(state.registered.begin(), state.registered.end(), named);
  for (auto it = first; it != state.registered.end(); ++it) {
    if (it != first && !named(*it)) continue;
    if (std::find(state.requeue.begin(), state.requeue.end(), *it) == state.requeue.end()) {
      state.requeue.push_back(*it);
    }
  }
}

std::optional<Rect> FrameGeometry::node_rect_in_ancestor(const tree::ElementTree& tree, std::uint32_t key) {
  const std::optional<NodeRect> r = node_rect_in_root(tree, key, true);
  // A single NaN or infinite value rejects the whole rect, and snapshot_departing then records no
  // departure for that element.
  if (!r || !std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->width) || !std::isfinite(r->height)) {
    return std::nullopt;
  }
  return Rect{r->x, r->y, r->width, r->height};
}

TransformRecord FrameGeometry::node_transform_record(const tree::ElementTree& tree, std::uint32_t key) {
  // The qualifier picks the free function; without it the member would call itself without end.
  return tree::node_transform_record(tree, key);
}

void forget_pending(SharedState& state, records::NodeId id) {
  const auto entry = state.pending.find(id);
  if (entry == state.pending.end()) return;
  // The records are handed on in their order before the entry goes; an id without an entry changes
  // nothing.
  for (PendingRecord& r : entry->second) state.pending_for_script.push_back(r);
  state.pending.erase(entry);
}

}  // namespace qel_core::tree

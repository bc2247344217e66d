/*
 * Finds the element an overlay stands by, and takes overlays out of the core's lists, maps and
 * layout tree when they or their anchors go away. The lists hold element keys while a record holds
 * its position in some of them, so a removal also has to correct the record of the overlay moved
 * into the gap. Losing an anchor only cuts the links to it; the overlays stay registered. Host
 * entries are separate: unregistering leaves them alone, and their element changes go through
 * HostActions.
 */
#include "qel_core/overlay/overlay.h"

#include <algorithm>

#include "qel_core/core/element_tree.h"

namespace qel_core::overlay {

namespace {

// Removes the entry at `position` by moving the last entry into it; returns
// the key that moved there, if any.
std::optional<std::uint32_t> swap_remove(std::vector<std::uint32_t>& list, std::size_t position) {
  // `position` must lie inside the list, so an empty list is not allowed. Removing position 0 of
  // [7, 8, 9] leaves [9, 8] and returns 9; removing position 2 returns nothing, as no entry moved.
  const std::size_t last = list.size() - 1;
  if (position != last) list[position] = list[last];
  list.pop_back();
  if (position == last) return std::nullopt;
  return list[position];
}

}  // namespace

void remove_host_entry(OverlayState& state, const core::ElementTree& tree, std::uint32_t key,
                       HostActions& actions) {
  const auto it = state.hosts.find(key);
  if (it == state.hosts.end()) return;
  // Copied because the erase ends the entry's life. The actions run with it already gone, so a
  // nested call for the same key returns early.
  const HostEntry entry = it->second;
  state.hosts.erase(it);
  if (entry.kind == 2) return;
  if (entry.kind % 2 == 1) {
    if (const auto content = tree.find(entry.content_id)) {
      if (tree.element(*content).parent != core::kNoNode) actions.detach_node_by_key(*content);
    }
    if (entry.host_id != entry.content_id) actions.remove_element(entry.host_id);
    return;
  }
  actions.remove_element(entry.host_id);
}

void unregister(OverlayState& state, core::LayoutTree& layout, std::uint32_t key) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return;
  // A copy, so the positions and the layout key outlast the record's erase below.
  const OverlayRecord record = found->second;
  if (record.open) {
    --state.open_count;
    // Unlike the swapped lists, this one keeps the order of the remaining overlays.
    std::erase(state.open, key);
    state.frame_requested = true;
  }
  const auto moved_record = [&](std::optional<std::uint32_t> moved) -> OverlayRecord* {
    if (!moved) return nullptr;
    const auto r = state.records.find(*moved);
    return r == state.records.end() ? nullptr : &r->second;
  };
  // The index is 0 by default, also for an overlay that was never listed, so the key found there
  // must match or another overlay would be dropped.
  if (record.ordered_index < state.ordered.size() && state.ordered[record.ordered_index] == key) {
    if (OverlayRecord* m = moved_record(swap_remove(state.ordered, record.ordered_index))) {
      m->ordered_index = record.ordered_index;
    }
  }
  if (record.first_index && *record.first_index < state.first_indexed.size() &&
      state.first_indexed[*record.first_index] == key) {
    if (OverlayRecord* m = moved_record(swap_remove(state.first_indexed, *record.first_index))) {
      m->first_index = record.first_index;
    }
  }
  if (record.frame_request != kNoFrameRequest) state.frame_requested = true;
  if (record.second_index && *record.second_index < state.second_indexed.size() &&
      state.second_indexed[*record.second_index] == key) {
    if (OverlayRecord* m = moved_record(swap_remove(state.second_indexed, *record.second_index))) {
      m->second_index = record.second_index;
    }
  }
  if (record.anchored) forget_anchored(state, record.anchored_id, key);
  // With both ids equal, the call above has already dealt with that list.
  if (record.second_anchor_id &&
      (!record.anchored || *record.second_anchor_id != record.anchored_id)) {
    forget_anchored(state, *record.second_anchor_id, key);
  }
  // No record keeps a position in this list, so it is searched and no index needs correcting
  // afterwards.
  if (const auto it = std::find(state.further.begin(), state.further.end(), key);
      it != state.further.end()) {
    swap_remove(state.further, static_cast<std::size_t>(it - state.further.begin()));
  }
  state.records.erase(key);
  layout.remove_node(record.layout);
}

void forget_anchored(OverlayState& state, node_id::NodeId anchor_id, std::uint32_t key) {
  const auto it = state.anchored.find(anchor_id);
  if (it == state.anchored.end()) return;
  std::vector<std::uint32_t>& list = it->second;
  const auto at = std::find(list.begin(), list.end(), key);
  if (at == list.end()) return;
  swap_remove(list, static_cast<std::size_t>(at - list.begin()));
  if (list.empty()) state.anchored.erase(it);
}

void unregister_subtree(OverlayState& state, core::ElementTree& tree, std::uint32_t key) {
  if (state.records.empty()) return;
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t k = stack.back();
    stack.pop_back();
    // A stale list may still hold keys of children that left.
    for (std::uint32_t c : tree.element(k).children) {
      // The parent check also keeps the walk out of a child that now lives under another element.
      if (tree.contains(c) && tree.element(c).parent == k) stack.push_back(c);
    }
    if (state.records.contains(k)) unregister(state, tree.layout_tree(), k);
  }
}

bool forget_anchor(OverlayState& state, node_id::NodeId anchor_id) {
  const auto it = state.anchored.find(anchor_id);
  if (it == state.anchored.end()) return false;
  for (const std::uint32_t overlay : it->second) {
    const auto r = state.records.find(overlay);
    if (r == state.records.end()) continue;
    OverlayRecord& record = r->second;
    // Each link is cleared on its own: an overlay also entered under a different id keeps that
    // entry.
    if (record.anchored && record.anchored_id == anchor_id) record.anchored = false;
    if (record.second_anchor_id == anchor_id) record.second_anchor_id.reset();
  }
  // The list goes as a whole after the loop; calling forget_anchored inside it would change the
  // vector being walked.
  state.anchored.erase(it);
  return true;
}

std::optional<std::uint32_t> anchor_key(const OverlayState& state, const core::ElementTree& tree,
                                        std::uint32_t key) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return std::nullopt;
  const OverlayRecord& record = found->second;
  switch (record.anchor_kind) {
    case 2:
    case 3: return std::nullopt;
    case 1:
    case 4:
    case 5: return tree.find(record.anchor_id);
    // Kind 0, and any value above 5, falls through to the ancestor walk.
    default: break;
  }
  for (std::uint32_t p = tree.element(key).parent; p != core::kNoNode; p = tree.element(p).parent) {
    const core::ElementNode& n = tree.element(p);
    // Inline text has no layout node of its own, yet anchors what it shows.
    if (n.kind == core::ElementKind::text && n.inline_text && !n.layout) return p;
    if (n.layout) return p;
  }
  return std::nullopt;
}

StoredAnchor anchor_by_id(const core::ElementTree& tree, ElementAnchor anchor, StoredAnchor stored) {
  // The key is looked up for kind 1 only, so other kinds may carry any key.
  if (anchor.kind == 1) return {1, tree.element(anchor.key).id};
  return stored;
}

}  // namespace qel_core::overlay

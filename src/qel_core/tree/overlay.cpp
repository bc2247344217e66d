/*
 * Keeps the overlay records, the lists of element keys that refer to them and the map of anchor
 * ids in agreement. Overlays leave in two ways: `unregister` erases the record, while `withdraw`
 * keeps it with its options so that `register_subtree` can list it again; both start with
 * `take_out_of_lists`. `set_anchor` and `set_option` change a record, move the overlay between the
 * per-anchor lists and answer a byte of work bits, 0 when nothing changed. The focus-follow
 * functions work out which element an overlay's focus follows and mark the overlay when the answer
 * last sent is outdated.
 */
#include "qel_core/tree/overlay.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/overlay_hover.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::tree {

namespace {

// Removes the entry at `position` by moving the last entry into it; returns
// the key that moved there, if any.
std::optional<std::uint32_t> swap_remove(std::vector<std::uint32_t>& list, std::size_t position) {
  // The list must not be empty, or `size() - 1` wraps. [5, 8, 9] at position 0 becomes [9, 8] and
  // answers 9, whose stored index the caller has to correct; at position 2 nothing moves and the
  // answer is none.
  const std::size_t last = list.size() - 1;
  if (position != last) list[position] = list[last];
  list.pop_back();
  if (position == last) return std::nullopt;
  return list[position];
}

}  // namespace

// The entry is copied and erased before any action runs, so the actions find the map already
// without it. Kind 2 ends there. Odd kinds detach the content if it still has a parent, then
// remove the host unless host and content are the same id; the other kinds remove the host alone.
void remove_host_entry(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key, HostActions& actions) {
  const auto it = state.hosts.find(key);
  if (it == state.hosts.end()) return;
  const HostEntry entry = it->second;
  state.hosts.erase(it);
  if (entry.kind == 2) return;
  if (entry.kind % 2 == 1) {
    if (const auto content = tree.find(entry.content_id)) {
      if (tree.element(*content).parent != layout::kNoNode) actions.detach_node_by_key(*content);
    }
    if (entry.host_id != entry.content_id) actions.remove_element(entry.host_id);
    return;
  }
  actions.remove_element(entry.host_id);
}

namespace {

// Takes `key` out of every overlay list but the anchored-overlay map, and
// answers its record (none without one). The open overlay asks for a frame.
OverlayRecord* take_out_of_lists(OverlayState& state, std::uint32_t key) {
  // Element keys are reused: no overlay list may keep this one. An overlay
  // that was in the stack leaves it at the next commit.
  if (!state.layers.empty()) std::erase(state.layers, key);
  if (!state.dirty_roots.empty()) std::erase(state.dirty_roots, key);
  if (!state.entering.empty()) std::erase(state.entering, key);
  if (!state.restacked.empty()) std::erase(state.restacked, key);
  if (const auto at = std::find(state.stack.begin(), state.stack.end(), key); at != state.stack.end()) {
    state.stack.erase(at);
    if (std::find(state.leaving.begin(), state.leaving.end(), key) == state.leaving.end()) state.leaving.push_back(key);
  }
  const auto found = state.records.find(key);
  if (found == state.records.end()) return nullptr;
  OverlayRecord& record = found->second;
  if (record.open) {
    --state.open_count;
    std::erase(state.open, key);
    state.frame_requested = true;
    // Cleared so that `open_count` is not lowered a second time if a withdrawn record is later
    // unregistered without reopening.
    record.open = false;
  }
  const auto moved_record = [&](std::optional<std::uint32_t> moved) -> OverlayRecord* {
    if (!moved) return nullptr;
    const auto r = state.records.find(*moved);
    return r == state.records.end() ? nullptr : &r->second;
  };
  // The index counts only if its slot still holds this key; otherwise another overlay's entry
  // would be removed. The record whose key moved into the gap then takes over the index.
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
  // Reset only now, because the moved record copies its new index from here.
  record.first_index.reset();
  if (record.frame_request != kNoFrameRequest) state.frame_requested = true;
  if (record.second_index && *record.second_index < state.second_indexed.size() &&
      state.second_indexed[*record.second_index] == key) {
    if (OverlayRecord* m = moved_record(swap_remove(state.second_indexed, *record.second_index))) {
      m->second_index = record.second_index;
    }
  }
  record.second_index.reset();
  if (const auto it = std::find(state.further.begin(), state.further.end(), key);
      it != state.further.end()) {
    swap_remove(state.further, static_cast<std::size_t>(it - state.further.begin()));
  }
  if (record.timed_index && *record.timed_index < state.timed.size() && state.timed[*record.timed_index] == key) {
    if (OverlayRecord* m = moved_record(swap_remove(state.timed, *record.timed_index))) m->timed_index = record.timed_index;
  }
  record.timed_index.reset();
  forget_hover(state.hover, key);
  // Element keys are reused: the placement lists must not keep this one.
  if (!state.to_place.empty()) std::erase(state.to_place, key);
  if (!state.waiting.empty()) std::erase(state.waiting, key);
  return &record;
}

}  // namespace

void unregister(OverlayState& state, layout::LayoutTree& layout, std::uint32_t key) {
  OverlayRecord* found = take_out_of_lists(state, key);
  if (!found) return;
  // A copy, because the layout node is still needed after the record is erased.
  const OverlayRecord record = *found;
  if (record.anchored) forget_anchored(state, record.anchored_id, key);
  if (record.second_anchor_id &&
      (!record.anchored || *record.second_anchor_id != record.anchored_id)) {
    forget_anchored(state, *record.second_anchor_id, key);
  }
  state.records.erase(key);
  if (record.layout != layout::kNoNode) layout.remove_node(record.layout);
}

// Unlike `unregister`, this keeps the record with its options, its anchor ids and its places in
// the anchored map; only the flags, the resolved anchor and the hosting root go.
void withdraw(OverlayState& state, tree::ElementTree& tree, std::uint32_t key) {
  OverlayRecord* record = take_out_of_lists(state, key);
  if (!record) return;
  record->shown = false;
  record->active = false;
  record->pass = false;
  record->resolved_anchor.reset();
  // An overlay element's hosting root goes (its own layout node left
  // without parent, for the next placement to host anew); a hosted
  // layer's root is part of its hosting and stays with it.
  const tree::ElementNode& n = tree.element(key);
  if (record->layout != layout::kNoNode && !n.overlay_layer) {
    layout::LayoutTree& layout = tree.layout_tree();
    if (n.layout && layout.node(*n.layout).parent == record->layout) layout.remove_child(record->layout, *n.layout);
    layout.remove_node(record->layout);
    // Without this the record would go on naming a removed layout node, and `unregister` would
    // remove it a second time.
    record->layout = layout::kNoNode;
  }
}

void forget_anchored(OverlayState& state, records::NodeId anchor_id, std::uint32_t key) {
  const auto it = state.anchored.find(anchor_id);
  if (it == state.anchored.end()) return;
  std::vector<std::uint32_t>& list = it->second;
  const auto at = std::find(list.begin(), list.end(), key);
  if (at == list.end()) return;
  swap_remove(list, static_cast<std::size_t>(at - list.begin()));
  if (list.empty()) state.anchored.erase(it);
}

namespace {

// Visits `key` and those of its descendants that may hold an overlay
// record: every overlay and hosted layer counts in its ancestors' layer
// marks, so a child whose subtree has none is not walked. Each insertion of
// such a subtree walks it, so the walk keeps to the paths down to its
// layers. A stale list may still hold keys of children that left.
template <typename Visit>
void walk_subtree(const tree::ElementTree& tree, std::uint32_t key, Visit visit) {
  // `key` itself is visited whatever its marks and must be in the tree. The children are read
  // before `visit(k)` runs, and a parent is visited before its descendants.
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t k = stack.back();
    stack.pop_back();
    for (std::uint32_t c : tree.element(k).children) {
      if (!tree.contains(c)) continue;
      const tree::ElementNode& child = tree.element(c);
      if (child.parent == k && child.subtree_marks() != 0) stack.push_back(c);
    }
    visit(k);
  }
}

}  // namespace

void unregister_subtree(OverlayState& state, tree::ElementTree& tree, std::uint32_t key) {
  if (state.records.empty()) return;
  // `withdraw` erases no record, so `records` keeps its entries during the walk and
  // `register_subtree` can bring the same overlays back.
  walk_subtree(tree, key, [&](std::uint32_t k) {
    if (state.records.contains(k)) withdraw(state, tree, k);
  });
}

void register_subtree(OverlayState& state, tree::ElementTree& tree, std::uint32_t key) {
  if (state.records.empty()) return;
  walk_subtree(tree, key, [&](std::uint32_t k) {
    if (!state.records.contains(k) || !is_layer(tree.element(k))) return;
    if (std::find(state.layers.begin(), state.layers.end(), k) != state.layers.end()) return;
    register_layer(tree, k);
    // `withdraw` cleared the timed index but left `option10`, which puts the overlay back into the
    // timed list here if it is set.
    sync_timed_list(state, k);
    state.dirty_roots.push_back(k);
  });
}

// Clears whichever of the two anchors names the id, in each overlay listed under it, then drops
// the list whole. An anchor with another id stays, as do the requested kind and id. Answers false
// if no overlay was listed.
bool forget_anchor(OverlayState& state, records::NodeId anchor_id) {
  const auto it = state.anchored.find(anchor_id);
  if (it == state.anchored.end()) return false;
  for (const std::uint32_t overlay : it->second) {
    const auto r = state.records.find(overlay);
    if (r == state.records.end()) continue;
    OverlayRecord& record = r->second;
    if (record.anchored && record.anchored_id == anchor_id) record.anchored = false;
    if (record.second_anchor_id == anchor_id) record.second_anchor_id.reset();
  }
  state.anchored.erase(it);
  return true;
}

std::optional<std::uint32_t> anchor_key(const OverlayState& state, const tree::ElementTree& tree, std::uint32_t key) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return std::nullopt;
  const OverlayRecord& record = found->second;
  // Kinds 2 and 3 have no anchor element; kinds 1, 4 and 5 look their id up, which may find none.
  // Other kinds use the nearest ancestor that has a layout node or is inline text.
  switch (record.anchor_kind) {
    case 2:
    case 3: return std::nullopt;
    case 1:
    case 4:
    case 5: return tree.find(record.anchor_id);
    default: break;
  }
  for (std::uint32_t p = tree.element(key).parent; p != layout::kNoNode; p = tree.element(p).parent) {
    const tree::ElementNode& n = tree.element(p);
    // Inline text has no layout node of its own, yet anchors what it shows.
    if (n.kind == tree::ElementKind::text && n.inline_text && !n.layout) return p;
    if (n.layout) return p;
  }
  return std::nullopt;
}

StoredAnchor anchor_by_id(const tree::ElementTree& tree, ElementAnchor anchor, StoredAnchor stored) {
  // For kind 1 the key is turned into the element's id, since keys are reused for other elements;
  // the key must be in the tree. Other kinds answer `stored` as it was.
  if (anchor.kind == 1) return {1, tree.element(anchor.key).id};
  return stored;
}

// ---- Overlay option props -----------------------------------------------

bool placements_equal(std::uint32_t kind, const std::array<std::uint32_t, 4>& a, const std::array<std::uint32_t, 4>& b) {
  // The words of kinds 2 and 3 are float bits. Compared as floats, 0x00000000 and 0x80000000 (0
  // and -0) are equal although the words differ, and a NaN never equals itself, so it counts as a
  // change each time.
  auto number = [](std::uint32_t w) { return std::bit_cast<float>(w); };
  switch (kind) {
    case 1:
    case 4: return a[0] == b[0];
    case 5: return a[0] == b[0] && a[1] == b[1];
    case 2: return number(a[0]) == number(b[0]) && number(a[1]) == number(b[1]);
    case 3:
      return number(a[0]) == number(b[0]) && number(a[1]) == number(b[1]) && number(a[2]) == number(b[2]) &&
             number(a[3]) == number(b[3]);
    default: return true;
  }
}

bool anchored_to_node(std::uint32_t kind) { return kind == 1 || kind == 4 || kind == 5; }

namespace {

// The overlay leaves the anchor id's list unless its other anchor still
// names that id.
void detach_unless(OverlayState& state, records::NodeId id, std::uint32_t key, std::optional<records::NodeId> other) {
  // One list entry serves both anchors: with both at id 4, moving one to 6 must leave the overlay
  // in 4's list.
  if (other && *other == id) return;
  forget_anchored(state, id, key);
}

std::optional<records::NodeId> explicit_anchor(const OverlayRecord& r) {
  return r.anchored ? std::optional(r.anchored_id) : std::nullopt;
}

}  // namespace

void attach_to_anchor(OverlayState& state, const tree::ElementTree& tree, records::NodeId anchor_id,
                      std::uint32_t key) {
  std::vector<std::uint32_t>& list = state.anchored[anchor_id];
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
  const std::optional<std::uint32_t> holder = tree.find(anchor_id);
  // `find` can answer an element whose own id is a different one; the overlay then goes into
  // `waiting`, once. An id that finds nothing is listed under the anchor but does not wait.
  if (!holder || tree.element(*holder).id == anchor_id) return;
  if (std::find(state.waiting.begin(), state.waiting.end(), key) == state.waiting.end()) state.waiting.push_back(key);
}

std::uint8_t set_anchor(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key, std::uint32_t kind,
                        records::NodeId id) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return 0;
  OverlayRecord& r = found->second;
  // Compares with the last request, not with `anchored`, which `forget_anchor` may have cleared
  // since. The id matters only for a node anchor.
  const bool same = (r.requested_kind == kAnchorUnset && kind == kAnchorUnset) ||
                    (r.requested_kind == kAnchorNone && kind == kAnchorNone) ||
                    (r.requested_kind == kAnchorNode && kind == kAnchorNode && r.requested_id == id);
  if (same) return 0;
  r.requested_kind = kind;
  r.requested_id = id;
  state.anchor_changes.push_back(tree.element(key).id);
  const bool to_node = kind == kAnchorNode;
  if (r.anchored) {
    if (!(to_node && r.anchored_id == id)) {
      const records::NodeId old = r.anchored_id;
      r.anchored = to_node;
      r.anchored_id = to_node ? id : 0;
      // The record already holds the new anchor. Going from 4 to 6, the overlay leaves 4's list
      // unless its placement anchor is 4, then joins 6's.
      detach_unless(state, old, key, r.second_anchor_id);
      if (to_node) attach_to_anchor(state, tree, id, key);
    }
  } else if (to_node) {
    r.anchored = true;
    r.anchored_id = id;
    attach_to_anchor(state, tree, id, key);
  }
  return kBothOverlayPasses;
}

// Starts at the trigger and goes down to the last mounted child that is no overlay, again and
// again, until it meets a text or an element without such a child; that element's id is the
// answer. None without a node anchor request or a mounted trigger.
std::optional<records::NodeId> overlay_focus_follow(const tree::ElementTree& tree, std::uint32_t key) {
  const OverlayState& state = tree.overlays();
  const auto found = state.records.find(key);
  if (found == state.records.end() || found->second.requested_kind != kAnchorNode) return std::nullopt;
  const std::optional<std::uint32_t> trigger = tree.find(found->second.requested_id);
  if (!trigger || !tree.element(*trigger).mounted) return std::nullopt;
  std::uint32_t at = *trigger;
  // A text's spans are its text, not views; an overlay inside the trigger
  // has its view elsewhere.
  while (tree.element(at).node_kind != NodeKind::Text) {
    const ChildList& children = tree.element(at).children;
    const auto last = std::find_if(children.rbegin(), children.rend(), [&](std::uint32_t child) {
      if (!tree.contains(child)) return false;
      const ElementNode& c = tree.element(child);
      return c.parent == at && c.mounted && c.node_kind != NodeKind::Overlay;
    });
    if (last == children.rend()) break;
    at = *last;
  }
  return tree.element(at).id;
}

// Stores the answer, none included, so that `refresh_overlay_focus_follows` can compare later
// answers with it.
std::optional<records::NodeId> send_overlay_focus_follow(tree::ElementTree& tree, std::uint32_t key) {
  const std::optional<records::NodeId> follow = overlay_focus_follow(tree, key);
  if (const auto found = tree.overlays().records.find(key); found != tree.overlays().records.end()) {
    found->second.focus_follow_sent = follow;
  }
  return follow;
}

void refresh_overlay_focus_follows(tree::ElementTree& tree) {
  OverlayState& state = tree.overlays();
  const std::uint64_t generation = tree.structure_generation();
  // The generation is stored before the scan, so further calls return at once until the tree's
  // structure generation changes.
  if (std::exchange(state.focus_follow_generation, generation) == generation) return;
  for (const auto& [key, record] : state.records) {
    if (record.requested_kind != kAnchorNode || !tree.contains(key) || !tree.element(key).mounted) continue;
    if (overlay_focus_follow(tree, key) != record.focus_follow_sent) tree.invalidate_node(key, dirty::kSemantics);
  }
}

// Brings the timed list in line with `option10`: membership and `timed_index` change together, and
// each change raises the hover generation. With nothing to change it does nothing.
void sync_timed_list(OverlayState& state, std::uint32_t key) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return;
  OverlayRecord& r = found->second;
  if (r.option10.set()) {
    if (!r.timed_index) {
      r.timed_index = static_cast<std::uint32_t>(state.timed.size());
      state.timed.push_back(key);
      ++state.hover.generation;
    }
    return;
  }
  if (!r.timed_index) return;
  ++state.hover.generation;
  const std::uint32_t index = *r.timed_index;
  r.timed_index.reset();
  // `at` throws for a missing record, so a key in `timed` must have one. Dropping index 1 of [3,
  // 7, 9, 11] gives [3, 11, 9], and 11 gets index 1.
  if (std::optional<std::uint32_t> moved = swap_remove(state.timed, index)) state.records.at(*moved).timed_index = index;
}

std::uint8_t set_option(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key,
                        const OverlayOption& option) {
  const auto found = state.records.find(key);
  if (found == state.records.end()) return 0;
  OverlayRecord& r = found->second;
  const OverlayRecord before = r;
  switch (option.sub_kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      r.anchor_kind = option.sub_kind;
      r.placement = option.placement;
      r.placement_given = true;
      r.anchor_id = anchored_to_node(r.anchor_kind) ? r.placement[0] : 0;
      break;
    case 6: r.option6 = option.byte; break;
    case 7: r.option7 = option.byte; break;
    case 8: r.option8 = option.number; break;
    case 9: r.option9 = option.number; break;
    case 10: r.option10 = option.duration; break;
    case 11: r.option11 = option.byte; break;
    case 12: r.option12 = option.word; break;
    default: return 0;
  }
  const bool placement_same =
      before.anchor_kind == r.anchor_kind && placements_equal(r.anchor_kind, before.placement, r.placement);
  const bool duration_same = before.option10 == r.option10;
  const bool unchanged = placement_same && duration_same && before.option6 == r.option6 &&
                         before.option7 == r.option7 && before.option11 == r.option11 &&
                         before.option8 == r.option8 && before.option9 == r.option9 && before.option12 == r.option12;
  // The options stay written, `placement_given` included, even when the answer is 0.
  if (unchanged) return 0;

  // The placement anchor follows a placement of kind 1, 4 or 5.
  std::optional<records::NodeId> detach;
  std::optional<records::NodeId> attach;
  if (anchored_to_node(r.anchor_kind)) {
    const records::NodeId m = r.placement[0];
    if (r.second_anchor_id != m) {
      // The old id's list is left only if the explicit anchor does not use it. With both at 4 and
      // a new placement on 6, the overlay stays in 4's list and joins 6's.
      if (r.second_anchor_id && explicit_anchor(r) != r.second_anchor_id) detach = r.second_anchor_id;
      r.second_anchor_id = m;
      attach = m;
    }
  } else if (r.second_anchor_id) {
    if (explicit_anchor(r) != r.second_anchor_id) detach = r.second_anchor_id;
    r.second_anchor_id.reset();
  }
  r.cached_placement = kNoCachedPlacement;
  r.placement_state = 0;
  std::uint8_t work = kOverlayLayout;
  const bool active = r.active;
  const bool pass = r.pass;
  if (detach) forget_anchored(state, *detach, key);
  if (attach) attach_to_anchor(state, tree, *attach, key);
  sync_timed_list(state, key);
  state.to_place.push_back(key);
  // Layout is part of the answer for any change. An active overlay adds these bits only for a new
  // placement or duration, not for a change of `option6`, say; `pass` asks for both passes
  // whatever changed.
  if (active && (!placement_same || !duration_same)) work |= kFirstOverlayPass | kThirdOverlayFlag;
  if (pass) work |= kBothOverlayPasses;
  return work;
}

}  // namespace qel_core::tree

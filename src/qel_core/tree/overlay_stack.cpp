/*
 * Keeps the stacking order of overlays and decides which of them show. Work gathers in the tree's
 * shared OverlayState: `register_layer` fills `layers`, `sync_overlay_node` and
 * `apply_anchor_changes` queue keys in `dirty_roots`, and `update_overlay` recomputes one record
 * and notes what changed. `commit_stack` then sorts the layers afresh and clears those notes, so
 * the updates have to come before it. `top_cancelable` walks the stack of the last commit but
 * reads each record's current shown flag.
 */
#include "qel_core/tree/overlay_stack.h"

#include <algorithm>
#include <vector>

#include "qel_core/records/event_kind.h"
#include "qel_core/tree/cull.h"

namespace qel_core::tree {

namespace {

using tree::ElementNode;
using tree::ElementTree;
using tree::NodeKind;

constexpr std::uint8_t kCancelKind = static_cast<std::uint8_t>(records::EventKind::Cancel);
constexpr std::uint8_t kBackKind = static_cast<std::uint8_t>(records::EventKind::BackRequest);

void note_once(std::vector<std::uint32_t>& list, std::uint32_t key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

}  // namespace

bool is_layer(const ElementNode& node) { return node.node_kind == NodeKind::Overlay || node.overlay_layer; }

std::uint32_t layer_depth(const ElementTree& tree, std::uint32_t key) {
  std::uint32_t depth = 0;
  // The walk starts at the parent, so a layer never counts itself: an overlay in a plain view
  // inside one outer overlay gets depth 1.
  for (std::uint32_t p = tree.element(key).parent; p != layout::kNoNode; p = tree.element(p).parent) {
    if (is_layer(tree.element(p))) ++depth;
  }
  return depth;
}

void register_layer(ElementTree& tree, std::uint32_t key) {
  OverlayState& state = tree.overlays();
  if (std::find(state.layers.begin(), state.layers.end(), key) != state.layers.end()) return;
  state.layers.push_back(key);
  // Sequence 0 means not numbered yet. The record has to exist before the first call, because a
  // repeated call returns above without reaching this step.
  if (const auto r = state.records.find(key); r != state.records.end() && r->second.sequence == 0) {
    r->second.sequence = state.next_sequence++;
  }
}

void sync_overlay_node(ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);  // a dead key stops the thread
  // The subtree count includes the element itself when it is a layer, so only a count above `own`
  // means there is another layer below.
  const std::uint32_t own = is_layer(n) ? 1 : 0;
  if (n.overlay_descendants() <= own) return;
  OverlayState& state = tree.overlays();
  // The walk borrows the pass's scratch list and gives it back empty.
  std::vector<std::uint32_t> pending = std::move(state.scratch);
  pending.clear();
  const auto push_children = [&](const ElementNode& e) {
    for (std::uint32_t c : e.children) {
      if (tree.element(c).overlay_descendants() != 0) pending.push_back(c);
    }
  };
  push_children(n);
  // Takes the last child first and does not enter a layer it finds. With children A (a layer
  // holding another) and B (a plain view holding layer C), `dirty_roots` gains C, then A, and
  // nothing from inside A. The keys arrive unsorted and may repeat earlier ones.
  while (!pending.empty()) {
    const std::uint32_t k = pending.back();
    pending.pop_back();
    const ElementNode& e = tree.element(k);
    if (is_layer(e)) {
      state.dirty_roots.push_back(k);
    } else {
      push_children(e);
    }
  }
  state.scratch = std::move(pending);
}

// The roots must be sorted in ascending order, since the binary search can miss a key in an
// unsorted list. The element itself is tested before its ancestors.
bool under_any(const ElementTree& tree, std::uint32_t key, const std::vector<std::uint32_t>& sorted_roots) {
  for (std::uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
    if (std::binary_search(sorted_roots.begin(), sorted_roots.end(), k)) return true;
  }
  return false;
}

void apply_anchor_changes(ElementTree& tree) {
  OverlayState& state = tree.overlays();
  std::vector<records::NodeId> changed = std::move(state.anchor_changes);
  state.anchor_changes.clear();
  for (const records::NodeId id : changed) {
    const std::optional<std::uint32_t> key = tree.find(id);
    // Skips ids that no longer name a live element, keys whose element now carries another id, and
    // elements without an overlay record.
    if (!key || tree.element(*key).id != id || !state.records.contains(*key)) continue;
    std::erase(state.waiting, *key);
    state.dirty_roots.push_back(*key);
  }
}

void update_overlay(ElementTree& tree, std::uint32_t key) {
  OverlayState& state = tree.overlays();
  const auto found = state.records.find(key);
  if (found == state.records.end()) return;
  OverlayRecord& r = found->second;
  std::optional<records::NodeId> resolved;
  // Kinds 2 and 3 can show without an anchor element; the other kinds stay hidden until one
  // resolves. A mounted anchor overrides this start value with its own visibility, while an
  // unmounted one counts as no anchor.
  bool anchor_shown = r.anchor_kind == 2 || r.anchor_kind == 3;
  if (const std::optional<std::uint32_t> anchor = anchor_key(state, tree, key); anchor && tree.contains(*anchor)) {
    const ElementNode& a = tree.element(*anchor);
    if (a.mounted) {
      resolved = a.id;
      anchor_shown = tree::is_shown(tree, *anchor);
    }
  }
  const ElementNode& n = tree.element(key);
  // A shown flag (option 11) written false keeps the overlay from showing.
  const bool shown = n.mounted && tree::is_shown(tree, key) && anchor_shown && r.option11 != 0;
  if (resolved != r.resolved_anchor) {
    r.resolved_anchor = resolved;
    note_once(state.restacked, key);
  }
  // An overlay that can show takes part in placement.
  r.active = shown;
  // An overlay that flips twice before the commit stands in both `entering` and `leaving`; the
  // record's flag holds its current state.
  if (shown != r.shown) {
    r.shown = shown;
    note_once(shown ? state.entering : state.leaving, key);
  }
  // The open list holds the overlays that show.
  if (shown != r.open) {
    r.open = shown;
    if (shown) {
      state.open.push_back(key);
      ++state.open_count;
    } else {
      std::erase(state.open, key);
      --state.open_count;
    }
  }
}

void commit_stack(ElementTree& tree) {
  OverlayState& state = tree.overlays();
  struct Entry {
    std::uint32_t depth;
    std::uint64_t sequence;
    std::uint32_t key;
  };
  std::vector<Entry> entries;
  for (const std::uint32_t key : state.layers) {
    const auto r = state.records.find(key);
    // Layers without an overlay record, such as hosted elements, take no place in the stack, nor
    // do dead or unmounted ones.
    if (r == state.records.end() || !tree.contains(key) || !tree.element(key).mounted) continue;
    entries.push_back({layer_depth(tree, key), r->second.sequence, key});
  }
  // Depth outranks age: an overlay at depth 0 with sequence 5 goes below one at depth 1 with
  // sequence 2. Sequence decides only between equal depths.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.sequence < b.sequence;
  });
  state.stack.clear();
  state.ordered.clear();
  bool any_shown = false;
  std::optional<std::uint32_t> top;
  for (const Entry& e : entries) {
    // The ordered list, with each record's position, is the stack.
    state.records.at(e.key).ordered_index = static_cast<std::uint32_t>(state.ordered.size());
    state.ordered.push_back(e.key);
    state.stack.push_back(e.key);
    if (state.records.at(e.key).shown) {
      any_shown = true;
      // Entries run from bottom to top, so the last shown one to be written here is the topmost.
      top = e.key;
    }
  }
  state.state_first = !state.stack.empty();
  state.state_second = any_shown;
  // Only the topmost shown overlay counts; a back listener on one beneath it does not make the
  // stack dismissible.
  state.back_dismissible = top && tree.element(*top).listeners().has(kBackKind);
  state.entering.clear();
  state.leaving.clear();
  state.restacked.clear();
  state.windows_stale = true;
  state.dismissal_stale = true;
}

std::optional<records::NodeId> layer_view_parent(const ElementTree& tree, std::uint32_t key) {
  if (!is_layer(tree.element(key))) return std::nullopt;
  const auto r = tree.overlays().records.find(key);
  if (r == tree.overlays().records.end() || !r->second.bounds_id || !tree.find(*r->second.bounds_id)) {
    return std::nullopt;
  }
  return r->second.bounds_id;
}

std::uint32_t frame_parent(const ElementTree& tree, std::uint32_t key) {
  // The second lookup finds the host because `layer_view_parent` returns only ids that it has just
  // looked up itself.
  if (const std::optional<records::NodeId> host = layer_view_parent(tree, key)) return *tree.find(*host);
  return tree.element(key).parent;
}

bool cancelable(const ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) return false;
  const OverlayState& state = tree.overlays();
  const auto r = state.records.find(key);
  return r != state.records.end() && r->second.shown && tree.element(key).listeners().has(kCancelKind);
}

std::optional<std::uint32_t> top_cancelable(const ElementTree& tree) {
  const OverlayState& state = tree.overlays();
  // Goes from the top down past overlays that are hidden, gone or not listening. If the top one is
  // hidden and the next has no cancel listener, a third that is shown and listens is the answer.
  for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
    if (cancelable(tree, *it)) return *it;
  }
  return std::nullopt;
}

}  // namespace qel_core::tree

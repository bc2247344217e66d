#include "qel_core/frame/overlay_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qel_core/overlay/dismissal.h"
#include "qel_core/overlay/focus_open.h"
#include "qel_core/overlay/hosting.h"
#include "qel_core/overlay/tooltip_hosting.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace {

using layout::kNoNode;
using tree::ElementNode;
using tree::NodeKind;
namespace vu = records;

// Layer hosting: an element whose style starts or stops asking for a layer
// is synced and, when its hosting changed, inserted again at its place
// (before its old next sibling, or last), which rebuilds its layout
// attachment in the new form.
void sync_layers(state::CoreState& core) {
  // The elements whose style started or stopped asking for a layer.
  std::vector<std::pair<std::uint32_t, records::NodeId>>& requests = core.tree().class_context().hosting_requests;
  if (!requests.empty()) {
    core.layer_sync_queue.insert(core.layer_sync_queue.end(), requests.begin(), requests.end());
    requests.clear();
  }
  if (core.layer_sync_queue.empty()) return;
  std::vector<std::pair<std::uint32_t, records::NodeId>> queue = std::move(core.layer_sync_queue);
  core.layer_sync_queue.clear();
  tree::ElementTree& tree = core.tree();
  for (const auto& [key, id] : queue) {
    if (!tree.contains(key) || tree.element(key).id != id) continue;
    const std::uint32_t parent = tree.element(key).parent;
    if (parent == kNoNode) {
      (void)overlay::update_hosting(tree, key);
      continue;
    }
    const auto& siblings = tree.element(parent).children;
    const auto at = std::find(siblings.begin(), siblings.end(), key);
    if (at == siblings.end()) qel_util::invariant_stop(kChildInvariant);
    std::optional<records::NodeId> next;
    for (auto it = at + 1; it != siblings.end(); ++it) {
      if (tree.contains(*it) && tree.element(*it).parent == parent) {
        next = tree.element(*it).id;
        break;
      }
    }
    if (!overlay::update_hosting(tree, key)) continue;
    (void)core.dispatcher.insert_child(tree.element(parent).id, id, next);
  }
  queue.clear();
  if (core.layer_sync_queue.empty()) core.layer_sync_queue = std::move(queue);
}

// Modal attachment: a modal that cannot show (a hidden ancestor, or off
// the root) has its view taken out of its parent's once; shown again, it
// goes back at its paint position and becomes a focus candidate. A modal
// that shows when it is first looked at after mounting becomes one too.
void check_modals(state::CoreState& core) {
  commands::FrameFlags& flags = core.dispatcher.flags();
  tree::ElementTree& tree = core.tree();
  const bool mounted = std::exchange(tree.commit_marks().modal_mounted, false) |
                       std::exchange(tree.commit_marks().modal_display_changed, false);
  if (!(std::exchange(flags.modal_changed, false) || mounted) || core.dispatcher.modal_count() == 0) return;
  const std::vector<std::uint32_t>& roots = core.dispatcher.page_list();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::uint32_t key = roots[i];
    ElementNode& n = tree.element_mut(key);
    if (n.node_kind != NodeKind::Modal || n.parent == kNoNode || !n.mounted) continue;
    if (!tree.element(n.parent).mounted || core.windows.contains(n.id)) continue;
    const bool shown = tree::is_shown(tree, key);
    std::optional<bool>& was_detached = tree::node_extra_mut(n).modal_detached;
    const bool detached = was_detached.value_or(false);
    if (was_detached && shown != detached) continue;
    if (!shown) {
      core.view_updates().emplace_back(vu::RemoveView{n.id});
      n.view_inserted = false;
      was_detached = true;
      core.overlay_visibility_changed = true;
    } else if (detached) {
      const ElementNode& parent = tree.element(n.parent);
      const auto at = std::find(parent.children.begin(), parent.children.end(), key);
      if (at == parent.children.end()) qel_util::invariant_stop(tree::kChildOfParent);
      const std::size_t index = static_cast<std::size_t>(at - parent.children.begin());
      core.view_updates().emplace_back(
          vu::InsertView{tree.view_anchor_of(n.parent, key, index), parent.id, n.id});
      ElementNode& modal = tree.element_mut(key);
      modal.view_inserted = true;
      tree::node_extra_mut(modal).modal_detached = false;
      core.focus_candidates.emplace_back(key, modal.id);
    } else if (!was_detached) {
      // Shown since it was mounted: it stays in its parent's view.
      was_detached = false;
      core.focus_candidates.emplace_back(key, n.id);
    } else {
      continue;  // shown, and never detached
    }
    // The overlays inside the modal are looked at again.
    flags.overlay_pass[0] = true;
    flags.overlay_pass[1] = true;
    tree.overlays().dirty_roots.push_back(key);
  }
}

struct Triple {
  std::uint64_t sequence;
  std::uint32_t depth;
  std::uint32_t key;
};

// Outer layers first, then by sequence; an insertion sort for short lists.
void sort_triples(std::vector<Triple>& triples) {
  const auto before = [](const Triple& a, const Triple& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.sequence < b.sequence;
  };
  if (triples.size() < 21) {
    for (std::size_t i = 1; i < triples.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(triples[j], triples[j - 1]); --j) std::swap(triples[j], triples[j - 1]);
    }
  } else {
    std::sort(triples.begin(), triples.end(), before);
  }
}

// The layers under the taken dirty roots (the roots themselves included),
// updated outer first. The walk goes up from each layer, so a dirty root
// costs in proportion to the layers, not to the size of its subtree.
void run_dirty_batch(tree::ElementTree& tree) {
  tree::OverlayState& state = tree.overlays();
  std::vector<std::uint32_t> roots = std::move(state.dirty_roots);
  state.dirty_roots.clear();
  std::erase_if(roots, [&](std::uint32_t k) { return !tree.contains(k); });
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<std::uint32_t>& batch = state.scratch;
  batch.clear();
  for (std::uint32_t layer : state.layers) {
    if (tree::under_any(tree, layer, roots)) batch.push_back(layer);
  }
  if (batch.size() == 1) {
    tree::update_overlay(tree, batch[0]);
    batch.clear();
    return;
  }
  std::vector<Triple> triples;
  triples.reserve(batch.size());
  for (std::uint32_t k : batch) {
    const auto r = state.records.find(k);
    if (r != state.records.end()) triples.push_back({r->second.sequence, tree::layer_depth(tree, k), k});
  }
  batch.clear();
  sort_triples(triples);
  for (const Triple& t : triples) tree::update_overlay(tree, t.key);
}

// Overlay placement and the stack commit.
void place_and_stack(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  commands::FrameFlags& flags = core.dispatcher.flags();
  bool& refresh_all = flags.overlay_refresh;
  bool& tree_changed = flags.overlay_pass[0];
  bool& order_dirty = flags.overlay_pass[1];
  bool& restack = flags.overlay_pass[2];
  // Overlays whose options changed are placed again.
  if (!state.to_place.empty()) {
    state.dirty_roots.insert(state.dirty_roots.end(), state.to_place.begin(), state.to_place.end());
    state.to_place.clear();
  }
  if (state.layers.empty()) {
    refresh_all = false;
    state.dirty_roots.clear();
    const bool first = order_dirty || !state.entering.empty() || !state.leaving.empty() || state.state_first;
    if (first) {
      order_dirty = true;
      restack = restack || !state.restacked.empty();
      tree::commit_stack(tree);
    } else {
      const bool second = state.state_second;
      order_dirty = second;
      restack = restack || !state.restacked.empty();
      if (restack || second || tree_changed) tree::commit_stack(tree);
    }
    tree_changed = order_dirty = restack = false;
    return;
  }
  if (!refresh_all) {
    if (!state.anchor_changes.empty()) tree::apply_anchor_changes(tree);
    while (!state.dirty_roots.empty()) run_dirty_batch(tree);
  }
  // An overlay of the batches that started or stopped showing changes the
  // stack too.
  const bool shown_changed = !state.entering.empty() || !state.leaving.empty();
  if (!(refresh_all || tree_changed || order_dirty || restack || shown_changed)) return;
  if (!state.anchor_changes.empty()) tree::apply_anchor_changes(tree);
  if (refresh_all) {
    std::vector<Triple> triples;
    triples.reserve(state.layers.size());
    for (std::uint32_t k : state.layers) {
      const auto r = state.records.find(k);
      triples.push_back({r == state.records.end() ? 0 : r->second.sequence, tree::layer_depth(tree, k), k});
    }
    sort_triples(triples);
    for (const Triple& t : triples) tree::update_overlay(tree, t.key);
    tree_changed = false;
    order_dirty = true;
    restack = true;
  }
  tree::commit_stack(tree);
  state.dirty_roots.clear();
  refresh_all = tree_changed = order_dirty = restack = false;
}

// The windows of the overlays after a stack commit: an overlay that moved
// to another window goes on top, which takes one more commit.
void settle_windows(state::CoreState& core) {
  tree::OverlayState& state = core.tree().overlays();
  if (!std::exchange(state.windows_stale, false)) return;
  if (overlay::update_windows(core)) {
    tree::commit_stack(core.tree());
    state.windows_stale = false;
  }
}

}  // namespace

void overlay_pass(state::CoreState& core) {
  sync_layers(core);
  check_modals(core);
  overlay::host_tooltip_elements(core);
  place_and_stack(core);
  overlay::settle_open_state(core);
  settle_windows(core);
  overlay::rebuild_dismissal_lists(core);
}

}  // namespace qel_core::frame

#include "qel_core/overlay/focus_open.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "qel_core/overlay/hover.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

void collect_anchored_overlays(const state::CoreState& core, std::uint32_t anchor, std::vector<std::uint32_t>& out) {
  out.clear();
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& state = tree.overlays();
  for (std::uint32_t key : state.layers) {
    if (!state.records.contains(key) || !tree.contains(key)) continue;
    if (tree::anchor_key(state, tree, key) != anchor) continue;
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
}

bool is_presentable(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) return false;
  const tree::ElementNode& n = tree.element(key);
  return n.mounted && n.parent != layout::kNoNode && tree::is_shown(tree, n.parent);
}

void apply_focus_open(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  if (state.layers.empty()) return;
  const bool opens = tree.class_context().focus_opens_overlays;

  // The hit: the first element up the chain with overlays anchored to it.
  // The walk stops after an overlay or an overlay layer, whose anchors lie
  // outside it.
  std::vector<std::uint32_t> candidates;
  std::optional<std::uint32_t> hit;
  for (const auto& [key, id] : core.focus_chain.chain) {
    collect_anchored_overlays(core, key, candidates);
    if (!candidates.empty()) {
      hit = key;
      break;
    }
    const tree::ElementNode& n = tree.element(key);
    if (n.node_kind == tree::NodeKind::Overlay || n.overlay_layer) break;
  }
  if (!hit) candidates.clear();
  // Overlays an earlier focus opened are looked at again, so they close
  // when the focus has left their anchor.
  for (std::uint32_t key : state.layers) {
    const auto found = state.records.find(key);
    if (found == state.records.end() || !found->second.opened_by_focus) continue;
    if (std::find(candidates.begin(), candidates.end(), key) == candidates.end()) candidates.push_back(key);
  }

  for (std::uint32_t key : candidates) {
    if (!tree.contains(key)) continue;
    const auto found = state.records.find(key);
    if (found == state.records.end()) continue;
    tree::OverlayRecord& r = found->second;
    const bool open = hit && is_presentable(core, key) && tree::anchor_key(state, tree, key) == hit;
    if (r.opened_by_focus == open) continue;
    r.opened_by_focus = open;
    // Shown without the focus having asked: the script keeps it open. An
    // overlay whose shown flag (option 11) was written is shown by the
    // script exactly while the flag says so; any other while it can be
    // shown at all.
    const bool shows = r.option11 == 2 ? r.open : r.option11 == 1;
    const bool script = shows && !r.focus_open;
    const bool before = script || r.focus_open;
    r.focus_open = open && opens && !script;
    const bool after = script || r.focus_open;
    if (after != before) request_visibility(core, key, after, kReasonFocus);
  }
}

void settle_open_state(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  // Hover: a pending open is cancelled, and one that the hover opened or a
  // press pinned is dismissed (closing takes it off the tracked list).
  // The tracked list is copied only in a frame that closes one.
  const auto settles = [&](std::uint32_t key) { return tree.contains(key) && !is_presentable(core, key); };
  if (std::any_of(state.hover.tracked.begin(), state.hover.tracked.end(), settles)) {
    const std::vector<std::uint32_t> tracked = state.hover.tracked;
    for (std::uint32_t key : tracked) {
      if (settles(key)) close_hover(core, key, true);
    }
  }
  for (std::uint32_t key : state.layers) {
    const auto found = state.records.find(key);
    if (found == state.records.end() || !found->second.opened_by_focus || !tree.contains(key)) continue;
    if (is_presentable(core, key)) continue;
    found->second.opened_by_focus = false;
    if (std::exchange(found->second.focus_open, false)) request_visibility(core, key, false, kReasonFocus);
  }
}

}  // namespace qel_core::overlay

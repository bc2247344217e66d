#include "qel_core/overlay/anchor_state.h"

#include "qel_core/overlay/bounds.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

namespace {

// Whether the overlay's bounds window is there to hold it: it is placed in
// a window that has a bounds entry of its own. Terminal cells have none.
bool bounds_window_exists(const state::CoreState& core, const tree::OverlayRecord& r, const tree::AnchorState& a) {
  if (!a.anchored() || core.settings.terminal || !r.bounds_id) return false;
  return bounds_entry(core, *r.bounds_id) != nullptr;
}

bool anchor_state_differs(const tree::AnchorState& old, bool old_exists, const tree::AnchorState& now, bool now_exists) {
  if (!old.anchored()) return now.anchored() || old_exists != now_exists;
  if (!now.anchored()) return true;
  const bool same_target = old.kind == now.kind && (old.kind != tree::kAnchoredToNode || old.anchor == now.anchor);
  return !(old.rect == now.rect && same_target && old.side == now.side && old_exists == now_exists);
}

}  // namespace

bool store_anchor_state(state::CoreState& core, std::uint32_t key, const tree::AnchorState& state) {
  auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end()) return false;
  return store_anchor_state(core, found->second, state);
}

bool store_anchor_state(state::CoreState& core, tree::OverlayRecord& r, const tree::AnchorState& state) {
  const bool exists = bounds_window_exists(core, r, state);
  if (!anchor_state_differs(r.anchored_state, r.bounds_window_exists, state, exists)) return false;
  r.anchored_state = state;
  r.bounds_window_exists = exists;
  if (state.anchored()) {
    r.anchor_state = tree::PlacedAnchor{state.rect, state.kind == tree::kAnchoredToNode,
                                        state.kind == tree::kAnchoredToNode ? state.anchor : 0};
  } else {
    r.anchor_state.reset();
  }
  if (r.popup_limit.set && (!state.anchored() || r.popup_limit.anchor != state.rect)) {
    r.popup_limit.set = false;
    core.dispatcher.flags().overlay_refresh = true;
  }
  // The overlay is laid out and placed again against what it now stands by.
  core.layout_needed = true;
  return true;
}

}  // namespace qel_core::overlay

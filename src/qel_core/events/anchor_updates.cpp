/*
 * Finds the overlays whose anchors moved and asks for a new placement by raising one dispatcher
 * flag, overlay_refresh; no overlay is placed here. Scrolls drop the stored anchor of overlays on
 * the stack, chosen by walking up from the anchor element. Reports by id edit a flat list of
 * entries first, and only a real change goes on to look for an overlay record naming that id.
 */
#include "qel_core/events/anchor_updates.h"

#include <algorithm>

#include "qel_core/state/overlay_anchor.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

namespace {

// Same kind and equal numbers, compared as floats.
bool same_anchor(const tree::ExternalAnchor& a, const tree::ExternalAnchor& b) {
  if (a.point != b.point) return false;
  // A point uses only the first two numbers, so differences in the other two are ignored.
  const std::size_t n = a.point ? 2 : 4;
  for (std::size_t i = 0; i < n; ++i) {
    // Written as a negated equality so that a NaN counts as different.
    if (!(a.rect[i] == b.rect[i])) return false;
  }
  return true;
}

void ask_placement(state::CoreState& core) { core.dispatcher.flags().overlay_refresh = true; }

}  // namespace

bool anchored_in_subtree(const state::CoreState& core, std::uint32_t overlay_key, std::uint32_t scrolled_key) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& overlays = tree.overlays();
  const auto record = overlays.records.find(overlay_key);
  if (record == overlays.records.end() || !tree.contains(overlay_key)) return false;
  const tree::OverlayRecord& r = record->second;
  // Placed against an element, with the rectangle it used still kept.
  if (!r.anchor_state || !r.anchor_state->element || r.external_anchor) return false;
  const std::optional<std::uint32_t> anchor = tree::anchor_key(overlays, tree, overlay_key);
  if (!anchor) return false;
  const tree::ElementNode& a = tree.element(*anchor);
  if (!a.mounted || !tree.is_displayed(*anchor)) return false;
  // The walk starts at the anchor itself, so an overlay anchored directly to the scrolled node
  // matches too.
  for (std::uint32_t at = *anchor; at != layout::kNoNode; at = tree.element(at).parent) {
    if (at == scrolled_key) return true;
  }
  return false;
}

std::uint32_t replace_after_scroll(state::CoreState& core, std::uint32_t scrolled_key) {
  tree::OverlayState& overlays = core.tree().overlays();
  std::uint32_t touched = 0;
  // Forgetting an anchor changes no list, so the stack is walked in place.
  for (const std::uint32_t key : overlays.stack) {
    if (!anchored_in_subtree(core, key, scrolled_key)) continue;
    // Forgotten in both forms, so the next placement stores it again.
    tree::OverlayRecord& r = overlays.records.at(key);
    // With this gone, anchored_in_subtree answers false for the overlay, so a second scroll before
    // the next placement doesn't count it again.
    r.anchor_state.reset();
    r.anchored_state = {};
    ++touched;
  }
  if (touched != 0) ask_placement(core);
  return touched;
}

bool set_external_anchor(state::CoreState& core, std::int32_t id, std::optional<tree::ExternalAnchor> anchor) {
  tree::OverlayState& overlays = core.tree().overlays();
  std::vector<tree::ExternalAnchorEntry>& entries = overlays.external_anchors;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  if (found == entries.end()) {
    if (!anchor) return false;
    entries.push_back({id, *anchor});
  } else if (!anchor) {
    // Unordered: the last entry fills the gap.
    *found = entries.back();
    entries.pop_back();
  } else {
    if (same_anchor(found->anchor, *anchor)) return false;
    found->anchor = *anchor;
  }
  for (const auto& [key, record] : overlays.records) {
    // The flag isn't tied to one overlay, so the first match with a rectangle ends the search. The
    // answer stays true without a match, as it speaks of the entries.
    if (record.external_anchor != id) continue;
    if (state::anchor_rect(core, key)) {
      ask_placement(core);
      break;
    }
  }
  return true;
}

}  // namespace qel_core::events

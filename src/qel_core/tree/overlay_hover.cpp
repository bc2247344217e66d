/*
 * Keeps a dense list of the overlay keys whose hover state is in use beside the per-key records;
 * each listed record stores its own list index, so leaving the list needs no search.
 */
#include "qel_core/tree/overlay_hover.h"

namespace qel_core::tree {

namespace {

void untrack(HoverTracking& hover, OverlayHover& record) {
  if (!record.tracked) return;
  const std::size_t index = record.tracked_index;
  record.tracked = false;
  if (index >= hover.tracked.size()) return;
  const std::uint32_t last = hover.tracked.back();
  hover.tracked[index] = last;
  hover.tracked.pop_back();
  // Removing a from {a, b, c} gives {c, b} and c's index becomes 0; removing c leaves index 2
  // equal to the new size, so no record is rewritten.
  if (index < hover.tracked.size()) {
    if (auto moved = hover.records.find(last); moved != hover.records.end()) moved->second.tracked_index = index;
  }
}

}  // namespace

void update_tracking(HoverTracking& hover, std::uint32_t key, bool hover_overlay) {
  auto found = hover.records.find(key);
  if (found == hover.records.end()) return;
  OverlayHover& record = found->second;
  // A pending open timer alone keeps a hover overlay listed, before anything has opened.
  const bool wanted =
      hover_overlay && (record.opened_by_hover || record.held || record.pinned || record.open_timer != nullptr);
  if (wanted == record.tracked) return;
  if (!wanted) return untrack(hover, record);
  record.tracked = true;
  record.tracked_index = hover.tracked.size();
  hover.tracked.push_back(key);
}

void forget_hover(HoverTracking& hover, std::uint32_t key) {
  auto found = hover.records.find(key);
  if (found == hover.records.end()) return;
  // Must precede the erase, since it reads this record's index.
  untrack(hover, found->second);
  // A record that was only held or waiting on its timer leaves the generation unchanged.
  if (found->second.opened_by_hover || found->second.pinned) ++hover.generation;
  hover.records.erase(found);
}

}  // namespace qel_core::tree

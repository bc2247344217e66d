/*
 * Filters queued node events overtaken by their node's release: `note_released` stores list
 * lengths, `prune` compares positions with them, and `take` clears them as it empties the list.
 */
#include "qel_core/tree/node_events.h"

#include <utility>

namespace qel_core::core::inline events {

void NodeEventList::note_released(node_id::NodeId id) {
  if (events_.empty()) return;
  if (!log_) log_.emplace();
  // A later release of a reused id covers more of the list.
  log_->removals[id] = events_.size();
}

// An id released at length 4 loses its kind 3 and 6 events at positions 0 to 3; one at 4 stays.
// Positions shift here, so the noted lengths are used once and cleared.
void NodeEventList::prune() {
  if (!log_ || log_->removals.empty()) return;
  const std::unordered_map<node_id::NodeId, std::uint64_t> removals = std::exchange(log_->removals, {});
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    NodeEvent& e = events_[i];
    if (e.kind == kNodeEventAnnounce || e.kind == kNodeEventPaintOrder) {
      const auto removed = removals.find(e.node);
      if (removed != removals.end() && i < removed->second) continue;
      if (e.kind == kNodeEventAnnounce && i >= log_->processed) log_->announced.insert(e.node);
    }
    if (kept != i) events_[kept] = std::move(e);
    ++kept;
  }
  events_.resize(kept);
  log_->processed = events_.size();
}

std::vector<NodeEvent> NodeEventList::take() {
  if (log_) {
    log_->removals.clear();
    log_->processed = 0;
  }
  return std::exchange(events_, {});
}

}  // namespace qel_core::core::events

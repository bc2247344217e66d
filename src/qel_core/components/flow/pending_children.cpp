/*
 * Steps once through the pending entries, releasing skipped and unwanted ones and returning the
 * next wanted one.
 */
#include "qel_core/components/flow/pending_children.h"

namespace qel_core::core::components::inline flow {

std::optional<PendingChild> PendingChildren::next_live_child() {
  if (skip_ > 0) {
    // Clamped to the list: skipping 8 of 5 entries ends at 5.
    const std::size_t end = std::min(entries_.size(), at_ + skip_);
    for (; at_ < end; ++at_) entries_[at_] = PendingChild{};
    skip_ = 0;
  }
  while (at_ < entries_.size()) {
    // Moved out first, so no entry is met twice.
    PendingChild entry = std::move(entries_[at_++]);
    if (std::holds_alternative<element::reactive::ValueRef>(entry.content)) return entry;
    if ((entry.flags & kKeepWhenAlive) != 0 && runtime_.live(entry.owner)) return entry;
    // Not wanted: the instance goes with all its parts here.
  }
  return std::nullopt;
}

}  // namespace qel_core::core::components::flow

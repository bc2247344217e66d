/*
 * Copies the records into one update in their given order, which matters because an entry's first
 * field is its index in that order; no records give an update with no entries.
 */
#include "qel_core/list/sticky_update.h"

#include <cstddef>
#include <cstdint>

namespace qel_core::list {

records::SetStickyList sticky_list_update(records::NodeId container, const std::vector<StickyRecord>& records) {
  records::SetStickyList update{container, {}};
  update.entries.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const StickyRecord& r = records[i];
    update.entries.emplace_back(records::StickyEntry{static_cast<std::uint32_t>(i), static_cast<records::NodeId>(r.node),
                                                r.stick_at, r.release_at, r.pair[0] != 0, r.pair[1]});
  }
  return update;
}

}  // namespace qel_core::list

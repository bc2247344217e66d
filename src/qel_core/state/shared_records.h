// The two bookkeeping steps of the core's tables of waiting requests.
//
// A request that waits for an answer is filed in a core table under an id
// taken from its kind's counter (`insert_under_fresh_id`); the platform's
// answer names the id. Its asker keeps a share of the shared record it
// waits on (a reply slot); an asker that gives up drops its share, and
// `sweep_shared_records` then finds the records that only the table still
// holds and removes them. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace qel_core::state {

// Files `record` under the counter's next value and answers that id; the
// counter moves on by one and wraps at 2^32. The bits of `marked` are set
// in every id (native code's ids carry a bit that keeps them apart from
// the script's) and are left out of the count. A record still filed under
// the id from before a wrap is released.
template <class Table, class Record>
std::uint32_t insert_under_fresh_id(Table& table, std::uint32_t& counter, Record&& record, std::uint32_t marked = 0) {
  const std::uint32_t id = marked | (++counter & ~marked);
  table.insert_or_assign(id, std::forward<Record>(record));
  return id;
}

// Whether a table's share is the only one left of a shared record (an empty
// record counts as given up too).
template <class Shared>
bool held_by_table_alone(const Shared& record) {
  return !record || record.use_count() < 2;
}

// Removes every entry of `table` whose shared record (`record_of(entry)`)
// only the table holds, keeping the order of the others; answers how many
// went.
template <class Table, class RecordOf>
std::size_t sweep_shared_records(Table& table, RecordOf record_of) {
  return std::erase_if(table, [&](const auto& entry) { return held_by_table_alone(record_of(entry)); });
}

// The same for a map whose values are the shared records.
template <class Map>
std::size_t sweep_shared_records(Map& table) {
  return sweep_shared_records(table, [](const auto& entry) -> const auto& { return entry.second; });
}

}  // namespace qel_core::state

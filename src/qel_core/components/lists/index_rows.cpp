/*
 * Keeps rows that are bound to positions in step with a changing source, beside small helpers for
 * index signals and sorted spans. `realign_rows` copies the row map, reads the old positions, maps
 * them to new ones, then moves or disposes each row and refreshes the cached values. The map is
 * borrowed only to copy, erase or store entries. Signals, owners and the producer are used between
 * those borrows, since they may run code that reaches the map.
 */
#include "qel_core/components/lists/index_rows.h"

#include <algorithm>
#include <string>

#include "qel_core/components/flow/deferred_row.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline lists {

namespace {

namespace r = reactive;
using executor::BorrowFlag;

// A live row's index, read untracked; a dead signal is a broken record.
uint64_t read_row_index(r::ReactiveHandle signal) {
  std::expected<uint64_t, r::Failure> value = r::get<uint64_t>(signal, kSignalWord, false);
  if (!value) qel_util::invariant_stop(std::string(kSignalWord) + std::string(r::kDisposedSuffix));
  return *value;
}

// Working copy of one row during a realignment. `target` stays empty when the diff gives the row's
// old position no new one.
struct RealignedRow {
  uint32_t key = 0;
  r::ReactiveHandle index_signal;
  r::OptionalHandle owner;
  uint64_t old_index = 0;
  std::optional<uint64_t> target;
};

}  // namespace

void realign_rows(RowMap& rows, const list::ListDiff* change, uint64_t new_length, const RowValueProducer& producer) {
  std::vector<RealignedRow> snapshot;
  {
    BorrowFlag::Read read(rows.borrow);
    snapshot.reserve(rows.rows.size());
    for (const auto& [key, entry] : rows.rows) snapshot.push_back({key, entry.index_signal, entry.scope, 0, {}});
  }
  // Signals are read with no borrow held: what a read or write runs may
  // look at the map. A row whose owner went is only removed: its index
  // signal went with the owner.
  for (RealignedRow& row : snapshot) {
    if (r::is_live_handle(row.owner)) row.old_index = read_row_index(row.index_signal);
  }
  if (change) {
    std::vector<uint32_t> old_positions;
    old_positions.reserve(snapshot.size());
    // Rows with a dead owner are included with index 0, so that `mapped[i]` still belongs to
    // `snapshot[i]`. An index too large for 32 bits becomes UINT32_MAX, as cutting it off could
    // name a wrong low row.
    for (const RealignedRow& row : snapshot) {
      old_positions.push_back(row.old_index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(row.old_index));
    }
    std::vector<std::optional<uint32_t>> mapped = change->map_old_indices(old_positions);
    for (size_t i = 0; i < snapshot.size(); ++i) {
      if (mapped[i]) snapshot[i].target = *mapped[i];
    }
  } else {
    for (RealignedRow& row : snapshot) row.target = row.old_index;
  }
  // Positions taken by rows that followed their items. With rows 0 to 4 and item 2 removed, the
  // targets are 0, 1, none, 2 and 3, so old position 2 is claimed and its former row goes. Had
  // item 2 been replaced in place, 2 would be free and the row would stay.
  std::vector<uint64_t> claimed;
  for (const RealignedRow& row : snapshot) {
    if (row.target && r::is_live_handle(row.owner)) claimed.push_back(*row.target);
  }
  std::sort(claimed.begin(), claimed.end());

  std::vector<uint32_t> removed;
  std::vector<std::pair<uint32_t, uint64_t>> kept;
  for (const RealignedRow& row : snapshot) {
    // Checked again for each row, because an index write or a disposal earlier in this loop may
    // have ended its owner.
    if (!r::is_live_handle(row.owner)) {
      removed.push_back(row.key);
      continue;
    }
    std::optional<uint64_t> target = row.target;
    // A row whose item went shows what now sits at its position, unless a
    // row that moved there shows it already.
    if (!target && !std::binary_search(claimed.begin(), claimed.end(), row.old_index)) target = row.old_index;
    if (target && *target < new_length) {
      (void)flow::write_index_signal(row.index_signal, *target);
      if (producer) kept.emplace_back(row.key, *target);
      continue;
    }
    r::dispose_owner_handle(row.owner);
    removed.push_back(row.key);
  }
  if (!removed.empty()) {
    BorrowFlag::Write write(rows.borrow);
    for (uint32_t key : removed) rows.rows.erase(key);
  }
  if (!producer || kept.empty()) return;
  for (const auto& [key, position] : kept) {
    // The producer runs before the write borrow is taken. The row is then looked up anew, since
    // the producer may have caused its removal.
    const std::optional<uint64_t> value = r::untracked([&] { return producer(position); });
    BorrowFlag::Write write(rows.borrow);
    if (auto at = rows.rows.find(key); at != rows.rows.end()) at->second.key = value;
  }
}

bool index_eq(const r::ValueBox& a, const r::ValueBox& b) { return r::equal_as<uint64_t>(a, b); }

// Either `shared` or `second` is set in the result, never both. Without a shared handle `extra` is
// not kept, and with one `second` is ignored.
IndexSignals make_index_signals(uint64_t first, uint64_t second, std::optional<r::ReactiveHandle> shared,
                                r::ValueRef extra) {
  IndexSignals made;
  made.first = r::create_signal(r::make_value<uint64_t>(first), r::Equality::Custom, index_eq);
  if (shared) {
    made.shared = shared;
    made.extra = std::move(extra);
  } else {
    made.second = r::create_signal(r::make_value<uint64_t>(second), r::Equality::Custom, index_eq);
  }
  return made;
}

std::optional<std::pair<uint64_t, uint64_t>> find_row_below(RowMap& rows, uint64_t limit) {
  std::vector<RowEntry> entries;
  {
    BorrowFlag::Read read(rows.borrow);
    entries.reserve(rows.rows.size());
    for (const auto& [key, entry] : rows.rows) entries.push_back(entry);
  }
  for (const RowEntry& entry : entries) {
    if (!r::is_live_handle(entry.scope)) continue;
    const uint64_t index = read_row_index(entry.index_signal);
    // A live row at or past the limit, or one without a cached value, is passed over and the
    // search goes on.
    if (index < limit && entry.key) return std::pair{index, *entry.key};
  }
  return std::nullopt;
}

std::vector<Span> spans_from_starts(std::span<const uint32_t> starts, uint32_t delta) {
  std::vector<Span> spans;
  spans.reserve(starts.size());
  for (uint32_t start : starts) spans.push_back({start, start + delta});
  return spans;
}

void sort_spans_into(SpanList& record, uint32_t first, uint32_t second, std::vector<Span> spans) {
  const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  if (spans.size() <= kInsertionSortSpans) {
    for (size_t i = 1; i < spans.size(); ++i) {
      const Span moving = spans[i];
      size_t j = i;
      // The strict comparison stops at an equal start, so equal spans keep their order just as in
      // the stable sort below.
      for (; j > 0 && by_start(moving, spans[j - 1]); --j) spans[j] = spans[j - 1];
      spans[j] = moving;
    }
  } else {
    std::stable_sort(spans.begin(), spans.end(), by_start);
  }
  record.tag = SpanList::kFilled;
  record.spans = std::move(spans);
  record.first = first;
  record.second = second;
  record.state = SpanList::kFresh;
}

void order_pair(std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>>& pair) {
  // Equal pairs stay as they are; (4, 1) and (2, 9) swap because 2 is below 4.
  if (pair.second < pair.first) std::swap(pair.first, pair.second);
}

}  // namespace qel_core::components::lists

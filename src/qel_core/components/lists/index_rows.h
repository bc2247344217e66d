// Index-bound rows: rows that show whatever item sits at their position,
// with the position in an index signal. When the source changes, the rows
// follow their items to the new positions (`realign_rows`); a row whose
// item went keeps its position when no moved row claims it, and a row left
// without a position below the new length is disposed. Also the small
// helpers around such rows: their index signals, finding a row below a
// limit, and sorted lists of position spans.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/components/lists/list_record.h"
#include "qel_core/list/list_diff.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::components::inline lists {

// The row map of index-bound rows: the list's row scopes, keyed by row, each
// with its owner, index signal and cached value (the key of the item shown).
using RowMap = ListRowScopes;
using RowEntry = RowScope;

// The cached value of the row that now shows `position`; read untracked.
using RowValueProducer = std::function<std::optional<uint64_t>(uint64_t position)>;

// Moves the rows of `rows` to the positions `change` gives their old ones
// (none: the source only changed length), reuses the unclaimed old position
// of a row whose item went, and disposes (and removes) every row whose
// owner is not live or whose position is not below `new_length`. With a
// producer, each kept row's cached value is set to what it answers for the
// row's position.
void realign_rows(RowMap& rows, const list::ListDiff* change, uint64_t new_length,
                  const RowValueProducer& producer = nullptr);

// The equality of index signals: the same word.
bool index_eq(const reactive::ValueBox& a, const reactive::ValueBox& b);

// A row's index signals: with `shared` one signal holding `first` (the
// caller's handle and extra record travel with it); else two, holding
// `first` and `second`.
struct IndexSignals {
  reactive::ReactiveHandle first;
  std::optional<reactive::ReactiveHandle> second;
  std::optional<reactive::ReactiveHandle> shared;
  reactive::ValueRef extra;
};
IndexSignals make_index_signals(uint64_t first, uint64_t second, std::optional<reactive::ReactiveHandle> shared,
                                reactive::ValueRef extra);

// The first row, in the map's order, whose owner is live, whose index
// (read untracked) is below `limit` and that has a cached value: its index
// and that value.
std::optional<std::pair<uint64_t, uint64_t>> find_row_below(RowMap& rows, uint64_t limit);

// Position spans: start and end.
struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};
struct SpanList {
  static constexpr uint8_t kFilled = 1;
  static constexpr uint8_t kFresh = 3;
  uint8_t tag = 0;
  std::vector<Span> spans;
  uint32_t first = 0;
  uint32_t second = 0;
  uint8_t state = kFresh;
};
// Lists of up to this many spans are sorted by insertion.
inline constexpr size_t kInsertionSortSpans = 20;

// One span (start, start + delta) per start, in order.
std::vector<Span> spans_from_starts(std::span<const uint32_t> starts, uint32_t delta);
// Sorts the spans by start, keeping equal starts in order, and fills the
// record with them and the two values.
void sort_spans_into(SpanList& record, uint32_t first, uint32_t second, std::vector<Span> spans);
// Puts the lexicographically smaller pair first.
void order_pair(std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>>& pair);

}  // namespace qel_core::components::lists

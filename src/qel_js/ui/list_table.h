// The script host's list table: for each virtualised list (by its node id)
// the `ListState` that the list module (list.h) and the list-row entry
// (list_rows.h) work on, and the context's cache of the names they read.
//
// Engine thread only; the table is borrowed only for lookups, insertions and
// removals and never held while script runs, so script code called from a
// list may itself use lists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qel_core/list/list_diff.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::inline ui::list_table {

using qel_core::reactive::ReactiveHandle;

// One row slot of a list: the cell element that shows an item, the memo of
// its item, the signal of its index and the owner of its content.
struct ListRow {
  bool live = false;
  handles::HeldValue cell;
  handles::HeldValue item;
  handles::HeldValue index;
  ReactiveHandle owner{qel_core::reactive::kNone, 0};
};

struct ListState {
  // Viewability: a pending timer and the number setTimeout answered.
  bool timer_pending = false;
  double timer_id = 0;
  // Diffs not yet sent to the native list, oldest first.
  std::vector<qel_core::list::ListDiffRef> pending;
  // The row slots, by slot number (empty entries are not live).
  std::vector<ListRow> rows;
  // The owners of the header and footer content, and of the empty content.
  std::vector<ReactiveHandle> slot_owners;
  std::optional<ReactiveHandle> empty_owner;
  handles::HeldValue props;
  handles::HeldValue node;
  // The data memo (undefined until it is made).
  handles::HeldValue data;
  // The source's length as last seen.
  int64_t row_count = 0;
  // The range last reported to the script and last received from the
  // native list.
  int64_t reported_first = -1, reported_last = -1;
  int64_t received_first = -1, received_last = -1;
  // The owner current when the list was made.
  ReactiveHandle parent_owner{qel_core::reactive::kNone, 0};
  // Whether the source as last seen is an array source.
  bool source_is_array = false;
};

using ListTable = borrow::BorrowCell<std::unordered_map<uint32_t, std::unique_ptr<ListState>>>;

// The names the list reads, interned once per context.
enum class Name : uint8_t {
  Length, At, SpliceFrom, Header, Footer, Empty, OnViewableItemsChange, InitialScrollIndex, InitialScrollAtEnd, Ref,
  Each, KeyExtractor, Children, Separator, Inverted, First, Last, ViewabilityConfig, MinimumViewTime, Key, Id,
};
inline constexpr size_t kNameCount = 21;
// The forwarded names with slots: 44 plain ones, then three with defaults.
inline constexpr size_t kForwardedCount = 47;

struct ListNames {
  bool made = false;
  std::array<JSAtom, kNameCount> own{};
  std::array<JSAtom, kForwardedCount> forwarded{};
};

}  // namespace qel_js::ui::list_table

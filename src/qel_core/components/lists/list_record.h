// Component lists: what a list element of a component view hands to the
// component runtime (`ListSpec`), and what the runtime keeps per list node
// (`ListRecord`).
//
// A view does not build a list's rows itself: it says how many rows there
// are (a count source or a fixed count), how to key them (a key list, a key
// per row index, or no keys) and how to build one row. The list element
// decides which rows are bound to its cell slots; each bound slot holds a
// cell element with a component instance whose view is the row builder's
// output for the row the slot shows. The record keeps the row count and
// keys the list element was last told, the instances in its slots and the
// scopes of its materialised rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/messages/prop.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/list/list_diff.h"
#include "qel_core/records/node_id.h"
#include "qel_util/rc.h"

namespace qel_core::core::components::inline lists {

// Lists of up to this many rows keep all their keys and diff them fully.
inline constexpr uint32_t kMaxKeyedRows = 4096;
// Above it, a change is matched through windows of this many rows below
// and one more above the materialised rows.
inline constexpr uint32_t kWindowBelow = 256;
inline constexpr uint32_t kWindowAbove = 257;
// The row word of a slot that shows no row.
inline constexpr uint64_t kNoRow = ~uint64_t{0};

// The row count of a list; tracked reads make the row keys follow it.
class ListCountSource : public qel_util::RcCounted {
 public:
  virtual ~ListCountSource() = default;
  virtual uint32_t count() = 0;
};
// All row keys at once (keys mode 0).
class ListKeySource : public qel_util::RcCounted {
 public:
  virtual ~ListKeySource() = default;
  virtual list_diff::KeyListRef keys() = 0;
};
// The key of one row (keys mode 1); read without tracking.
class RowKeyFunction : public qel_util::RcCounted {
 public:
  virtual ~RowKeyFunction() = default;
  virtual uint64_t key(uint32_t row) = 0;
};
// Builds the view of one row; the index signal (u64) follows the row when
// rows move.
class RowBuilder : public qel_util::RcCounted {
 public:
  virtual ~RowBuilder() = default;
  virtual std::optional<ElementBuilder> build(uint32_t row, reactive::ReactiveHandle index_signal) = 0;
};

namespace detail {
template <class F>
struct CountFn final : ListCountSource {
  explicit CountFn(F f) : f(std::move(f)) {}
  uint32_t count() override { return f(); }
  F f;
};
template <class F>
struct KeysFn final : ListKeySource {
  explicit KeysFn(F f) : f(std::move(f)) {}
  list_diff::KeyListRef keys() override { return f(); }
  F f;
};
template <class F>
struct KeyFn final : RowKeyFunction {
  explicit KeyFn(F f) : f(std::move(f)) {}
  uint64_t key(uint32_t row) override { return f(row); }
  F f;
};
template <class F>
struct BuildFn final : RowBuilder {
  explicit BuildFn(F f) : f(std::move(f)) {}
  std::optional<ElementBuilder> build(uint32_t row, reactive::ReactiveHandle signal) override { return f(row, signal); }
  F f;
};
}  // namespace detail

template <class F>
qel_util::Rc<ListCountSource> make_count_source(F f) {
  return qel_util::Rc<ListCountSource>(new detail::CountFn<F>(std::move(f)));
}
template <class F>
qel_util::Rc<ListKeySource> make_key_source(F f) {
  return qel_util::Rc<ListKeySource>(new detail::KeysFn<F>(std::move(f)));
}
template <class F>
qel_util::Rc<RowKeyFunction> make_key_function(F f) {
  return qel_util::Rc<RowKeyFunction>(new detail::KeyFn<F>(std::move(f)));
}
template <class F>
qel_util::Rc<RowBuilder> make_row_builder(F f) {
  return qel_util::Rc<RowBuilder>(new detail::BuildFn<F>(std::move(f)));
}

enum class KeysMode : uint64_t { KeyList = 0, PerRow = 1, None = 2 };

// A delay as seconds and nanoseconds; nanoseconds all ones: none.
struct RangeDelay {
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  uint64_t seconds = 0;
  uint32_t nanos = kNone;
};

struct ListSpec {
  KeysMode keys_mode = KeysMode::None;
  qel_util::Rc<ListKeySource> key_list;
  qel_util::Rc<RowKeyFunction> key_function;
  // A prop for the list node, applied on its first mount only.
  std::optional<element::prop::PropValue> pending_command;
  RangeDelay range_delay;
  qel_util::Rc<RowBuilder> row_builder;
  // Absent: the count is `fixed_count`.
  qel_util::Rc<ListCountSource> count_source;
  uint32_t fixed_count = 0;
  reactive::ValueRef second_value;
  PlainValueRecord value;
  // Taken (tag 2): no owner information.
  reactive::OptionalHandle owner{reactive::OptionalHandle::kTaken, 0, 0};
};

// One materialised row: its scope, its index signal and its key (when the
// list has keys).
struct RowScope {
  reactive::OptionalHandle scope;
  reactive::ReactiveHandle index_signal;
  std::optional<uint64_t> key;
};
// The materialised rows of a list, by the host of the row's instance.
struct ListRowScopes {
  element::task::BorrowFlag borrow;
  std::unordered_map<NodeId, RowScope> rows;
};
using ListRowScopesRef = std::shared_ptr<ListRowScopes>;

// The owner a list was last mounted under (taken: none).
struct OwnerCell {
  reactive::OptionalHandle owner{reactive::OptionalHandle::kTaken, 0, 0};
};

// Row count and keys, as a list element was told them.
struct RowsState {
  uint32_t count = 0;
  list_diff::KeyListRef keys;
};

struct RowRange {
  uint32_t first = 0;
  uint32_t last = 0;
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

struct ListRecord {
  NodeId node = 0;
  // By cell slot number: the host of the slot's instance (A) and, for a
  // slot-named list, the host of the row instance inside it (B); 0: none.
  std::vector<NodeId> slot_instances;
  std::vector<NodeId> inner_instances;
  RangeDelay range_delay;
  // The delayed range event; replacing or dropping it cancels it.
  std::optional<element::task::TaskHandle> range_timer;
  std::shared_ptr<OwnerCell> owner_cell = std::make_shared<OwnerCell>();
  qel_util::Rc<RowBuilder> row_builder;
  ListRowScopesRef row_scopes = std::make_shared<ListRowScopes>();
  // None above kMaxKeyedRows rows or without keys.
  list_diff::KeyListRef keys;
  qel_util::Rc<RowKeyFunction> key_function;
  reactive::ValueRef second_value;
  // A slot-named list's rows are framed by this host object (a slot with a
  // value puts it here); none: by a frame that only shows the row.
  qel_util::Rc<HostObject> slot_value;
  bool has_memo = false;
  reactive::ReactiveHandle memo;
  std::optional<RowRange> sent_range;
  std::optional<RowRange> reported_range;
  NodeId owner_host = 0;
  uint32_t count = 0;
  bool slot_named = false;
  // The plain value record of the last mount, which the next one is
  // compared with.
  PlainValueRecord value;
};

}  // namespace qel_core::core::components::lists

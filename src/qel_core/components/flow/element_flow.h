// Element flow: shows one row of elements per item of a list, keeps each row
// across changes of the list by the item's key, and gives each row an item
// signal and an index signal. Reusing a row only writes those signals, so
// its elements update in place, and the child list handed to the sink
// carries `Keep` entries for it. Rows first seen past position 31 of one
// reconcile are deferred when the flow has a patch sink: they show a
// placeholder element (keyed U+0001, row number, "p") whose handler asks for
// the row, and the build effect renders it and sends a `RowPatch`.
//
// The flow is one template over the item type; its traits give the item's
// key, how keys and items compare, and the hash of keys. The component
// children flow repeats child references (`KeyedFlow`); the opened-windows
// host repeats window items.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/components/flow/child_entry.h"
#include "qel_core/components/flow/deferred_row.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/components/flow/view_op.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

inline constexpr std::string_view kSignalTypeMessage = "a signal holds its type";
// New rows at positions below this are rendered at once.
inline constexpr uint64_t kRenderedAtOnce = 32;
// More created rows than this turn the in-order pass off for the next run.
inline constexpr size_t kCreatedPositions = 8;

enum class FlowRowState : uint32_t { Rendered = 0, Deferred = 1, Taken = 2 };

template <class Traits>
struct ElementFlowRow {
  using State = FlowRowState;
  using Item = typename Traits::Item;
  using Key = typename Traits::Key;
  State state = State::Rendered;
  // Rendered: the item and index signals. Deferred: the item and index.
  r::ReactiveHandle item_signal;
  r::ReactiveHandle index_signal;
  Item item{};
  std::optional<uint64_t> index;
  r::OptionalHandle owner;
  std::vector<RowKey> child_keys;
  uint64_t row_id = 0;
  Key key{};
};

// The keys of the i-th builder of row `row_id`.
RowKey row_child_key(uint64_t row_id, uint64_t i);

// Appends one `Built` entry per builder (keyed as above, carrying `owner`)
// and answers their keys.
std::vector<RowKey> build_children(components::ChildList& out, uint64_t row_id, r::OptionalHandle owner,
                                   std::vector<ElementBuilder> builders);

template <class Traits>
class ElementFlow final : public components::FlowObject {
 public:
  using Item = typename Traits::Item;
  using Key = typename Traits::Key;
  using Row = ElementFlowRow<Traits>;
  using Items = std::vector<Item>;
  using Source = std::function<std::expected<Items, r::Failure>()>;
  using Render = std::function<components::RenderResult(r::ReactiveHandle item, r::ReactiveHandle index)>;

  // `in_order` is the first value of the in-order flag (see `in_order`).
  ElementFlow(std::variant<Items, Source> source, Render render, bool in_order = true);

  // Mounts the flow under the current owner: the version signal (with a
  // patch sink), the teardown cleanup, the reconcile effect and, with a
  // patch sink, the build effect.
  r::Done start(ChildSinkRef sink, RowPatchSinkRef patch_sink) override;

  // One reconcile run, and one run of the deferred-row build (the effects'
  // bodies).
  r::Computed keyed_update(const ChildSinkRef& sink);
  r::Computed keyed_refresh(const RowPatchSinkRef& sink);
  // Disposes every row scope.
  void keyed_teardown();

  const std::vector<Row>& rows() const { return rows_; }
  // The next reconcile first walks old and new rows side by side; set while
  // the last run made at most 8 rows, none with a key seen before it.
  bool in_order() const { return in_order_; }
  const RowQueueRef& pending() const { return pending_; }
  std::optional<r::ReactiveHandle> refresh_counter() const { return refresh_counter_; }

 private:
  struct NewRow {
    r::OptionalHandle owner;
    r::ReactiveHandle item;
    r::ReactiveHandle index;
    std::vector<ElementBuilder> builders;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return Traits::hash(key); }
  };
  struct KeyEq {
    bool operator()(const Key& a, const Key& b) const { return Traits::same_key(a, b); }
  };
  NewRow new_row(const Item& item, uint64_t index);
  // Reuse of `row` for `item` at position p.
  void revisit_row(Row& row, const Item& item, uint64_t p, const std::vector<uint64_t>& pending,
                   components::ChildList& out);
  void drop_row(Row& row);
  r::OptionalHandle entry_owner() const;

  std::variant<Items, Source> source_;
  Render render_;
  RowQueueRef pending_;
  executor::BorrowFlag rows_borrow_;
  std::vector<Row> rows_;
  std::unordered_map<uint64_t, uint64_t> deferred_index_;
  uint64_t next_row_id_ = 0;
  std::optional<r::ReactiveHandle> refresh_counter_;
  // Absent until mounted (tag 2: not captured).
  r::OptionalHandle mount_owner_{r::OptionalHandle::kTaken, 0, 0};
  bool has_patch_sink_ = false;
  bool in_order_ = true;
};

// The item signal's equality: the traits' item comparison.
template <class Traits>
bool flow_item_equal(const r::ValueBox& a, const r::ValueBox& b) {
  using Item = typename Traits::Item;
  const Item* x = r::value_as<Item>(&a);
  const Item* y = r::value_as<Item>(&b);
  return x != nullptr && y != nullptr && Traits::same_item(*x, *y);
}

}  // namespace qel_core::components::flow

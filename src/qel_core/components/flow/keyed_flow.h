// The keyed children flow: a `Custom` flow that shows a component's
// children, one row per child, rendered by the view's children render
// function and kept across changes by key.
//
// A row owns the scope it was rendered in, with two signals: the item (the
// child reference) and its index. Reusing a row only writes those signals,
// so its children update in place; the child list handed to the sink then
// carries `Keep` entries for it. Rows first seen past position 31 of one
// reconcile are deferred when the flow has a patch sink: they show a
// placeholder element (keyed U+0001, row id, "p") whose handler asks for the
// row, and the refresh effect renders it and sends a `RowPatch`.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/view_op.h"
#include "qel_core/components/flow/child_entry.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"

namespace qel_core::core::components::inline flow {

namespace r = element::reactive;

inline constexpr std::string_view kSignalTypeMessage = "a signal holds its type";
// New rows at positions below this are rendered at once.
inline constexpr uint64_t kRenderedAtOnce = 32;
// More created rows than this turn the in-order pass off for the next run.
inline constexpr size_t kCreatedPositions = 8;

// One child of a component as the flow sees it: its NodeId (the row key)
// and a version that changes when the child was replaced in place.
struct ChildRef {
  NodeId node = 0;
  uint8_t version = 0;
  friend bool operator==(const ChildRef&, const ChildRef&) = default;
};
using ChildRefs = std::vector<ChildRef>;

struct FlowRow {
  enum class State : uint32_t { Rendered = 0, Deferred = 1, Taken = 2 };
  State state = State::Rendered;
  // Rendered: the item and index signals. Deferred: the item and index.
  r::ReactiveHandle item_signal;
  r::ReactiveHandle index_signal;
  ChildRef item;
  std::optional<uint64_t> index;
  r::OptionalHandle owner;
  std::vector<RowKey> child_keys;
  uint64_t row_id = 0;
  uint32_t key = 0;
};

// The ids of deferred rows asked for, shared with their placeholders.
struct PendingRefresh : qel_util::RcCounted {
  element::task::BorrowFlag borrow;
  std::vector<uint64_t> ids;
};

class KeyedFlow final : public element::flow::FlowObject {
 public:
  using Source = std::function<std::expected<ChildRefs, r::Failure>()>;
  using Render = std::function<element::flow::RenderResult(r::ReactiveHandle item, r::ReactiveHandle index)>;

  KeyedFlow(std::variant<ChildRefs, Source> source, Render render);

  // Mounts the flow under the current owner: the refresh counter (with a
  // patch sink), the teardown cleanup, the reconcile effect and, with a
  // patch sink, the refresh effect.
  r::Done start(ChildSinkRef sink, RowPatchSinkRef patch_sink) override;

  // One reconcile run, and one refresh run (the effects' bodies).
  r::Computed keyed_update(const ChildSinkRef& sink);
  r::Computed keyed_refresh(const RowPatchSinkRef& sink);
  // Disposes every row scope.
  void keyed_teardown();

  const std::vector<FlowRow>& rows() const { return rows_; }
  bool in_order() const { return in_order_; }
  const qel_util::Rc<PendingRefresh>& pending() const { return pending_; }
  std::optional<r::ReactiveHandle> refresh_counter() const { return refresh_counter_; }

 private:
  struct NewRow {
    r::OptionalHandle owner;
    r::ReactiveHandle item;
    r::ReactiveHandle index;
    std::vector<ElementBuilder> builders;
  };
  NewRow new_row(ChildRef item, uint64_t index);
  // Reuse of `row` for `item` at position p.
  void revisit_row(FlowRow& row, ChildRef item, uint64_t p, const std::vector<uint64_t>& pending,
                   element::flow::ChildList& out, r::OptionalHandle entry_owner);
  void drop_row(FlowRow& row);
  r::OptionalHandle entry_owner() const;

  std::variant<ChildRefs, Source> source_;
  Render render_;
  qel_util::Rc<PendingRefresh> pending_;
  element::task::BorrowFlag rows_borrow_;
  std::vector<FlowRow> rows_;
  std::unordered_map<uint64_t, uint64_t> deferred_index_;
  uint64_t next_row_id_ = 0;
  std::optional<r::ReactiveHandle> refresh_counter_;
  // Absent until mounted (tag 2: not captured).
  r::OptionalHandle mount_owner_{r::OptionalHandle::kTaken, 0, 0};
  bool has_patch_sink_ = false;
  bool in_order_ = true;
};
using KeyedFlowRef = qel_util::Rc<KeyedFlow>;

// The key of the i-th builder of row `row_id`, and of a deferred row's
// placeholder.
RowKey row_child_key(uint64_t row_id, uint64_t i);
RowKey placeholder_key(uint64_t row_id);

// Appends one `Built` entry per builder (keyed as above, carrying `owner`)
// and answers their keys.
std::vector<RowKey> build_children(element::flow::ChildList& out, uint64_t row_id, r::OptionalHandle owner,
                                   std::vector<ElementBuilder> builders);

// The placeholder's handler: asks for the row to be rendered. A counter
// whose node is gone makes it do nothing.
void request_row_refresh(PendingRefresh& pending, uint64_t row_id, r::ReactiveHandle counter);

}  // namespace qel_core::core::components::flow

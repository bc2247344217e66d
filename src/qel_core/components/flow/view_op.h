// The view op queue: what view effects and flows leave for the component
// update passes.
//
// When something a view effect or a flow reads changes, it does not touch
// the node tree: it appends one `ViewOp` with the new result to the core's
// `ViewOpQueue`, and the component update passes take the whole list out
// and apply it in order. The queue is shared by the core and by every effect
// that appends to it; a borrow flag guards it, and a conflicting borrow is a
// broken invariant.
//
// A `ViewOp` names its target by `NodeId`, except the flow kinds 3 and 4,
// whose target is a flow id of the flow table.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "qel_core/components/props/element_props.h"
#include "qel_core/components/flow/child_entry.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/list/list_diff.h"
#include "qel_core/records/node_id.h"
#include "qel_util/rc.h"

namespace qel_core::core::components::inline flow {

using node_id::NodeId;

// 0: the new text of a bare-text row of the target instance.
struct RowTextOp {
  static constexpr uint32_t kKind = 0;
  NodeId row = 0;
  StrRef text;
};
// 1: the new prop part of an element of the target instance's view.
struct ElementPropsOp {
  static constexpr uint32_t kKind = 1;
  NodeId element = 0;
  std::unique_ptr<ElementProps> props;
};
// 2: the new style entries of an element of the target instance's view.
struct ElementStyleOp {
  static constexpr uint32_t kKind = 2;
  NodeId element = 0;
  style::StyleEntries entries;
};
// 3: a flow's new children, replacing its previous ones.
struct ChildListOp {
  static constexpr uint32_t kKind = 3;
  element::flow::ChildList children;
};
// 4: row patches of a keyed children flow.
struct RowPatchesOp {
  static constexpr uint32_t kKind = 4;
  std::vector<element::flow::RowPatch> patches;
};
// 5: the new plain value of the target node, with the owner current when it
// was computed (an op made under no owner or the detached owner is never
// applied).
struct PlainValueOp {
  static constexpr uint32_t kKind = 5;
  reactive::OptionalHandle owner;
  PlainValueRecord value;
};
// 6: the new style entries of the target instance's own element.
struct HostStyleOp {
  static constexpr uint32_t kKind = 6;
  style::StyleEntries entries;
};
// 7: new props given to the component hosted by the target node.
struct GivenPropsOp {
  static constexpr uint32_t kKind = 7;
  std::unique_ptr<ElementProps> props;
};
// 8: the new row count and keys of the target list node.
struct ListRowsOp {
  static constexpr uint32_t kKind = 8;
  struct DiffOffer {
    bool present = false;
    list_diff::KeyListRef base_keys;
    list_diff::ListDiffRef diff;
  };
  uint32_t count = 0;
  reactive::OptionalHandle owner;
  list_diff::KeyListRef keys;  // null: none
  DiffOffer offer;
};

// Kinds 0, 1 and 2 name the owner host as the op's id and the element in
// their payload; kind 6 names the host element itself.
using ViewOpPayload = std::variant<RowTextOp, ElementPropsOp, ElementStyleOp, ChildListOp, RowPatchesOp, PlainValueOp,
                                   HostStyleOp, GivenPropsOp, ListRowsOp>;

struct ViewOp {
  // A NodeId, or a flow id for kinds 3 and 4.
  uint32_t id = 0;
  ViewOpPayload payload;

  uint32_t kind() const {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kKind; }, payload);
  }
};

class ViewOpQueue : public qel_util::RcCounted {
 public:
  // Out of line: dropping the queued ops is large to compile, and every
  // file that lets go of a queue reference would do it.
  ~ViewOpQueue();
  void push(ViewOp op);
  // The whole list, in the order it was queued; the queue is left empty.
  std::vector<ViewOp> take();
  bool empty();

 private:
  element::task::BorrowFlag borrow_;
  std::vector<ViewOp> ops_;
};
using ViewOpQueueRef = qel_util::Rc<ViewOpQueue>;

// The sink through which a flow hands over its child lists: each call
// appends one kind 3 op for the flow.
class ChildSink : public qel_util::RcCounted {
 public:
  ChildSink(ViewOpQueueRef queue, uint32_t flow_id) : queue_(std::move(queue)), flow_id_(flow_id) {}
  void call(element::flow::ChildList children) const;
  // The call-once form: the caller's reference goes with the call.
  static void call_once(ChildSinkRef sink, element::flow::ChildList children);
  uint32_t flow_id() const { return flow_id_; }

 private:
  ViewOpQueueRef queue_;
  uint32_t flow_id_;
};

// The twin of `ChildSink` for row patches (kind 4).
class RowPatchSink : public qel_util::RcCounted {
 public:
  RowPatchSink(ViewOpQueueRef queue, uint32_t flow_id) : queue_(std::move(queue)), flow_id_(flow_id) {}
  void call(std::vector<element::flow::RowPatch> patches) const;
  static void call_once(RowPatchSinkRef sink, std::vector<element::flow::RowPatch> patches);
  uint32_t flow_id() const { return flow_id_; }

 private:
  ViewOpQueueRef queue_;
  uint32_t flow_id_;
};

}  // namespace qel_core::core::components::flow

/*
 * Collects view ops in push order until a consumer takes the whole list at once. The sinks only
 * add their flow id to a payload and push it, so everything that shares a queue lands in one
 * common order.
 */
#include "qel_core/components/flow/view_op.h"

#include <utility>

namespace qel_core::core::components::inline flow {

using element::task::BorrowFlag;

ViewOpQueue::~ViewOpQueue() = default;

void ViewOpQueue::push(ViewOp op) {
  BorrowFlag::Write w(borrow_);
  ops_.push_back(std::move(op));
}

std::vector<ViewOp> ViewOpQueue::take() {
  BorrowFlag::Write w(borrow_);
  // Pushes made after this start a fresh list and cannot alter the one handed out.
  return std::exchange(ops_, {});
}

bool ViewOpQueue::empty() {
  BorrowFlag::Read r(borrow_);
  return ops_.empty();
}

void ChildSink::call(element::flow::ChildList children) const {
  queue_->push(ViewOp{flow_id_, ChildListOp{std::move(children)}});
}

void ChildSink::call_once(ChildSinkRef sink, element::flow::ChildList children) {
  sink->call(std::move(children));
  sink.reset();
}

void RowPatchSink::call(std::vector<element::flow::RowPatch> patches) const {
  queue_->push(ViewOp{flow_id_, RowPatchesOp{std::move(patches)}});
}

void RowPatchSink::call_once(RowPatchSinkRef sink, std::vector<element::flow::RowPatch> patches) {
  sink->call(std::move(patches));
  sink.reset();
}

}  // namespace qel_core::core::components::flow

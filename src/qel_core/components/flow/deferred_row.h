// Deferred rows of the keyed flows: a row far down a long flow is first a
// placeholder element whose handler asks for the row; asking appends the
// row's number to the flow's row queue and bumps the flow's version
// signal, and the flow then builds the queued rows. Also the typed write of
// a row's index signal, which the flows and the index-bound rows share.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/components/flow/child_entry.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/rc.h"

namespace qel_core::components::inline flow {

// The numbers of deferred rows asked for, shared with their placeholders.
struct RowQueue : qel_util::RcCounted {
  executor::BorrowFlag borrow;
  std::vector<uint64_t> ids;
};
using RowQueueRef = qel_util::Rc<RowQueue>;

// Writes a position into a row's index signal through the write check (in
// place when the cell is held only by the node), notifying when it
// changed, and answers the check. A dead signal stops the thread.
reactive::WriteAnswer write_index_signal(reactive::ReactiveHandle signal, uint64_t position);

// The key of a deferred row's placeholder: U+0001, the row number, "p".
RowKey placeholder_key(uint64_t row_id);

// The placeholder's action: queues the row and bumps the version. A dead or
// absent version signal makes it do nothing.
void request_row_build(RowQueue& queue, uint64_t row_id, std::optional<reactive::ReactiveHandle> version);

// The placeholder's handler; each call asks again.
class DeferredRowAction final : public EventHandler {
 public:
  DeferredRowAction(RowQueueRef queue, uint64_t row_id, std::optional<reactive::ReactiveHandle> version)
      : queue_(std::move(queue)), row_id_(row_id), version_(version) {}
  void call(const records::EventPayload&) override { request_row_build(*queue_, row_id_, version_); }

 private:
  RowQueueRef queue_;
  uint64_t row_id_;
  std::optional<reactive::ReactiveHandle> version_;
};

// Appends the placeholder of row `row_id` (built under `anchor`) to the
// flow's child entries and answers its key.
RowKey make_deferred_row(ChildList& out, uint64_t row_id, reactive::OptionalHandle anchor, RowQueueRef queue,
                         std::optional<reactive::ReactiveHandle> version);

}  // namespace qel_core::components::flow

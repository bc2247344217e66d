/*
 * Supports rows that are built on request: a placeholder carries an action holding the queue, row
 * id and version signal, and `request_row_build` queues an id and bumps that version.
 * `write_index_signal` separately updates a row's position.
 */
#include "qel_core/components/flow/deferred_row.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/components/flow/flow.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

inline constexpr std::string_view kVersionTypeMessage = "a signal holds its type";

r::WriteAnswer write_index_signal(r::ReactiveHandle signal, uint64_t position) {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.alive(signal)) qel_util::invariant_stop(std::string(kSignalWord) + std::string(r::kDisposedSuffix));
  // Equality is asked with a separate box, so an equal or gone answer returns with the node
  // untouched.
  r::Boxed<uint64_t> probe(position);
  const r::WriteAnswer answer = r::check_custom_equality(signal.index, signal.generation, probe);
  if (answer == r::WriteAnswer::Gone || answer == r::WriteAnswer::Equal) return answer;
  r::ReactiveNode& node = rt.nodes[signal.index];
  r::ValueRef displaced;
  // Overwriting in place is allowed only for a sole holder; anyone else sharing the value would
  // see it change.
  if (node.value && node.value.use_count() == 1 && r::value_as<uint64_t>(node.value)) {
    *r::value_as<uint64_t>(node.value) = position;
  } else {
    displaced = std::move(node.value);
    node.value = r::make_value<uint64_t>(position);
  }
  r::finish_write(signal.index, answer, signal.generation, std::move(displaced));
  return answer;
}

// Row 12 gives a byte of value 1 followed by "12p".
RowKey placeholder_key(uint64_t row_id) { return StrRef::copy_of(fmt::format("\x01{}p", row_id)); }

void request_row_build(RowQueue& queue, uint64_t row_id, std::optional<r::ReactiveHandle> version) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!version || rt == nullptr || !rt->live(*version)) return;
  {
    // The block ends the borrow before the version is written, so code run by that write can
    // borrow the queue and finds the id already there.
    executor::BorrowFlag::Write write(queue.borrow);
    queue.ids.push_back(row_id);
  }
  // The version is a live signal of u32 (checked above): anything else is
  // a broken invariant.
  const std::optional<r::ValueRef> value = r::try_read_value_rc<uint32_t>(*version);
  if (!value) qel_util::invariant_stop(kVersionTypeMessage);
  // Unsigned, so the largest value wraps to 0, which still differs from the one before.
  const uint32_t next = *r::value_as<uint32_t>(*value) + 1;
  (void)r::write_typed<uint32_t>(*version, next, kSignalWord);
}

RowKey make_deferred_row(ChildList& out, uint64_t row_id, r::OptionalHandle anchor, RowQueueRef queue,
                         std::optional<r::ReactiveHandle> version) {
  ElementBuilder placeholder;
  placeholder.payload = HandlerPayload{EventHandlerRef(new DeferredRowAction(std::move(queue), row_id, version))};
  placeholder.key = placeholder_key(row_id);
  // Copied before the placeholder is moved into the list.
  RowKey key = placeholder.key;
  out.emplace_back(Built{anchor, std::make_unique<ElementBuilder>(std::move(placeholder))});
  return key;
}

}  // namespace qel_core::components::flow

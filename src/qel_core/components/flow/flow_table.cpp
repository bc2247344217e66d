/*
 * Keeps the entries of placed flows by id and turns a flow builder into a flow row.
 * `build_flow_row` takes an id, opens the entry, binds the sinks to that id and starts the flow;
 * the row it returns carries the same id, which ties row, entry and queued ops together.
 */
#include "qel_core/components/flow/flow_table.h"

#include <utility>

#include "qel_core/components/flow/flow.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::core::components::inline flow {

namespace r = element::reactive;

FlowEntry& FlowTable::put(uint32_t id, FlowEntry entry) {
  // `insert_or_assign` yields the stored element whether it was new or replaced, so the reference
  // points into the table.
  return entries_.insert_or_assign(id, std::move(entry)).first->second;
}

FlowEntry* FlowTable::find(uint32_t id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool FlowTable::erase(uint32_t id) { return entries_.erase(id) != 0; }

ViewRow build_flow_row(FlowTable& table, const ViewOpQueueRef& queue, const FlowPlacement& at,
                       ElementBuilder builder) {
  FlowPayload* payload = std::get_if<FlowPayload>(&builder.payload);
  if (payload == nullptr) qel_util::invariant_stop(kNotAFlowMessage);

  uint32_t id = table.next_id();
  FlowEntry entry;
  entry.parent = at.parent;
  entry.owner_host = at.owner_host;
  // A scope for parent 10 names a flow placed under 10, but not one under 11, which lies outside
  // the fill.
  if (at.fill_scope && at.fill_scope->parent == at.parent) entry.fill_name = at.fill_scope->name;
  // The entry is in place before the start, since starting can already run the effect and queue a
  // list under this id.
  table.put(id, std::move(entry));

  ChildSinkRef sink = ChildSinkRef::make(queue, id);
  RowPatchSinkRef patch_sink;
  if (at.patch_sink && std::holds_alternative<element::flow::Custom>(payload->child)) {
    patch_sink = RowPatchSinkRef::make(queue, id);
  }
  r::Done started = element::flow::start(std::move(payload->child), std::move(sink), std::move(patch_sink));
  // A failed start is only logged: the row is still returned and the entry stays in the table.
  if (!started) QEL_ERROR(r::kScriptLogTarget, "{}", r::panic_message(started.error()));

  ViewRow row;
  row.key = std::move(builder.key);
  row.kind = RowKind::Flow;
  row.flow_id = id;
  row.element_kind = builder.element_kind.value_or(kNoElementKind);
  return row;
}

}  // namespace qel_core::core::components::flow

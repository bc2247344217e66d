/*
 * Turns the (slot, row) pairs a list's layout settled on into cells: queue_list_window appends
 * them to core.pending_list_windows, and settle_list_window mounts each pair's row and sends the
 * cell its row number. The order of the opening checks matters: a missing element ends the entry,
 * while a live element without a record keeps it waiting.
 */
#include "qel_core/frame/lists/list_window_settle.h"

#include <utility>

#include "qel_core/components/lists/component_lists.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

void queue_list_window(core::CoreState& core, const commands::SettledCells& cells) {
  core::PendingListWindow entry;
  entry.list = cells.list;
  entry.pairs = cells.cells;
  core.pending_list_windows.push_back(std::move(entry));
}

bool settle_list_window(core::CoreState& core, core::PendingListWindow& entry, bool& rerun) {
  core::components::ComponentState& state = core.components;
  if (!core.dispatcher.key_of(entry.list)) return false;
  if (!state.list_records.contains(entry.list)) return true;
  if (entry.pairs.empty()) {
    rerun = true;
    return false;
  }
  for (const auto& [slot, row] : entry.pairs) {
    // A handler run by a row's update may have removed the list.
    if (!state.list_records.contains(entry.list)) qel_util::invariant_stop(core::components::kNoEntryMessage);
    const node_id::NodeId cell = core::components::mount_list_row(state, entry.list, slot, row);
    // This pair yielded no cell to address, so its index is skipped and the later pairs still run.
    if (cell == node_id::kNoNode) continue;
    element::prop::PropValue index;
    index.kind = prop_value::to_byte(prop_value::PropKind::CellIndex);
    index.payload = static_cast<std::int64_t>(row);
    (void)state.send({op_record::SetNativeProp{cell, std::move(index)}});
  }
  rerun = true;
  return false;
}

}  // namespace qel_core::frame::lists

// The list-window settle of the watch step: a component list whose layout
// decided which rows its cell slots show leaves a pending list window of
// (slot, row) pairs; each settle cycle makes the core's element tree agree
// with it. A slot without a cell gets one (a cell element with its row
// instance, a slot-named list's also the view inside it), a cell that
// shows another row takes the new one, and each cell tells its list the row
// it now shows (the cell-index prop), after which the frame update runs
// again to build and lay out what changed.
#pragma once

#include "qel_core/commands/list_cells.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::lists {

// Queues the settled cells of a list as a pending window for the watch
// step.
void queue_list_window(core::CoreState& core, const commands::SettledCells& cells);

// Settles one pending window. Answers true when the entry must stay
// pending (its list element lives but has no component list record yet),
// false when it is done; sets `rerun` whenever it handled the entry. An
// entry whose list element is gone is dropped without a rerun.
bool settle_list_window(core::CoreState& core, core::PendingListWindow& entry, bool& rerun);

}  // namespace qel_core::frame::lists

// Kept list rows: a virtual list materialises only the rows near its
// viewport, but a row that holds what the user works with stays even when
// scrolled away. The rows kept are those of the nodes the UI thread last
// reported as held, of the focused node (with the rows either side of it,
// so that keyboard navigation can move into them) and of the overlays
// placed against an anchor. Each list with kept rows is handed them
// (`ListState::set_kept_items`); a list that kept rows before and keeps
// none now is handed an empty set.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::state {

// Recomputes `core.retained_nodes` and the kept rows of every list.
void keep_rows(CoreState& core);

}  // namespace qel_core::state

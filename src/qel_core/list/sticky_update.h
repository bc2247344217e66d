// The view update that hands the UI thread a scroll container's complete
// list of sticky ranges.
#pragma once

#include <vector>

#include "qel_core/list/window.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_core::list {

// The SetStickyList that carries a container's complete list of ranges.
records::SetStickyList sticky_list_update(records::NodeId container, const std::vector<StickyRecord>& records);

}  // namespace qel_core::list

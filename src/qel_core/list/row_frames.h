// Sorting out the queued frame updates of list rows that the list layout
// animates or removes: a frame update of a moving row is moved out of the
// outgoing list (to be sent with the motion), one of a removed row dropped.
#pragma once

#include <unordered_set>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_core::list {

// Whether `update` stays in the outgoing list: not when it is the frame
// update of a row in `moving` (a copy goes to `moved_out`; the moving set
// is tested first) or in `removed`. Every other update stays.
bool sort_out_row_frames(const std::unordered_set<node_id::NodeId>& moving,
                         const std::unordered_set<node_id::NodeId>& removed,
                         std::vector<view_update::ViewUpdate>& moved_out, const view_update::ViewUpdate& update);

}  // namespace qel_core::list

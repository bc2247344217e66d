// Orphaned web view downloads, the frame update's phase before the focus
// moves: the downloads of a web view that left the tree are stopped with
// reason "teardown" ("the web view is not mounted"), and those offered to
// an onDownloadPending listener that was removed since with reason
// "noListener" ("the download listener was removed"), so that no download
// outlives the script code that would decide it. Each web view once, in
// id order; the script hears "cancelled" when the web view stopped.
#pragma once

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

void end_orphaned_downloads(state::CoreState& core);

}  // namespace qel_core::frame::requests

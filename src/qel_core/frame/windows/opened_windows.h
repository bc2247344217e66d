// Windows the script opens: the `OpenWindow` request of a window element
// enters the window in the core's window table under its root's NodeId,
// labelled with the script's window id, and names its owner: the parent id
// of its options resolved to a window of the table ("main" and the main
// window's own label are window 1). A parent id that names no open window
// leaves the window without an owner.
//
// Engine thread only.
#pragma once

#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::windows {

// Records the window (once) and fills the request's `parent`.
void note_opened_window(state::CoreState& core, records::NodeId window, messages::WindowCommand& command);

}  // namespace qel_core::frame::windows

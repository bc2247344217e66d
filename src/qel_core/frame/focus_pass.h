// The focus pass of the frame update: turns the focus setter's record (which
// element has focus, and whether it changed) into the focus chain, the
// focused element and all its ancestors. It keeps the chain's focus-within
// marks, queues `onFocusOut`, `onFocusIn` and `onBlur` for the script and
// the `Blur` request for the UI thread, drops the focus of an element cut
// off from every root, moves the focus-visible mark, opens and closes the
// overlays that open on focus (overlay/focus_open.h) and republishes the
// focus context. Nothing here calls into the script: everything is queued.
#pragma once

#include <memory>

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

// One call per frame update. Does nothing while no focus change is pending
// and no flag is raised.
void focus_pass(state::CoreState& core);

// Moves the focus-visible mark (state bit 0x800) to the focused element
// while the focus-visible mode is on, and off it otherwise; the elements
// whose bit changed are restyled.
void update_focus_visible(state::CoreState& core);

// A new focus context record for the flag, keeping the content of
// `record`; it becomes the published one.
std::shared_ptr<const records::FocusContext> republish_focus_context(
    state::CoreState& core, std::shared_ptr<const records::FocusContext> record, std::uint8_t flag);

}  // namespace qel_core::frame

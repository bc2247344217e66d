// The overlay step's window and dismissal state. Every shown overlay is
// placed in a window: the main window, the window of the first modal above
// it, or the window of the overlay it is nested in; a move to another
// window takes its view out first and puts it on top of the overlays. The
// dismissal lists say which elements count as inside for an outside press
// and which windows listen for one, and whether Escape must reach an open
// overlay (one with an onCancel handler, unless a modal is open in its
// window).
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

// The window an overlay is placed in: walking up from its parent, the first
// modal is the host; an overlay (or layer) above ends the walk with its own
// window; reaching the root without either gives the main window. None
// when the walk does not reach the root or the enclosing overlay is not
// placed.
std::optional<records::NodeId> host_window(const state::CoreState& core, std::uint32_t key);

// Gives every overlay of the stack its window (outer overlays first, so a
// nested one sees its host's). An overlay placed in a window, or moved to
// another, is re-stacked on top, its view goes last into that window's
// view and its reports start again; one that is no longer placed has its
// view taken out. Answers whether an overlay was placed anew, which asks
// for the stack to be committed again.
bool update_windows(state::CoreState& core);

// Rebuilds the outside-press lists and the two Escape flags, and the touch
// anchor list, each when stale.
void rebuild_dismissal_lists(state::CoreState& core);

// Whether the platform is touch-first, from the ambient platform value and
// form byte: platform values 2 to 4; 5 when the form byte AND 6 is 4; any
// other value with form byte 5.
bool touch_first(const ambient::AmbientEnvironment& environment);

}  // namespace qel_core::overlay

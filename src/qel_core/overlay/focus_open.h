// Overlays that open on focus: when the focus moves, the first element of
// the focus chain (from the focused element up, not past an overlay or an
// overlay layer) that has overlays anchored to it opens them, and overlays
// that an earlier focus opened and that no longer stand on that element
// close. As with hover, the script owns whether an overlay shows: the core
// asks it to by queuing Show and Dismiss element events with the reason
// "focus", only for an overlay that listens to them, and only a keyboard
// focus opens (a click onto an anchor does not). An overlay the script
// already shows is left to the script: the focus neither shows it again
// nor dismisses it when it leaves. Engine thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::overlay {

// The overlay elements anchored to the element `anchor`, in registration
// order, into `out` (cleared first).
void collect_anchored_overlays(const state::CoreState& core, std::uint32_t anchor, std::vector<std::uint32_t>& out);

// Whether the overlay element could be shown: mounted, and its parents
// reach the root with none of them displaying none. Its own display, the
// script's choice to show it or not, does not count.
bool is_presentable(const state::CoreState& core, std::uint32_t key);

// The rule the focus pass runs after it installed a focus chain.
void apply_focus_open(state::CoreState& core);

// Settles the open state of the overlays that can no longer be shown (an
// ancestor displays none, or they left the tree) while the core holds a
// request for them: a hover overlay's pending open is cancelled and one
// the hover opened or a press pinned is dismissed (the reason "pointer");
// the focus's request for an overlay it opened is withdrawn, and one that
// the focus asked the script to show is asked to close (the reason
// "focus"). Shown again, it stays closed until the pointer or the focus
// asks anew. The overlay pass runs it after the overlays' shown flags are
// brought up to date.
void settle_open_state(state::CoreState& core);

}  // namespace qel_core::overlay

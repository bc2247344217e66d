// Element event dispatch: every element event, from the platform or made
// by the core, passes the core's native consumers in a fixed order before
// the script sees it:
// - the pressed and hovered states of spans inside text blocks
//   (span_states.h); never consumed;
// - the press watch that a press cancel armed (a Press or PressOut inside
//   the watched subtree is swallowed; a Press, a PressIn or a fresh touch
//   gesture ends the watch);
// - the window's touches (Touch on node 1): hover overlays whose anchor a
//   starting touch lies on close, shown overlays hear of touches outside
//   them, and the components' touch responders are routed; never consumed;
// - hover overlays (pointer enter, leave and move on anchors, presses and
//   context menus anywhere); never consumed;
// - the platform event router, with this thread's download record filled
//   for download events;
// - the component instance whose host element the node is: the outer
//   host's handlers on it, its own, its component-level handlers and those
//   of its enclosing instances; consumed unless the script handles the
//   kind on the instance too (a ContextMenu its own handlers took is always
//   consumed);
// - a list's viewable-items report, which its range event replaces;
// - the instances that host the node (the one whose view made it and the
//   one it is slotted into): their handlers run, and an event on a node the
//   components made (an odd id) is consumed; the script's nodes (even ids)
//   always go on to the script.
// Every handler is followed by a drain of the core's queued tasks. An
// event nobody consumes allocates nothing here. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

// True when the core consumed the event: it must not go on to the script.
bool dispatch_element_event(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event);

// The slot host's elements that hold a node placed in one of its slots
// (a Button given as a popover's trigger): the nearest slot target at or
// above the node, then the host's own elements around it, nearest first.
struct SlotHolders {
  records::NodeId host = 0;
  std::vector<std::uint32_t> keys;
};
std::optional<SlotHolders> slot_holders(const state::CoreState& core, std::uint32_t key);

// Whether a pressable element in a slot is part of the pressable element
// its slot host put around the slot: that element takes the focus for both
// (Tab stops once, on the host's element), so this one takes none of its
// own unless it was given `focusable`.
bool focus_goes_to_slot_holder(const state::CoreState& core, std::uint32_t key);

// The other way round: a pressable element the slot host put around the
// slot takes no focus of its own when what the script placed in the slot
// takes the focus itself (an element given `focusable`, a text field):
// Tab stops once, on the script's element, whose keys must reach it.
bool focus_goes_to_slot_content(const state::CoreState& core, std::uint32_t key);

}  // namespace qel_core::events

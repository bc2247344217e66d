// Slots: an element through which a component lays props and event
// listeners onto another element, the slot's target.
//
// A slot's record (`SlotRecord`, kept by slot id) holds the slot's props,
// the props the target showed on its own when it became the target, the
// event kinds the owner's component listens to on the slot and those the
// application listens to on the target, the owner host and the target id.
// The target is the slot element itself unless the slot holds exactly one
// element child from outside the component's view (the application's
// element, or another component's host): that child (through the shown-by
// links of the instances it hosts) shows the slot's props merged over its
// own and receives the listeners of both. When the slot gets another target
// or the target goes away, the old target gets back exactly its own props
// and listeners. The slot-target table maps each target that is another
// element back to its slot.
//
// Everything changes the tree through node commands applied at once.
// Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline props {

inline constexpr std::string_view kSlotTargetMessage = "a slot's target";

// Picks the slot's target and, when it changed, moves the slot onto it.
// `owner` saves a table lookup when the caller holds the owner's instance.
void update_slot(ComponentState& state, NodeId slot, ComponentInstance* owner = nullptr);
// Gives the current target back its own props and listeners; the record
// itself is left for `update_slot` to overwrite.
void release_target(ComponentState& state, NodeId slot);
// The target is being released: its slot falls back to itself. No command
// goes to the target.
void forget_target(ComponentState& state, NodeId target);
// The slot element goes away: its target gets its own props back and the
// record and the owner's entries for the target go.
void remove_slot(ComponentState& state, NodeId slot);
// Follows the shown-by links (the root components) of the instances
// hosted at `node` to the instance that really shows it.
NodeId follow_shown_by_links(const ComponentState& state, NodeId node);

// Whether the element sits in a slot whose element lies inline in a text:
// its parent is a slot element and the slot's parent is an inline piece of
// a text. The element's key must name a live element.
bool in_inline_slot(const ComponentState& state, std::uint32_t key);

// The props an element shows on its own, read back from the element and
// its side records: `disabled`, the accessibility label, hint, role, state,
// value, description (the one kept beside a described-by reference when
// there is one) and `accessible` byte, the interaction byte of prop kind
// 76 and `focusable`, the state word and the two class-resolution view
// inputs.
ElementProps capture_own_props(const ComponentState& state, NodeId node);

}  // namespace qel_core::components::props

// Capturing, checking and disposing reactive owners by stored handle.
//
// An owner handle is stored as an `OptionalHandle`: absent for no owner, the
// detached marker (index 0xFFFFFFFD, generation 0) for the detached owner,
// under which made nodes are disposed at once, or a node's index and
// generation. Entering and restoring owners, and providing and looking up
// contexts along the owner tree, are the reactive runtime's own
// (`reactive::enter_owner`, `reactive::provide_context`,
// `reactive::use_context`).
#pragma once

#include <optional>

#include "qel_core/reactive/reactive.h"

namespace qel_core::element::owner {

// The current owner as a stored handle; absent when the thread has no
// runtime or there is no current owner.
reactive::OptionalHandle current_owner_handle();
// The same, stopping the thread when it has no runtime.
reactive::OptionalHandle current_owner_handle_required();
// Present, live and not being disposed.
bool is_live_handle(reactive::OptionalHandle handle);
// Disposes a present, live node with the observer suspended.
void dispose_owner_handle(reactive::OptionalHandle handle);
// Brings a live node that holds a value up to date, untracked.
void refresh_node(reactive::ReactiveHandle node);

// Walks from the handle's node up through its parent owners and answers
// the signal that the runtime's boundary table holds for the first owner
// with an entry. The walk ends with none at the top, at a dead owner and at
// one being disposed; an absent handle, or a thread without runtime,
// answers none.
std::optional<reactive::ReactiveHandle> nearest_registered_owner(reactive::OptionalHandle handle);

}  // namespace qel_core::element::owner

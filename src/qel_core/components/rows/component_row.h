// Building and updating a component row: a component item of a view gets a
// host element (a new one, or the previous row's) with the component
// mounted on it; the view's props for the component become the instance's
// given props (queuing it when they changed), the view's style entries for
// it the instance's host class entries (shown after its root's own), the
// handlers the view attaches are recorded in both instances, and the
// children the view puts inside the component are placed under its host,
// where the component's own view decides where they appear.
#pragma once

#include <optional>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/rows/rows.h"

namespace qel_core::components::inline rows {

// The prop entry code naming the first node of a children holder's rows.
inline constexpr uint32_t kHolderNodeCode = 129;

// Builds or updates the component row of `builder` (a component builder)
// for the view of `owner_host`, whose instance is `owner_instance`.
std::optional<ViewRow> update_component_row(ComponentState& state, std::optional<ViewRow> previous,
                                            ElementBuilder builder, NodeId owner_host,
                                            ComponentInstance* owner_instance);

// Hands a prop part to the instance as its given props: an empty part
// clears them; a part that differs from the current one replaces it, sets
// `props_changed` and queues the instance.
void set_given_props(ComponentState& state, NodeId host, ElementProps props);

}  // namespace qel_core::components::rows

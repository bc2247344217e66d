// Bookkeeping of component hosts: running an operation on a host's
// instance while it is out of the component table, the parent steps from
// an element up to another, and the pruning of what an instance keeps for
// elements it no longer owns. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

// Runs `operation` on the host's instance with the instance taken out of
// the table (code inside finds no record under the host, and may change
// the table); the instance goes back under the host afterwards, replacing
// one stored meanwhile. None when the table has no such host.
template <class Operation>
auto with_host_taken(ComponentState& state, NodeId host, Operation&& operation)
    -> std::optional<std::invoke_result_t<Operation, ComponentInstance&>> {
  auto taken = state.instances.extract(host);
  if (taken.empty()) return std::nullopt;
  std::unique_ptr<ComponentInstance> instance = std::move(taken.mapped());
  auto result = std::forward<Operation>(operation)(*instance);
  state.instances.insert_or_assign(host, std::move(instance));
  return result;
}

// The parent steps from `start` to `ancestor`: found with the count when
// the chain reaches it (0 from an element to itself), not found with the
// count at the top. A key on the way that names no live element stops the
// thread with "invalid key".
struct AncestorSteps {
  bool found = false;
  uint32_t steps = 0;
};
AncestorSteps steps_to_ancestor(const tree::ElementTree& tree, uint32_t ancestor, uint32_t start);

// Whether the host owns the element: its own node, an element its view made
// or that was placed into it, or the target of one of its slots.
bool owns_element(const ComponentState& state, NodeId host, NodeId node);

// Appends the element ids the view flow `flow` places, in placing order:
// a nested flow's through its rows, a named slot's through the content of
// that fill of the flow's owner instance, any other row its own nodes. The
// owner instance of a flow owned by `owner` is `owner_instance` (it may be
// out of the table while it updates), of any other flow the table's. An
// unknown flow appends nothing.
void collect_placed_ids(ComponentState& state, uint32_t flow, NodeId owner, const ComponentInstance* owner_instance,
                        std::vector<NodeId>& out);

// Composes what the application set on a component host and the host
// passes on (the values the host filter keeps: accessibility, `testID`,
// `tooltip`, `focusable`) into the description of the element that shows
// the component. The accessibility label, hint and description take their
// text fields and `accessible` its byte; `accessibilityActions` are merged
// into the description's own actions by name (a given action replaces the
// one of its name, a new name is appended); `accessibilityActiveDescendant`
// only when it names an element, `accessibilityControls` only when its list
// is not empty, and `testID` only when it is set; every other value
// replaces the description's entry of its kind or is appended.
void compose_target_props(ElementProps& description, std::span<const messages::PropValue> props);

// Each host on the prune list that the table still holds forgets the
// handlers, prop blocks, component handlers and parked prop states of
// elements it no longer owns; the list is emptied.
void prune_hosts(ComponentState& state);

}  // namespace qel_core::components::instances

// Attaching a host object to a node: the node becomes a component host
// whose view the host object renders. A node without instance gets a new
// record (with its current children) and is queued for the next component
// phase; an instance holding a host object takes the new one in its place;
// an instance of another kind keeps its object. Engine thread only.
#pragma once

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

// Attaches `host` to `node`. An id that names no node releases it.
void attach_host(ComponentState& state, NodeId node, qel_util::Rc<HostObject> host);

// What a slot with a value carries: the slot's name, the plain value record
// its target shows (list props, for a list target) and the host object
// that renders the target's children.
struct SlotValue {
  StrRef name;
  qel_util::Rc<HostObject> host;
  PlainValueRecord value;
};
// A builder of a slot with a value.
ElementBuilder slot_with_value(StrRef name, qel_util::Rc<HostObject> host, PlainValueRecord value);

}  // namespace qel_core::components::instances

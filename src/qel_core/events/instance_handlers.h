// The component side of element event dispatch: which component instance
// hosts a node, the handlers instances registered on nodes they host, and
// the component-level handlers of a chain of nested instances (a
// component whose view's root is another component forwards its host
// element to that inner instance, which encloses nothing but names the
// outer one as its enclosing instance). Every handler runs in its owner's
// scope and is followed by a drain of the core's queued tasks, so that
// the requests it made run before the next handler. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::events {

// Follows the instance table's forwarding from `node` (a host whose view's
// root is another component hands on to that component's instance) to
// the final node.
records::NodeId follow_forwarding(const state::CoreState& core, records::NodeId node);

// The instance whose view made `node` (after forwarding), when there is one.
std::optional<records::NodeId> find_host(const state::CoreState& core, records::NodeId node);

// The NodeId of the node's parent, when the node and its parent exist.
std::optional<records::NodeId> parent_node_id(const state::CoreState& core, records::NodeId node);

// The instance a handler recorded for `node`'s instance runs in: the
// instance itself while it lives.
std::optional<records::NodeId> resolve_handler_instance(const state::CoreState& core, records::NodeId node);

// The handlers that instance `host` registered on `node` for `kind`;
// whether one ran.
bool dispatch_to_handlers(state::CoreState& core, records::NodeId host, records::NodeId node, records::EventKind kind,
                          const records::EventPayload& payload);

// The component-level handlers of `kind` of the instance of `node` and of
// its enclosing instances, inner first. They are collected before any
// runs, so a handler that changes the tables does not change which
// handlers this delivery calls; one whose instance went meanwhile is
// skipped. Answers whether any collected handler's instance resolved.
bool dispatch_instance_handlers(state::CoreState& core, records::NodeId node, records::EventKind kind,
                                const records::EventPayload& payload);

// Whether the script also handles `kind` on the instance of `node` or on
// one of its enclosing instances.
bool script_also_handles(const state::CoreState& core, records::NodeId node, records::EventKind kind);

}  // namespace qel_core::events

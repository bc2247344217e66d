// Element event bubbling: an event for a target node goes to the node and
// then to its ancestors up to the root of its scope (the window that holds
// it), each delivery in the engine's context. Where the script has a
// responder host, the responder dispatch runs for each node whose
// effective listened set holds the kind.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::events {

// The node a window root hands its events to: for the main root (id 1) and
// for a modal that is a window, its first child that is neither an overlay
// nor a modal (the root itself without one); every other node is its own.
std::uint32_t event_start_node(const state::CoreState& core, std::uint32_t key);

// The event kinds a node takes from its listened set and interaction
// needs: pan kinds only with pans allowed, no press kinds while disabled,
// touches and outside presses with the matching needs, hover kinds with
// the hover need (also when disabled).
tree::ListenerSet node_frame_flags(const tree::ElementNode& node);

// One node's delivery: the core's handling in the engine's context (the
// node's component handlers, then its element handler in the script), and
// the script's responder dispatch when the node, still there afterwards,
// takes the kind.
// Without `component_handlers` the core's handling skips the node's
// component handlers (the dispatch ran them).
void deliver_to_node(state::ScriptDelivery* host, state::CoreState& core, records::NodeId node,
                     records::EventKind kind, const records::EventPayload& payload, bool component_handlers = true);

// Delivers the event to the start node of `id` and its ancestors, target
// side first, stopping after the scope root. Each node is looked up again
// after its delivery: one removed by an earlier handler is skipped, and the
// walk goes on. An id not in use delivers nothing. `scratch` is empty
// afterwards. With `target_handled`, the dispatch already ran the
// component handlers of `id` itself, so its delivery skips them.
void bubble_event(state::ScriptDelivery* host, state::CoreState& core, std::vector<records::NodeId>& scratch,
                  records::NodeId id, records::EventKind kind, const records::EventPayload& payload,
                  bool target_handled = false);

}  // namespace qel_core::events

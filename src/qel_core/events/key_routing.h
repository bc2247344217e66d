// Key routing: a key-down or key-up goes to its target element (the focused
// one, as the platform reports it) and then up through the target's
// ancestors that take key events, each getting the core's handling and the
// script's dispatch; key events never bubble like the other element
// events. Engine thread only.
#pragma once

#include <string_view>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::events {

// Whether an element takes key events of `kind`: its listened set holds
// the kind, or the component that owns it keeps a handler of the kind for
// it.
bool takes_key_events(state::CoreState& core, const tree::ElementNode& node, records::EventKind kind);

// Builds in `scratch` the target and its ancestors that take the kind
// (target first, up to the root), then delivers to each of them in that
// order. A node removed by an earlier delivery is skipped. A target that is
// not live delivers nothing. `scratch` is empty afterwards.
void route_key_event(state::ScriptDelivery* host, state::CoreState& core, std::vector<records::NodeId>& scratch,
                     records::NodeId id, records::EventKind kind, const records::EventPayload& payload);

// The key routing on the core's own scratch list.
void route_key_event(state::ScriptDelivery* host, state::CoreState& core, records::NodeId id,
                     records::EventKind kind, const records::EventPayload& payload);

// The field of the root's key command event (49) that names the binding's
// action word.
inline constexpr std::string_view kKeyCommandAction = "action";

// The field of the root's key command event that names the window the key
// was pressed in (its root's NodeId); a command without it comes from the
// main window.
inline constexpr std::string_view kKeyCommandWindow = "window";

// The payload of a typed character that a character binding took: "id",
// the binding's id as a number, and "text", the character as UTF-8 text.
// The key command of that binding carries these fields after its action
// and window.
inline constexpr std::string_view kTypedTextId = "id";
inline constexpr std::string_view kTypedTextText = "text";
records::FieldList typed_text_payload(std::uint32_t id, std::string_view text);

// A key command event on the root whose action is the Escape binding of
// open overlays is the core's own: the topmost shown overlay of the key's
// window that listens to onCancel hears Cancel; overlays of other windows
// are left alone. Answers whether the event was taken so (an Escape with
// no such overlay left is taken too, and does nothing).
bool take_escape_command(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event);

// A key command event on the root whose action names one of the executor's
// key bindings (executor/key_bindings.h) runs that binding's handler under
// its scope owner (what it queues runs with the executor's next step); the
// event goes no further.
// Answers whether it was taken so (a binding removed meanwhile runs
// nothing, and is taken too).
bool take_component_key_command(state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::events

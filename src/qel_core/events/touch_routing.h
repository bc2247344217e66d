// Native touch routing for the components' touch responders. The window's
// touches arrive as one Touch event for node 1 (the dispatch hands them
// here and never consumes them, so the script's responder system sees the
// same events afterwards). For each touch that starts, the nodes of its
// path whose hosting instance has a Touch handler or a responder record on
// them become its candidates, target first. Raw Touch handlers hear every
// event; a claim of the target, then the should-set questions (capture
// from the root end, then bubble) choose the responder, which is granted
// (the holder may refuse: the claimant hears reject), hears start, move
// and end with the shared gesture state, and release when the last finger
// lifts (after end) or terminate on a cancel. The core's responder owns
// slot 1 of the platform's gesture block: while a responder that blocks
// holds it, the platform is told which node blocks its own gestures.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/input/touch.h"
#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

// The instance that hosts the node and the one it is slotted into, when
// that differs.
std::pair<std::optional<records::NodeId>, std::optional<records::NodeId>> resolve_hosts(const state::CoreState& core,
                                                                                        records::NodeId node);

// The nodes from the point's target up to the root; the point's own path
// when the target is not in the tree.
std::vector<records::NodeId> target_path(const state::CoreState& core, const input::TouchPoint& point);

// Handles one touch event of the window.
// `payload` is the event's (the raw Touch handlers get it), `touch` its
// touch record.
void route_touch(state::CoreState& core, const records::EventPayload& payload, const input::TouchEvent& touch);

// Updates one gesture-block slot (0 the script's, 1 the core's responder)
// and tells the platform when the effective blocking node changes (view
// command 41 with the node) or nothing blocks any more (42). A slot above
// 1 is a broken invariant.
void set_native_block(state::CoreState& core, std::uint8_t slot, bool blocks, records::NodeId node);

// The gesture state after an event: reset when `reset`, else updated.
void track_gesture(components::GestureState& gesture, const input::TouchEvent& touch, bool reset);

}  // namespace qel_core::events

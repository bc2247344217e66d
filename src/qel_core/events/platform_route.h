// The platform event router: the element events that answer what the core
// asked of the platform on a component's behalf, or that carry
// application-level signals, are taken here before the event bubbles to
// the script.
//
// Answers on node 1 settle the pending answer registered under their id
// (state/pending_answers.h): dialogs (any node), image sizes, clipboard
// reads and writes, picks, URL openings, file requests and notifications.
// A back press, and the cancel shortcut (id 4294967295), queue onCancel
// for the overlay the overlay layer picks (`CoreState::cancel_target`).
// A back gesture's progress reaches the core's back-progress listeners
// while the gesture is tracked (it started while no overlay took the back
// press). Messages of the embedding application (onHost on node 1) settle
// the core's host calls or reach its host listeners. Screen colour and settings page answers settle what waits under
// their id (nothing, on this platform). Keyboard shortcut ids below 2^31
// are the script's. An answer whose
// required field is missing or malformed is not taken, so it reaches the
// script's handler for its kind; an answer whose request is unknown (late,
// answered already, or never made) is dropped with a debug record. Engine
// thread only; an event of any other kind passes at the cost of one switch.
// A second instance's launch (event 74 on node 1) goes to the core's
// launch queue (state/app_launches.h). A sound report (onAudio, 75, on
// node 1) goes to the channel of the player or load it names, which the
// core keeps from that one's opening (state/device_services.h). A window event on any other node
// first updates that window's kept state and its observer's signals
// (components/windows/window_states.h), then goes on.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

inline constexpr std::string_view kRouteTarget = "qel_core::events";
inline constexpr std::string_view kBackListenerFailed = "a back press listener failed: {}";
inline constexpr std::string_view kBackProgressListenerFailed = "a back progress listener failed: {}";
inline constexpr std::string_view kDroppedAnswer = "dropped the {} answer {}: nothing waits for it";

// Keyboard shortcut ids from 2^31 up are the core's; the last one cancels.
inline constexpr std::uint32_t kFirstNativeShortcut = 0x80000000u;
inline constexpr std::uint32_t kCancelShortcut = std::numeric_limits<std::uint32_t>::max();

// True when the event is consumed and goes no further.
bool route_platform_event(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event);

// The back-press and back-progress listeners in the order they are called:
// the most recently registered first.
std::vector<components::EventHandlerRef> snapshot_back_listeners(const std::vector<components::EventHandlerRef>& list);

// A request, shortcut or menu id from a number: clamped to 0 .. 2^32 - 1
// and truncated; NaN gives 0.
std::uint32_t id_of_number(double value);

}  // namespace qel_core::events

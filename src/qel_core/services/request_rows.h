// The request runner's rows for what engine-thread code waits on: frame
// waits, downloaded font bytes, the web-view questions, and the
// commands of animated values.
//
// - A frame wait (kind 45) moves its cell to the core's frame waiters; the
//   next frame tick sets every waiting cell's instant and wakes it.
// - Font bytes (kind 10) are registered with the text engine now, or queued
//   until it can take them (WOFF data, earlier fonts still waiting, no text
//   engine yet); the reply slot gets success or the failure text either
//   way, and a font dropped unregistered (the core ends first) answers a
//   failure rather than leaving its waiter pending.
// - The three web-view questions (kinds 34 to 36) are answered 0, "not
//   available", until their services exist (the sound question, kind 33,
//   is frame/requests/device_requests.h's).
// - An animated value's command (kind 39) reaches the UI thread's animation
//   graph as one animation operation; an animation (kind 40) drives the
//   value there and its byte slot is answered when the graph reports the
//   animation's end: 1 when it ran to its end, 0 when it was stopped.
//   An animation the graph cannot run is answered 0 at once.
//
// Engine thread only.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/animation/drive.h"
#include "qel_core/executor/task.h"
#include "qel_core/state/core_state.h"

namespace qel_core::services {

inline constexpr std::string_view kFontDroppedText = "the core stopped before the font was registered";

// Carries out a record of the kinds above; false for a record of another
// kind (or of one of these kinds with another payload).
bool run_request_row(state::CoreState& core, executor::TaskRecord& record);

// The graph operation of an animated value's request (its creation, a new
// number, its release, or a computed node); none for an unknown kind.
std::optional<messages::AnimationOp> value_command_op(const executor::AnimationRequest& request);

// The animation an animated value's spec asks for, as the animation graph
// takes it; none when the spec names nothing to animate. The spec's kind is
// the description's (0 a timing, 1 a timing at a frame rate, 2 a spring, 3
// a decay); a timing or spring goes to the target's first number. The
// parameters are, by kind: timing: the duration in ms and an optional
// curve code (0 linear, the default; 1 ease-in, 2 ease-out, 3 ease-in-out;
// another code is linear); timed timing: the
// duration in ms and the frame rate; spring: stiffness, damping, mass and
// an optional start velocity; decay: the start velocity and an optional
// pair of clamp bounds.
std::optional<animation::DriveConfig> graph_animation(const executor::AnimationDescription& spec);

}  // namespace qel_core::services

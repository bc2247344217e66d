// The script callbacks that wait for the display rather than for an event:
// the animation-frame callbacks (`requestAnimationFrame`), run once at the
// next frame tick, and the completion callbacks of the script's animations,
// run when the UI thread reports an animation finished.
//
// Both are full entries (`enter_js`'s sequence). Engine thread only.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "qel_core/messages/engine_event.h"
#include "qel_js/context/handles.h"

namespace qel_js::host {

struct JsHost;

inline constexpr const char* kFrameCallbackOfAnotherRuntime =
    "an animation-frame callback of another JS runtime was not called";

// What a finished animation's callback is given: {finished}, {value}, or
// the final value itself; `NoCallbacks` registers an animation whose end
// calls nothing.
enum class CompletionKind : uint8_t { Finished = 0, Value = 1, BareValue = 2, NoCallbacks = 255 };

// One started animation that waits for its end: the animated value's node,
// the callback and the completion hook (either may be undefined).
struct CompletionRegistration {
  CompletionKind kind = CompletionKind::NoCallbacks;
  uint32_t value_node = 0;
  handles::HeldValue callback;
  handles::HeldValue hook;
};
// By animation id; kept in the context's state.
using CompletionRegistrations = std::unordered_map<uint32_t, CompletionRegistration>;

// An animated value's record: the animation running on it (0: none).
struct AnimatedValueRecord {
  uint32_t current_animation = 0;
};
// By the animated value's node id; kept in the context's state.
using AnimatedValueRecords = std::unordered_map<uint32_t, AnimatedValueRecord>;

// The callbacks registered before this call, each called once with the same
// time stamp (`performance.now()`, 0 when that fails); callbacks they
// register wait for the next call. With none registered the entry runs no
// job pump.
void run_frame_callbacks(JsHost& host);

// The finished animations, in order, in one entry: each one's registration
// is removed; the value's current animation is cleared when it is still
// this one; the hook gets {finished}, then the callback its kind's
// argument. A missing registration, or one without callbacks, does nothing.
void deliver_animation_completions(JsHost& host,
                                   std::span<const qel_core::engine_event::AnimationResult> results);

}  // namespace qel_js::host

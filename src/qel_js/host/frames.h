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

// The callbacks registered before this call, each called once with the same
// time stamp (`performance.now()`, 0 when that fails); callbacks they
// register wait for the next call. With none registered the entry runs no
// job pump.
void run_frame_callbacks(JsHost& host);

// The animation graph's answers of one frame, in order, in one entry: each
// settles the pending entry of its request id (animated/operations.h); an
// answer without an entry does nothing. Promise reactions run when the
// entry drains its jobs, after the whole list.
void deliver_animation_completions(JsHost& host, std::span<const qel_core::messages::AnimationResult> results);

}  // namespace qel_js::host

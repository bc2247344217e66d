// Offscreen canvas renders on the engine thread: the checks, ids and
// time-outs of the renders that the core hands to the platform.
//
// A render asks for its drawing at a size in canvas units and a scale (the
// request's, else the display's scale raised to 1). The core refuses at
// once, into the requester's reply, a platform without a renderer, a size
// or scale that is not a positive finite number, an image over 16,384
// pixels a side or 67,108,864 pixels, and a 17th render while 16 wait.
// An accepted render takes the next process-wide request id (0 skipped),
// waits in the core's render table with a 30-second timer, and goes to the
// platform's renderer. The platform answers with the canvas-image event on
// node 1 (`finish_render`); the timer's record (task kind 57) answers a
// render still waiting with the time-out error. Whichever comes first wins;
// the other finds nothing. Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_core/records/time.h"
#include "qel_core/state/core_state.h"

namespace qel_core::services {

inline constexpr std::string_view kRenderLogTarget = "qel_core::services";
inline constexpr std::string_view kNoOffscreenCanvases = "this platform renders no offscreen canvases";
inline constexpr std::string_view kNotPositive = "the {} of an offscreen canvas must be a positive number, got {}";
inline constexpr std::string_view kOverPixelLimit =
    "a {}×{} pixel image is over the limit ({} pixels a side, {} pixels)";
inline constexpr std::string_view kTooManyRenders = "too many offscreen canvas renders at once";
inline constexpr std::string_view kRenderTimedOut = "the platform did not render the offscreen canvas in time";
inline constexpr std::string_view kDroppedRender = "dropped the offscreen canvas answer {}: nothing waits for it";

inline constexpr std::uint32_t kMaxRenderSide = 16384;
inline constexpr std::uint64_t kMaxRenderPixels = 67108864;
inline constexpr std::size_t kMaxPendingRenders = 16;
inline constexpr records::Duration kRenderTimeout{30, 0};

// The canvas-image answer's kinds: the image does not fit the device, the
// drawing failed, the PNG file.
inline constexpr std::uint64_t kRenderTooLarge = 0;
inline constexpr std::uint64_t kRenderFailed = 1;
inline constexpr std::uint64_t kRenderImage = 2;

// Checks and sends one render, or answers `reply` at once with the refusal.
void request_render(state::CoreState& core, const messages::OffscreenRender& render, state::CanvasRenderReply reply);

// The render's timer fired: a render still waiting is answered with the
// time-out error.
void time_out_render(state::CoreState& core, std::uint32_t id);

// Takes the platform's canvas-image answer: true for an answer of that
// kind (whether or not a render waited for it), false for any other event.
bool finish_render(state::CoreState& core, const records::ElementEvent& event);

// The next request id of the process (never 0).
std::uint32_t next_render_id();

}  // namespace qel_core::services

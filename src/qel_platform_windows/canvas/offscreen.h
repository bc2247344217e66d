// Offscreen canvas renders on the UI thread: a canvas drawing that no
// window shows, drawn at a pixel size into a bitmap of its own, read back
// and encoded as PNG for the engine.
//
// The engine's renderer (`offscreen_renderer`) hands each render to the
// surface's UI thread. There the images the drawing names are loaded
// first (a failed load is logged and the canvas is drawn without it); the
// drawing is replayed into a target bitmap at `scale` × 96 DPI through a
// device context of the render's own, copied into a CPU-readable bitmap,
// and an event query is ended behind the copy. The UI thread never waits
// for the GPU: it polls the query from one-shot 1 ms thread timers, and
// maps the bitmap once the query is done or 5 seconds have passed. The
// pixels go to a "qel-canvas-encode" thread of their own (on the UI
// thread when none can be started), which posts the PNG, or the encoding's
// error, to the dispatcher window; from there it reaches the engine as the
// canvas-image event on node 1 (canvas/encode_result.h).
//
// Every failure gives one reply of kind 0 (the image does not fit the
// device) or 1 (the drawing failed); a render whose surface went away
// sends nothing (the engine's time-out answers it). UI thread only, but
// for the encoding.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/window.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/canvas_renders.h"
#include "qel_platform_windows/canvas/replay_state.h"

namespace qel_platform_windows::canvas {

inline constexpr std::string_view kOffscreenLogTarget = "qel_platform_windows::canvas::offscreen";
inline constexpr std::string_view kImageLogTarget = "qel_platform_windows::image";
inline constexpr char kLargerThanDevice[] =
    "a {}×{} pixel image is larger than this device's bitmaps ({} pixels a side)";
inline constexpr char kNotInDeviceMemory[] = "a {}×{} pixel image does not fit in the graphics device's memory: {}";
inline constexpr char kNotDrawn[] = "the canvas could not be drawn: {}";
inline constexpr char kDeviceLostMeanwhile[] = "the canvas could not be drawn: the graphics device was lost";
inline constexpr char kImageNotLoaded[] = "offscreen canvas: {}";
inline constexpr char kEncodingOnUiThread[] = "offscreen canvas: encoding on the UI thread: {}";
inline constexpr char kCannotStartTimer[] = "image: cannot start a timer";

inline constexpr std::uint64_t kReplyTooLarge = 0;
inline constexpr std::uint32_t kPollIntervalMs = 1;
inline constexpr std::chrono::seconds kReadbackDeadline{5};

// Fails the start of the encoding thread (the encoding then runs on the UI
// thread).
inline constexpr os::testing::FaultPoint kFaultEncodeThread{"qel_platform_windows::canvas::encode_thread"};

// One render: the drawing, the surface that asked (its key), the window
// its reply is posted to, the size in pixels, pixels per canvas unit and
// the engine's request id.
struct OffscreenRequest {
  std::shared_ptr<const qel_core::messages::CanvasDrawing> drawing;
  std::uint64_t window_id = 0;
  os::window::Hwnd reply_window{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1;
  std::uint32_t request_id = 0;
};

// A failed step's reply: kind 0 or 1 and its message.
struct RenderFailure {
  std::uint64_t kind = 1;
  std::string message;
  friend bool operator==(const RenderFailure&, const RenderFailure&) = default;
};

// The pixels read back: premultiplied B, G, R, A, rows top to bottom with
// no padding; or the failure.
using ReadbackResult = std::variant<RenderFailure, std::vector<std::uint8_t>>;

// "the canvas could not be drawn: {}" with the error's message.
RenderFailure draw_error(const os::Error& error);
// The does-not-fit reply (kind 0) for the out-of-memory and too-large
// codes, else the drawing failure.
RenderFailure bitmap_error(std::uint32_t width, std::uint32_t height, const os::Error& error);

// Loads the drawing's images, then renders. The request must come from a
// live surface's UI thread.
void start_offscreen_render(OffscreenRequest request);
// Draws with the images given and starts the readback.
void render_offscreen(OffscreenRequest request, ImageTable images);

// The core's renderer at engine start: `run_on_ui` hands each render to
// the UI thread of the surface that started the engine (its sink's
// `run_on_ui`, which runs it with that surface current).
using UiPoster = std::function<void(std::move_only_function<void()>)>;
qel_core::state::CanvasRenderer offscreen_renderer(UiPoster run_on_ui);

}  // namespace qel_platform_windows::canvas

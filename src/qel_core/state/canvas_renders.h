// The core's offscreen canvas renders in flight: the platform's renderer,
// the request it is handed, and the table of renders that wait for the
// platform's answer (services/canvas_render.h keeps it). Engine thread
// only; the request goes to the UI thread whole, its drawing shared by
// atomic count.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/core_call.h"

namespace qel_core::state {

// An offscreen render's outcome: the encoded image bytes, or an error record.
using CanvasRenderOutcome = std::expected<std::vector<std::uint8_t>, records::CallError>;
using CanvasRenderReply = std::move_only_function<void(CanvasRenderOutcome)>;

// What the platform is asked to draw: the drawing at `width` x `height`
// pixels, `scale` pixels per canvas unit, encoded in `format`, answered
// under `id` by the canvas-image event on node 1.
struct CanvasRenderRequest {
  std::uint32_t id = 0;
  std::shared_ptr<const messages::CanvasDrawing> drawing;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1;
  paint::ImageFormat format = paint::ImageFormat::Png;
};

// Hands one render to the platform; the answer comes back as an event.
using CanvasRenderer = std::function<void(CanvasRenderRequest)>;

// A render that waits: its requester's reply and its time-out timer
// (dropping the handle cancels the timer).
struct PendingRender {
  CanvasRenderReply reply;
  executor::TaskHandle timer;
};

struct CanvasRenders {
  std::unordered_map<std::uint32_t, PendingRender> pending;
};

}  // namespace qel_core::state

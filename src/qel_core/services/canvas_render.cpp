/*
 * Puts each offscreen render through its checks and sends it to the platform's renderer; an
 * accepted render then waits in `core.canvas_renders.pending` until one of two paths ends it.
 * `request_render` enters the reply and its timer under a fresh id, and `finish_render` or
 * `time_out_render` looks that id up, takes the entry out and answers it. Removing the entry
 * before answering is what keeps a reply from being called twice. Refusals leave no table entry
 * and no timer behind.
 */
#include "qel_core/services/canvas_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/executor/timer.h"
#include "qel_util/log.h"

namespace qel_core::services {

namespace {

using records::CallError;

void refuse(state::CanvasRenderReply& reply, std::string message) {
  reply(std::unexpected(CallError{records::kCallFailed, std::move(message)}));
}

bool positive(float value) { return std::isfinite(value) && value > 0; }

// The first of width, height and scale that is not a positive number.
std::optional<std::string> unusable_number(float width, float height, float scale) {
  // The order decides which fault is named when several values are bad: width 0 with a NaN height
  // reports the width.
  const std::pair<std::string_view, float> values[] = {{"width", width}, {"height", height}, {"scale", scale}};
  for (const auto& [name, value] : values) {
    if (!positive(value)) return fmt::format(fmt::runtime(kNotPositive), name, value);
  }
  return std::nullopt;
}

// The cast from a double outside the range would be undefined, hence the clamp. Sizes that passed
// the checks in `request_render` lie between 1 and 16,384 and come through unchanged.
std::uint32_t to_pixels(double value) {
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

}  // namespace

std::uint32_t next_render_id() {
  static std::atomic<std::uint32_t> counter{0};
  // `fetch_add` gives the old value, so adding 1 yields the id just taken. After 4,294,967,295 the
  // sum wraps to 0, and the loop then takes 1.
  std::uint32_t id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

void request_render(state::CoreState& core, const messages::OffscreenRender& render, state::CanvasRenderReply reply) {
  if (!core.canvas_renderer || !core.executor) return refuse(reply, std::string(kNoOffscreenCanvases));
  // A NaN display scale survives `std::max` in this argument order, so the number check below has
  // to cover the chosen scale too.
  const float scale = render.scale ? *render.scale : std::max(core.device_scale, 1.0f);
  // This must come before the pixel limits: NaN compares false with any limit and would pass them.
  if (std::optional<std::string> wrong = unusable_number(render.width, render.height, scale)) {
    return refuse(reply, std::move(*wrong));
  }
  // Worked out in double so that neither the sizes nor their product overflow; 8192.5 at scale 2
  // gives 16385. A positive size, however small, rounds up to at least one pixel.
  const double width = std::ceil(static_cast<double>(render.width) * scale);
  const double height = std::ceil(static_cast<double>(render.height) * scale);
  if (width > kMaxRenderSide || height > kMaxRenderSide || width * height > static_cast<double>(kMaxRenderPixels)) {
    return refuse(reply, fmt::format(fmt::runtime(kOverPixelLimit), width, height, kMaxRenderSide, kMaxRenderPixels));
  }
  auto& pending = core.canvas_renders.pending;
  if (pending.size() >= kMaxPendingRenders) return refuse(reply, std::string(kTooManyRenders));
  // Images the grants refuse are left out of the picture.
  std::shared_ptr<const messages::CanvasDrawing> drawing = core.dispatcher.check_image_grants(render.drawing);

  const std::uint32_t id = next_render_id();
  executor::TaskRecord timeout;
  timeout.kind = executor::TaskRecord::Kind::CanvasRenderTimeout;
  timeout.id = id;
  executor::TaskHandle timer =
      executor::schedule_timer(*core.executor, executor::kCoreOwnerTag, kRenderTimeout, std::move(timeout));
  // An entry already under the id (the counter wrapped past a render that
  // never ended) is dropped with its timer.
  pending.insert_or_assign(id, state::PendingRender{std::move(reply), std::move(timer)});
  // The entry is in the table before the renderer runs, so even an answer given during this call
  // finds it.
  core.canvas_renderer(state::CanvasRenderRequest{id, std::move(drawing), to_pixels(width), to_pixels(height), scale});
}

void time_out_render(state::CoreState& core, std::uint32_t id) {
  auto& pending = core.canvas_renders.pending;
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // Moved out and erased before the reply runs: the reply may ask for another render, which then
  // finds the place free and can change the table.
  state::PendingRender render = std::move(it->second);
  pending.erase(it);
  refuse(render.reply, std::string(kRenderTimedOut));
}

bool finish_render(state::CoreState& core, const records::ElementEvent& event) {
  const auto* answer = std::get_if<records::CanvasImage>(&event.payload);
  if (answer == nullptr) return false;
  auto& pending = core.canvas_renders.pending;
  auto it = pending.find(answer->request_id);
  if (it == pending.end()) {
    QEL_DEBUG(kRenderLogTarget, fmt::runtime(kDroppedRender), answer->request_id);
    return true;
  }
  state::PendingRender render = std::move(it->second);
  pending.erase(it);
  // Lets go of the timer before the requester's code runs, so an answered render leaves no task
  // waiting.
  render.timer = {};
  // Any kind other than the image counts as a failure, and its bytes are then read as the text of
  // the error.
  if (answer->result_kind == kRenderImage) {
    render.reply(answer->bytes);
  } else {
    refuse(render.reply, std::string(answer->bytes.begin(), answer->bytes.end()));
  }
  return true;
}

}  // namespace qel_core::services

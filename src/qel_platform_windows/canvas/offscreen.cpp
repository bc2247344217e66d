/*
 * Draws a canvas into a bitmap that belongs to no window and posts the outcome to the requester's
 * window. A request goes through start_offscreen_render, which gathers the images, and
 * render_offscreen, which draws and queues a copy for the CPU, to poll_readback, which re-arms a
 * one-shot timer until the copy can be read and passed on for encoding. Each stage moves its state
 * into the next, so a waiting render lives in an image callback, a timer closure or an encoding
 * job. Renders share the thread's graphics device, and its generation number ties a pending copy
 * to the device that made it.
 */
#include "qel_platform_windows/canvas/offscreen.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "os/clock/source.h"
#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/env/env.h"
#include "os/gfx/device.h"
#include "os/gfx/query.h"
#include "os/utf.h"
#include "qel_platform_windows/canvas/encode_result.h"
#include "qel_platform_windows/canvas/replay.h"
#include "qel_platform_windows/canvas/view_parts.h"
#include "qel_platform_windows/canvas_encode/canvas_encode.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::canvas {

namespace {

namespace draw = os::draw;
using Clock = std::chrono::steady_clock;

// The error's own description when it has one, else the system's text for
// its code; trailing white space removed.
std::string error_message(const os::Error& error) {
  // System texts usually end in a line break, which would split the sentence this text is put
  // into. A description of "the pool is full \r\n" comes out as "the pool is full".
  std::string text = error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// What the drawing leaves for the readback.
struct PendingReadback {
  os::Ref<draw::Bitmap> bitmap;
  // Ended behind the copy, so its completion means that the bitmap above holds the finished
  // pixels.
  os::Ref<os::gfx::Query> query;
  // The device generation noted before the drawing; read_pixels refuses the bitmap when the
  // current one differs.
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where the reply goes once the pixels are read.
struct ReplyContext {
  os::window::Hwnd reply_window{};
  std::uint64_t window_id = 0;
  std::uint32_t request_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The message travels as plain UTF-8 bytes in the field that carries the PNG on success, so the
// receiver must look at the kind before it reads the bytes.
void post_failure(const ReplyContext& to, RenderFailure failure) {
  std::vector<std::uint8_t> text(failure.message.begin(), failure.message.end());
  (void)post_encode_result(to.reply_window,
                           EncodeResultState{failure.kind, std::move(text), to.window_id, to.request_id});
}

// Returns false instead of throwing, and then the job has not run. The closure shares the slot
// with the caller, so the caller still has the job to run itself.
bool start_encode_thread(const std::shared_ptr<canvas_encode::JobSlot>& slot) {
  if (auto code = os::testing::take_fault(kFaultEncodeThread, "")) {
    QEL_DEBUG(kOffscreenLogTarget, fmt::runtime(kEncodingOnUiThread), os::system_message(os::Win32Error{*code}));
    return false;
  }
  try {
    // Nobody joins this thread: the copied shared pointer keeps the job alive until run_job is
    // done with it, even after the caller has returned.
    std::thread([slot] {
      os::env::name_thread(canvas_encode::kThreadName);
      canvas_encode::run_job(slot);
    }).detach();
    return true;
  } catch (const std::system_error& error) {
    QEL_DEBUG(kOffscreenLogTarget, fmt::runtime(kEncodingOnUiThread), error.what());
    return false;
  }
}

// Errors are posted at once; pixels go to an encoding thread of their own,
// or are encoded here when no thread can be started.
void encode_and_reply(const ReplyContext& to, ReadbackResult result) {
  if (auto* failure = std::get_if<RenderFailure>(&result)) return post_failure(to, std::move(*failure));
  auto slot = std::make_shared<canvas_encode::JobSlot>();
  slot->job = canvas_encode::EncodeJob{std::move(std::get<std::vector<std::uint8_t>>(result)),
                                       static_cast<std::int32_t>(to.width), static_cast<std::int32_t>(to.height),
                                       to.reply_window, to.window_id, to.request_id};
  // Encoding here holds up the UI thread until the PNG is made, but the request still gets its
  // answer.
  if (!start_encode_thread(slot)) canvas_encode::run_job(std::move(slot));
}

ReadbackResult read_pixels(PendingReadback pending) {
  // Must come before the map: the bitmap belongs to the device that was current when it was drawn.
  if (gfx::device_generation() != pending.generation) return RenderFailure{kResultError, kDeviceLostMeanwhile};
  auto mapped = pending.bitmap->map();
  if (!mapped) return bitmap_error(pending.width, pending.height, mapped.error());
  // Widened before the multiplication so that the byte counts are computed in size_t, not in 32
  // bits.
  const std::size_t row = std::size_t{pending.width} * 4;
  std::vector<std::uint8_t> pixels(row * pending.height);
  // The driver may pad its rows. At width 3 a row is 12 bytes; with a pitch of 16 the loop copies
  // 12 bytes and steps 16, which leaves the padding out of the result.
  if (mapped->pitch == row) {
    if (!pixels.empty()) std::memcpy(pixels.data(), mapped->bits, pixels.size());
  } else {
    const std::uint8_t* source = mapped->bits;
    for (std::uint32_t y = 0; y < pending.height; ++y, source += mapped->pitch) {
      std::memcpy(pixels.data() + y * row, source, row);
    }
  }
  (void)pending.bitmap->unmap();
  return pixels;
}

// Checks the query; reads the pixels once the GPU is done (or the
// deadline passed), else looks again from a 1 ms thread timer.
void poll_readback(PendingReadback pending, ReplyContext to, Clock::time_point deadline) {
  // Looked up again on every poll, because the surface can go away between two timer ticks; the
  // render is then dropped without a reply.
  if (!surface::surface_for_window(to.window_id)) return;
  const os::HResult done = pending.query->get_data(true);
  // S_FALSE, meaning not finished yet, is itself a success code. Only real errors leave here, and
  // the next test tells busy from done.
  if (!done.succeeded()) return encode_and_reply(to, draw_error({done, {}}));
  if (done == os::S_FALSE && os::clock::source().now() < deadline) {
    // The timer's closure owns the render until it fires; a timer that is
    // cancelled drops it unsent.
    auto waiting = std::make_shared<std::optional<PendingReadback>>(std::move(pending));
    // The render sits in a shared optional so that either side can take it: the closure when the
    // timer fires, or the code below when the timer could not be started.
    auto started = timer::start(kPollIntervalMs, [waiting, to, deadline]() mutable {
      if (!*waiting) return;
      PendingReadback next = std::move(**waiting);
      // Emptied before the next poll, so a second call of the same closure finds nothing to do.
      waiting->reset();
      poll_readback(std::move(next), to, deadline);
    });
    if (started) return;
    QEL_WARN(kImageLogTarget, fmt::runtime(kCannotStartTimer));
    if (!*waiting) return;
    // Without a timer there is no later look at the query, so the pixels are read at once although
    // the GPU last reported busy.
    pending = std::move(**waiting);
  }
  encode_and_reply(to, read_pixels(std::move(pending)));
}

// A drawing step's failure; a lost device also drops the thread's device,
// so that the next drawing makes a new one.
RenderFailure drawing_failed(const os::Error& error) {
  if (error.hr == draw::D2DERR_RECREATE_TARGET) gfx::reset_device();
  return draw_error(error);
}

// The drawing, up to the started readback; a failure answers the reply
// context's failure.
std::optional<RenderFailure> draw_and_read(OffscreenRequest& request, ImageTable& images, const ReplyContext& to) {
  auto device = gfx::thread_device();
  if (!device) return draw_error(device.error());
  gfx::GraphicsDevice& graphics = **device;
  // Taken before any drawing, so that a device replaced at any later point shows up as a mismatch
  // in read_pixels.
  const std::uint64_t generation = gfx::device_generation();
  auto context = draw::create_device_context(graphics.d3d_device);
  if (!context) return draw_error(context.error());

  const std::uint32_t largest = os::gfx::maximum_bitmap_size();
  // Checked before any bitmap is created, so the reply can name the limit. One side over it is
  // enough: with a limit of 64, 64×3 passes and 3×65 is refused.
  if (request.width > largest || request.height > largest) {
    return RenderFailure{kReplyTooLarge,
                         fmt::format(fmt::runtime(kLargerThanDevice), request.width, request.height, largest)};
  }
  // Direct2D counts 96 units to the inch, so scale 2 gives 192 DPI and a 100×50 unit rectangle
  // covers 200×100 pixels.
  const float dpi = request.scale * 96.0f;
  const draw::SizeU size{request.width, request.height};
  draw::BitmapProperties properties{draw::AlphaMode::premultiplied, dpi, dpi, draw::D2D1_BITMAP_OPTIONS_TARGET};
  auto target = (*context)->create_bitmap(size, {}, 0, properties);
  if (!target) return bitmap_error(request.width, request.height, target.error());
  // Direct2D lets the CPU map only bitmaps that cannot be drawn with, so the picture needs a
  // target and a separate copy to read.
  properties.options = draw::D2D1_BITMAP_OPTIONS_CPU_READ | draw::D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
  auto readback = (*context)->create_bitmap(size, {}, 0, properties);
  if (!readback) return bitmap_error(request.width, request.height, readback.error());

  {
    CanvasTextCache text;
    std::span<const CanvasOp> ops;
    if (request.drawing) ops = request.drawing->display.ops;
    auto picture = replay({graphics, ops, 0, {}, &images, text, gfx::rendering_params_for_window({})});
    if (!picture) return drawing_failed(picture.error());
    draw::DeviceContext& c = **context;
    // The context has a DPI of its own that setting a target does not change, so both are set
    // here.
    c.set_target(target->get());
    c.set_dpi(dpi, dpi);
    // ClearType needs an opaque background, and this picture starts out transparent.
    c.set_text_antialias_mode(draw::TextAntialiasMode::grayscale);
    c.begin_draw();
    c.clear(draw::ColorF{0, 0, 0, 0});
    c.draw_image(**picture, nullptr, nullptr, draw::InterpolationMode::linear, draw::CompositeMode::source_over);
    // Direct2D reports errors of the drawing calls here, not at the calls. The target is detached
    // before the result is looked at, on failure too.
    auto drawn = c.end_draw();
    c.set_target(nullptr);
    if (!drawn) return drawing_failed(drawn.error());
  }
  if (auto copied = (*readback)->copy_from_bitmap(nullptr, **target, nullptr); !copied) {
    return drawing_failed(copied.error());
  }
  auto query = os::gfx::create_event_query(*graphics.d3d_device);
  if (!query) return draw_error(query.error());
  (*query)->end();

  // The target bitmap and the context go here; the readback keeps only
  // what it reads.
  target->reset();
  context->reset();
  // The first poll happens inside this call, so a reply may already be posted when it returns.
  // From here on poll_readback answers, and the empty result keeps render_offscreen from posting a
  // second reply.
  poll_readback(PendingReadback{std::move(*readback), std::move(*query), generation, request.width, request.height}, to,
                os::clock::source().now() + kReadbackDeadline);
  return std::nullopt;
}

}  // namespace

RenderFailure draw_error(const os::Error& error) {
  return {kResultError, fmt::format(fmt::runtime(kNotDrawn), error_message(error))};
}

RenderFailure bitmap_error(std::uint32_t width, std::uint32_t height, const os::Error& error) {
  if (error.hr == os::E_OUTOFMEMORY || error.hr == draw::D2DERR_MAX_TEXTURE_SIZE_EXCEEDED) {
    return {kReplyTooLarge, fmt::format(fmt::runtime(kNotInDeviceMemory), width, height, error_message(error))};
  }
  return draw_error(error);
}

void render_offscreen(OffscreenRequest request, ImageTable images) {
  if (!surface::surface_for_window(request.window_id)) return;
  const ReplyContext to{request.reply_window, request.window_id, request.request_id, request.width, request.height};
  if (std::optional<RenderFailure> failure = draw_and_read(request, images, to)) post_failure(to, std::move(*failure));
}

namespace {

// The images of one render while they load: the table being filled, the
// loads still outstanding and the request (taken when the drawing starts).
struct ImageWait {
  // Keyed by source; a source that failed to load has an entry without a decoded image.
  ImageTable images;
  // Distinct sources that have not answered yet.
  std::size_t outstanding = 0;
  std::optional<OffscreenRequest> request;
};

void image_loaded(const std::shared_ptr<ImageWait>& wait, const std::string& source,
                  std::variant<std::shared_ptr<const void>, std::string> result) {
  view::CanvasImage entry;
  if (auto* message = std::get_if<std::string>(&result)) {
    QEL_WARN(kOffscreenLogTarget, fmt::runtime(kImageNotLoaded), *message);
  } else {
    entry.decoded = std::move(std::get<std::shared_ptr<const void>>(result));
  }
  wait->images.insert_or_assign(source, std::move(entry));
  // Each source answers once, failed or not, so the count reaches zero with the last answer, in
  // whatever order they come.
  if (--wait->outstanding != 0 || !wait->request) return;
  OffscreenRequest request = std::move(*wait->request);
  wait->request.reset();
  // The table is moved out because load callbacks may still hold this wait object, which would
  // otherwise keep the images alive.
  render_offscreen(std::move(request), std::exchange(wait->images, {}));
}

}  // namespace

void start_offscreen_render(OffscreenRequest request) {
  surface::SurfaceRef s = surface::surface_for_window(request.window_id);
  if (!s) return;
  std::vector<std::string> sources;
  if (request.drawing) sources.assign(request.drawing->images.begin(), request.drawing->images.end());
  // Sorting puts repeats side by side for unique: red, blue, red, gone becomes blue, gone, red,
  // hence three loads and a count of three.
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  if (sources.empty() || !s->image_loads) return render_offscreen(std::move(request), {});
  // Loads may answer at once from the cache: the drawing starts with the
  // last answer, whenever it comes.
  auto wait = std::make_shared<ImageWait>();
  // The full count and the request must be in place before the first load. Counted up inside the
  // loop, a cached first image would bring the count to zero and start the drawing without the
  // others.
  wait->outstanding = sources.size();
  wait->request = std::move(request);
  for (const std::string& source : sources) {
    // The callback copies the source name, since it may run after the local list is gone.
    s->image_loads->load_offscreen_image(
        source, [wait, source](std::variant<std::shared_ptr<const void>, std::string> result) {
          image_loaded(wait, source, std::move(result));
        });
  }
}

qel_core::state::CanvasRenderer offscreen_renderer(UiPoster run_on_ui) {
  return [run_on_ui = std::move(run_on_ui)](qel_core::state::CanvasRenderRequest render) {
    run_on_ui([render = std::move(render)]() mutable {
      // Looked up when the closure runs on the UI thread, not when the render was asked for. With
      // no current surface there is no reply window either, so nothing is sent.
      surface::Surface* s = surface::current_surface();
      if (s == nullptr) return;
      start_offscreen_render(OffscreenRequest{std::move(render.drawing), s->key, s->dispatcher, render.width,
                                              render.height, render.scale, render.id});
    });
  };
}

}  // namespace qel_platform_windows::canvas

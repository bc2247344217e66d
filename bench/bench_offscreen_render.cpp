// An offscreen canvas render from its request to the PNG that reaches the
// surface's engine: 1024 x 1024 pixels of a canvas that fills its ground
// and draws 256 translucent squares over it (replay, draw into the target
// bitmap, copy to the CPU-readable bitmap, the query, the readback, the
// encoding thread and the posted reply, delivered by the dispatcher).
// Counters: png_bytes, the file's size.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/window/testing.h"
#include "qel_core/messages/engine_event.h"
#include "qel_engine/event_senders.h"
#include "qel_platform_windows/canvas/offscreen.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/channel.h"

namespace {

namespace pw = qel_platform_windows;
namespace cp = qel_core::paint;

cp::CanvasOp op(cp::OpKind kind, std::initializer_list<float> values) {
  cp::CanvasOp out;
  out.kind = kind;
  std::size_t i = 0;
  for (float v : values) out.values[i++] = v;
  return out;
}

cp::CanvasOp fill_colour(std::uint32_t rgba) {
  cp::CanvasOp out;
  out.kind = cp::OpKind::FillStyle;
  out.paint = {cp::PaintKind::Color, rgba, nullptr};
  return out;
}

std::shared_ptr<const qel_core::messages::CanvasDrawing> drawing() {
  auto d = std::make_shared<qel_core::messages::CanvasDrawing>();
  d->display.ops.push_back(fill_colour(0xF8FAFCFFu));
  d->display.ops.push_back(op(cp::OpKind::FillRect, {0, 0, 1024, 1024}));
  for (int i = 0; i < 256; ++i) {
    d->display.ops.push_back(fill_colour(0x2563EB00u | static_cast<std::uint32_t>(64 + i % 128)));
    const float x = static_cast<float>(i % 16) * 64, y = static_cast<float>(i / 16) * 64;
    d->display.ops.push_back(op(cp::OpKind::FillRect, {x + 4, y + 4, 72, 72}));
  }
  return d;
}

void BM_OffscreenRender1024ToPng(benchmark::State& state) {
  pw::window::reset_ui_thread_for_testing();
  os::window::testing::reset_for_testing();
  pw::window::init_ui_thread();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  auto [sender, receiver] = qel_util::channel<qel_core::messages::EngineEvent>();
  surface->engine_handle.replace(pw::surface::EngineHandle{
      std::move(sender), std::make_shared<std::atomic<bool>>(false),
      std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
  const auto list = drawing();
  std::uint32_t id = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    pw::canvas::render_offscreen(
        {list, surface->key, pw::window::dispatcher_window(), 1024, 1024, 1, ++id}, {});
    while (true) {
      os::window::testing::pump_until_idle();
      auto event = receiver.try_recv();
      if (!event) continue;
      const auto* message = event->get_if<qel_core::messages::ElementEventMessage>();
      if (message == nullptr) continue;
      const auto* image = std::get_if<qel_core::records::CanvasImage>(&message->event.payload);
      if (image == nullptr) continue;
      if (image->result_kind != 2) state.SkipWithError("the render failed");
      bytes = image->bytes.size();
      break;
    }
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  surface.reset();
  pw::gfx::release_device();
}
BENCHMARK(BM_OffscreenRender1024ToPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

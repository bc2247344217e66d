// An offscreen render end to end: the real engine, started by the surface,
// asks its core for a render; the UI thread draws it, the encoding thread
// makes the PNG, and the canvas-image event brings it back through the
// engine's turn to the core, which answers the requester.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "os/codec/codec.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/services/canvas_render.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/engine_start.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::canvas {
namespace {

namespace w = os::window;
namespace cp = qel_core::paint;
using namespace std::chrono_literals;

// Runs a real engine beside a real main window. The test body stays on the UI thread and reaches
// the core only through closures sent to the engine thread.
class OffscreenEngine : public testing::UiFixture {
 protected:
  void TearDown() override {
    // A test may have destroyed the window already, hence the check. The engine is released while
    // the surface is still referenced, and only then are the references dropped.
    if (window.hwnd && w::is_window(window.hwnd)) (void)w::destroy_window(window.hwnd);
    if (window.surface) surface::release_engine(*window.surface);
    window = {};
    UiFixture::TearDown();
  }

  // Starts the engine for a main window; its core, once the engine thread
  // made it, in `core`.
  bool start() {
    app.code = qel_engine::CompiledCode{qel_engine::testing::compile_bundle("1;")};
    auto created = app::create_main_window({.app = &app, .config = &config});
    if (!created) return false;
    window = *created;
    qel_engine::engine::EngineSetup setup = qel_engine::engine::setup_for_app(app, config);
    // The setup is switched to plain source text, so the script that runs is the one below and not
    // the compiled bundle.
    setup.kind = qel_engine::engine::AppKind::SourceBundle;
    const std::string source = "globalThis.started = true;";
    setup.bundle.assign(source.begin(), source.end());
    setup.root_global = "root";
    // This hook is handed the core, and is used here only to catch its address for the test.
    setup.platform_text = [this](qel_core::state::CoreState& c) { core = &c; };
    surface::start_engine(*window.surface, {.setup = std::move(setup)});
    // Waits by running this thread's messages, so work posted to the UI thread is not held up
    // meanwhile.
    return run_loop::pump_until([&] { return core.load() != nullptr; }, 10s);
  }

  // Runs `work` on the engine thread with its core.
  void on_engine(std::move_only_function<void(qel_core::state::CoreState&)> work) {
    // A failed assertion leaves only this helper, not the test that called it.
    auto handle = window.surface->engine_handle.borrow();
    ASSERT_TRUE(*handle);
    // The pointer is only passed along here; it is dereferenced inside the closure, on the engine
    // thread.
    qel_core::state::CoreState* c = core.load();
    (void)(*handle)->sender.send(
        qel_core::messages::RunClosure{[c, work = std::move(work)]() mutable { work(*c); }, false});
  }

  qel_engine::LoadedApp app;
  qel_engine::app::AppConfig config;
  app::AppWindow window;
  // Written from the start hook and read while the UI thread polls, so it has to be atomic.
  std::atomic<qel_core::state::CoreState*> core{nullptr};
};

TEST_F(OffscreenEngine, TheCoresRenderComesBackAsItsPng) {
  ASSERT_TRUE(start());
  // Filled on the engine thread and read on the UI thread, hence the mutex. It is shared so that a
  // late answer still has somewhere to go after the test timed out.
  struct Answer {
    std::mutex mutex;
    std::optional<qel_core::state::CanvasRenderOutcome> outcome;
    // Starts at a value that cannot pass for the expected zero if the callback never sets it.
    std::size_t pending_after = 99;
  };
  auto answer = std::make_shared<Answer>();
  on_engine([answer](qel_core::state::CoreState& c) {
    auto drawing = std::make_shared<qel_core::messages::CanvasDrawing>();
    // Opaque green over the full 100×50 units.
    drawing->display.ops = {testing::color_style(cp::OpKind::FillStyle, 0x00FF00FFu),
                            testing::canvas_op(cp::OpKind::FillRect, {0, 0, 100, 50})};
    qel_core::services::request_render(
        c, qel_core::messages::OffscreenRender{drawing, 100, 50, 2.0f},
        [answer, &c](qel_core::state::CanvasRenderOutcome outcome) {
          std::lock_guard lock(answer->mutex);
          answer->outcome = std::move(outcome);
          // Read inside the callback, where the core may be touched; zero shows that the request
          // was taken off the list before its requester was called.
          answer->pending_after = c.canvas_renders.pending.size();
        });
  });
  ASSERT_TRUE(run_loop::pump_until(
      [&] {
        std::lock_guard lock(answer->mutex);
        return answer->outcome.has_value();
      },
      10s));
  std::lock_guard lock(answer->mutex);
  ASSERT_TRUE(*answer->outcome) << answer->outcome->error().message;
  EXPECT_EQ(answer->pending_after, 0u);
  auto frame = os::codec::decode_raster(**answer->outcome);
  ASSERT_TRUE(frame) << frame.error();
  // 100×50 units at scale 2.
  EXPECT_EQ(frame->width, 200u);
  EXPECT_EQ(frame->height, 100u);
  // Opposite corners: had the scale been left out of the drawing, the rectangle would end at (99,
  // 49) and the second pixel would be transparent.
  for (auto [x, y] : {std::pair{0u, 0u}, {199u, 99u}}) {
    const std::uint8_t* p = frame->pixels.data() + std::size_t{y} * frame->stride + std::size_t{x} * 4;
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 255, 0, 255})) << x << "," << y;
  }
}

}  // namespace
}  // namespace qel_platform_windows::canvas

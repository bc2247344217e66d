// The sheet example's drag, run headless in this process: once the sheet
// rests open at its medium detent, the panel is pressed and pulled until
// its pan begins, then moved 60 times more through the desktop's mouse
// input, and let go nearer the large detent. The panel follows every move on the UI thread alone: while the 60
// moves run the UI sends the engine nothing (every message on the engine
// link is counted on its way) and the engine sends the UI nothing (no
// surface event is posted), and the panel's bound offset moved with the
// mouse.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/hooks.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/graph/animation_graph.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/channel.h"
#include "qel_util/log.h"
#include "runner/testing/in_process.h"
#include "runner/testing/scenario.h"
#include "runner/testing/script_log.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
namespace surface = qel_platform_windows::surface;
namespace graph = qel_platform_windows::graph;
using qel_core::messages::EngineEvent;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kPollTimer = 0x5EE7;
constexpr int kMoves = 60;
// Inside the panel's content, below its grabber, at the medium detent
// (the panel's top at 240 of the 480 px window).
constexpr int32_t kPressX = 180, kPressY = 300;
// The pull that starts the pan (past its 10 px), upwards.
constexpr int32_t kStartPull = 70;

struct Drive {
  w::Hwnd main{};
  std::weak_ptr<surface::Surface> surface;
  int stage = 0;
  Clock::time_point since = Clock::now();
  Clock::time_point started = Clock::now();
  bool closed = false;
  // The panel's node and the offset value its pan moves.
  uint32_t panel = 0;
  std::optional<float> rest;
  int steady_polls = 0;
  // The engine link while the moves run: what the UI sends is counted and
  // passed on to the engine's own end.
  std::optional<qel_core::messages::EngineSender> engine;
  std::optional<qel_util::Receiver<EngineEvent>> counted;
  int sent_to_engine = 0;
  // Surface events posted to the UI: in all, at the pan's start, and while
  // the moves were counted.
  int all_surface_events = 0;
  int surface_events_at_start = 0;
  int surface_events = 0;
  std::optional<float> before_moves, after_moves;
  std::string failure;
};
std::mutex drive_mutex;
Drive drive_state;

w::Point screen_point(w::Hwnd hwnd, int32_t x, int32_t y) {
  const float scale = static_cast<float>(w::get_dpi_for_window(hwnd)) / 96.0f;
  return w::client_to_screen(
      hwnd, w::Point{static_cast<int32_t>(std::lround(x * scale)), static_cast<int32_t>(std::lround(y * scale))});
}

// The node whose vertical pan is bound, and that value's number now.
std::optional<std::pair<uint32_t, float>> bound_pan(surface::Surface& s) {
  auto g = s.graph.borrow();
  for (const auto& [node, bindings] : g->gestures) {
    if (!bindings.pan[1]) continue;
    if (const std::optional<float> value = graph::pan_values(*g, node)[1]) return std::pair{node, *value};
  }
  return std::nullopt;
}

// Passes on what the UI sent since the last look, counting it.
void pass_on(Drive& d) {
  if (!d.counted || !d.engine) return;
  for (auto event = d.counted->try_recv(); event; event = d.counted->try_recv()) {
    ++d.sent_to_engine;
    (void)d.engine->send(std::move(*event));
  }
}

// Puts the engine's own sender back on the surface's link.
void restore_link(Drive& d, surface::Surface& s) {
  pass_on(d);
  if (d.engine) {
    auto handle = s.engine_handle.borrow_mut();
    if (*handle) (*handle)->sender = std::move(*d.engine);
  }
  d.engine.reset();
  d.counted.reset();
}

void finish(Drive& d, std::string failure = {}) {
  if (d.closed) return;
  d.failure = std::move(failure);
  d.closed = true;
  (void)w::post_message(d.main, w::WM_CLOSE, 0, 0);
}

w::LResult drive(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code != w::HC_ACTION || (wparam & w::PM_REMOVE) == 0) return w::call_next_hook(code, wparam, lparam);
  std::lock_guard lock(drive_mutex);
  Drive& d = drive_state;
  if (msg->message == qel_platform_windows::window::MSG_SURFACE_EVENTS) {
    ++d.all_surface_events;
    if (d.counted) ++d.surface_events;
  }
  if (!d.main && msg->hwnd) {
    if (auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd); data && data->main) {
      d.main = msg->hwnd;
      d.surface = data->surface;
      (void)w::set_timer(d.main, kPollTimer, 20, nullptr);
    }
  }
  std::shared_ptr<surface::Surface> s = d.surface.lock();
  if (!d.main || !s || d.closed) return w::call_next_hook(code, wparam, lparam);
  pass_on(d);
  const auto now = Clock::now();
  if (now - d.started > std::chrono::seconds(20)) {
    restore_link(d, *s);
    finish(d, "timed out at stage " + std::to_string(d.stage));
    return w::call_next_hook(code, wparam, lparam);
  }
  if (msg->message != w::WM_TIMER || msg->wparam != kPollTimer) return w::call_next_hook(code, wparam, lparam);
  w::testing::Injector person;
  switch (d.stage) {
    case 0: {
      // Open (the click switch pressed the button) and at rest: the bound
      // offset holds its number for ten polls.
      const auto pan = bound_pan(*s);
      if (!pan) break;
      d.steady_polls = d.rest && *d.rest == pan->second ? d.steady_polls + 1 : 0;
      d.rest = pan->second;
      d.panel = pan->first;
      if (d.steady_polls < 10) break;
      person.move(screen_point(d.main, kPressX, kPressY));
      person.button_down();
      person.move(screen_point(d.main, kPressX, kPressY - kStartPull));
      d.stage = 1;
      d.since = now;
      d.surface_events_at_start = d.all_surface_events;
      break;
    }
    case 1: {
      // The pan's start has reached the engine and its answer (the blur)
      // has come back: the link is quiet. Then the counted moves.
      if (d.all_surface_events == d.surface_events_at_start || now - d.since < std::chrono::milliseconds(300)) break;
      auto [counting, counted] = qel_util::channel<EngineEvent>();
      d.counted.emplace(std::move(counted));
      {
        auto handle = s->engine_handle.borrow_mut();
        if (!*handle) {
          finish(d, "no engine link");
          break;
        }
        d.engine = std::exchange((*handle)->sender, std::move(counting));
      }
      d.before_moves = graph::pan_values(*s->graph.borrow(), d.panel)[1];
      for (int i = 1; i <= kMoves; ++i) person.move(screen_point(d.main, kPressX, kPressY - kStartPull - i));
      d.stage = 2;
      d.since = now;
      break;
    }
    case 2: {
      // The moves were taken before this timer (it comes only when the
      // queue is empty); an engine that answered anything would have done
      // so within the wait.
      if (now - d.since < std::chrono::milliseconds(300)) break;
      d.after_moves = graph::pan_values(*s->graph.borrow(), d.panel)[1];
      restore_link(d, *s);
      person.button_up();
      d.stage = 3;
      d.since = now;
      break;
    }
    case 3:
      // The release reached the engine through its own link again.
      if (now - d.since < std::chrono::milliseconds(300)) break;
      finish(d);
      break;
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(SheetDragRun, SixtyPanMovesMoveThePanelWithoutTheEngine) {
  testing_support::ScriptLog log{"js"};
  qel_util::log::reset_for_testing();
  ASSERT_TRUE(qel_util::log::set_logger(&log, qel_util::log::Level::Info));
  qel_engine::testing::TempDir scratch;
  {
    std::lock_guard lock(drive_mutex);
    drive_state = Drive{};
  }
  const int status = testing_support::run_in_process(fs::path(QEL_EXAMPLES_BUILD_DIR) / "sheet", scratch.path(),
                                                     drive, {{"QEL_CLICK_AFTER_FRAMES", "1:40,30"}}, 1'000'000);
  const std::string lines = log.text();
  qel_util::log::reset_for_testing();
  EXPECT_EQ(status, 0);
  std::lock_guard lock(drive_mutex);
  const Drive& d = drive_state;
  ASSERT_EQ(d.failure, "") << lines;
  ASSERT_EQ(d.stage, 3);
  EXPECT_EQ(d.sent_to_engine, 0) << "the UI told the engine of the moves";
  EXPECT_EQ(d.surface_events, 0) << "the engine sent the UI something while the panel moved";
  ASSERT_TRUE(d.before_moves && d.after_moves);
  EXPECT_NEAR(*d.before_moves - *d.after_moves, static_cast<float>(kMoves), 0.5f)
      << "the panel's offset follows the mouse up";
  // The release went to the engine through its own link again: let go
  // 130 px above medium, the panel is nearer large.
  EXPECT_TRUE(testing_support::lines_in_order(lines, {"INFO js: detentChange \"large\""}));
}

}  // namespace
}  // namespace runner

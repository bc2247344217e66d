// The mouse rows of an app window, driven through the desktop's injector:
// what the view tree hears of presses, the capture they hold, click counts,
// promoted pen input, the wheel and a lost capture.
#include "qel_platform_windows/app_window/pointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "os/clock/source.h"
#include "os/window/input.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/wheel.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::app_window {
namespace {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
namespace w = os::window;
using vu::EventKind;

using testing::handler_bit;

// What a node heard, with the click count of its press.
struct Heard {
  vu::NodeId node = 0;
  EventKind kind{};
  std::uint32_t clicks = 0;
  friend bool operator==(const Heard&, const Heard&) = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{" << h.node << ", " << static_cast<int>(h.kind) << ", " << h.clicks << "}";
}

// A shown main window (400 x 300) with a pressable view (node 2) in its top
// left corner and a scroll view (node 3, 100 x 100 over 1,000 of content,
// scrolled to 100) beside it, on a manual clock.
class WindowPointer : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    input::reset_wheel_lines_for_testing();
    os::clock::install(clock);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    (void)w::show_window(hwnd, w::SW_SHOWNORMAL);
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
    add(2, {0, 0, 100, 100}, view::ViewKind::Plain)->side.edit().event_flags.low =
        handler_bit(EventKind::Press) | handler_bit(EventKind::PressDown) | handler_bit(EventKind::PressUp);
    list = add(3, {200, 0, 100, 100}, view::ViewKind::Scroll);
    list->scroll = std::make_unique<view::ScrollState>();
    list->scroll->content_size = {100, 1000};
    list->scroll->offset = {0, 100};
  }
  void TearDown() override {
    surface->pointer.trackers.borrow_mut()->clear();
    surface->frame_callbacks.borrow_mut()->clear();
    // The real clock first: a wheel animation started the surface's ticker,
    // which waits for a blank of the installed clock until it stops.
    os::clock::install(nullptr);
    surface.reset();
    timer::reset_for_testing();
    input::reset_wheel_lines_for_testing();
    UiFixture::TearDown();
  }

  view::ViewRef add(vu::NodeId id, view::RectF frame, view::ViewKind kind) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    view::insert_child(*surface->root_view, *v, nullptr);
    return v;
  }
  w::Point screen(std::int32_t x, std::int32_t y) const { return w::client_to_screen(hwnd, {x, y}); }
  static void settle() { (void)w::testing::pump_until_idle(); }

  std::vector<Heard> heard() {
    std::vector<Heard> out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        const auto* click = std::get_if<vu::PointerClick>(&m->event.payload);
        out.push_back({m->event.target, m->event.kind, click ? click->click_count : 0});
      }
    }
    return out;
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + std::chrono::hours(1));
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
  view::ViewRef list;
  w::testing::Injector desktop;
};

TEST_F(WindowPointer, MouseMessagesBecomePointerEventsOfTheWindowsViews) {
  // A window of another surface, which takes the capture away.
  const surface::SurfaceRef other = surface_with_window();
  using Tap = std::vector<Heard>;
  const auto tap = [](std::uint32_t clicks) {
    return Tap{{2, EventKind::PressDown, clicks}, {2, EventKind::PressUp, clicks}, {2, EventKind::Press, clicks}};
  };
  struct Step {
    const char* what;
    std::function<void()> input;
    std::vector<Heard> heard;
    bool captured;
    std::optional<float> list_offset = std::nullopt;
  };
  const Step steps[] = {
      {"left down", [&] { desktop.move(screen(20, 20)); desktop.button_down(w::VK_LBUTTON); },
       {{2, EventKind::PressDown, 1}}, true},
      {"right down as well", [&] { desktop.button_down(w::VK_RBUTTON); }, {}, true},
      {"left up: the right button still holds the capture", [&] { desktop.button_up(w::VK_LBUTTON); },
       {{2, EventKind::PressUp, 1}, {2, EventKind::Press, 1}}, true},
      {"right up gives the capture back", [&] { desktop.button_up(w::VK_RBUTTON); }, {}, false},
      // Three quick presses in one place; the second arrives as a
      // double-click message and still counts through the window's last
      // press.
      {"a first quick click", [&] { clock->advance(std::chrono::seconds(5)); desktop.click(screen(30, 30)); },
       tap(1), false},
      {"a double-click message",
       [&] {
         const w::LParam at = w::make_lparam(30, 30);
         (void)w::send_message(hwnd, w::WM_LBUTTONDBLCLK, w::MK_LBUTTON, at);
         (void)w::send_message(hwnd, w::WM_LBUTTONUP, 0, at);
       },
       tap(2), false},
      {"a third quick click", [&] { desktop.click(screen(31, 30)); }, tap(3), false},
      {"a pen tap, with the mouse input the system promoted from it",
       [&] {
         clock->advance(std::chrono::seconds(5));
         desktop.pen(w::WM_POINTERDOWN, screen(40, 40));
         desktop.pen(w::WM_POINTERUP, screen(40, 40));
         desktop.move(screen(40, 40), w::MI_WP_SIGNATURE | 0x80);
         desktop.button_down(w::VK_LBUTTON);
         desktop.button_up(w::VK_LBUTTON);
       },
       tap(1), false},
      // 30 of a notch's 120 at 3 lines of 16 pixels: 12 pixels at once, up.
      {"a precise wheel turn over the list", [&] { desktop.move(screen(250, 50)); desktop.wheel(30); }, {}, false,
       88.0f},
      {"a press whose capture another window takes",
       [&] {
         desktop.move(screen(20, 20));
         desktop.button_down(w::VK_LBUTTON);
         settle();
         (void)w::set_capture(other->window_cell->get());
       },
       {{2, EventKind::PressDown, 1}, {2, EventKind::PressUp, 1}}, false},
      {"its release presses nothing", [&] { desktop.button_up(w::VK_LBUTTON); }, {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.input();
    settle();
    EXPECT_EQ(heard(), step.heard);
    EXPECT_EQ(w::get_capture() == hwnd, step.captured);
    if (step.list_offset) {
      EXPECT_FLOAT_EQ(list->scroll->offset[1], *step.list_offset);
    }
  }
  EXPECT_TRUE(surface->pointer.trackers.borrow()->empty()) << "the cancel ended the press";
}

// A release whose press this window never saw holds no capture of its
// own to give back: another window's capture stays.
TEST_F(WindowPointer, AReleaseWithoutItsPressLeavesAnotherWindowsCapture) {
  const surface::SurfaceRef other = surface_with_window();
  const w::Hwnd holder = other->window_cell->get();
  (void)w::set_capture(holder);
  (void)w::send_message(hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(20, 20));
  EXPECT_EQ(w::get_capture(), holder);
  (void)w::release_capture();
}

// A native component that takes the keyboard focus itself when pressed.
class FocusTakingComponent : public native::NativeInstance {
 public:
  bool keeps_focus() const override { return true; }
};

// A press gives the window the keyboard focus, except on content hosted
// there that keeps it where it is (a native component that takes it
// itself).
TEST_F(WindowPointer, APressTakesTheFocusUnlessTheContentThereKeepsIt) {
  const surface::SurfaceRef other = surface_with_window();
  const w::Hwnd elsewhere = other->window_cell->get();
  (void)w::show_window(elsewhere, w::SW_SHOWNOACTIVATE);
  // Views of their own, with no press handlers (a pressable view takes the
  // focus on its own way): one hosts a component that takes the focus, one
  // a component that does not, one a host without a component.
  const auto hosted = [&](vu::NodeId id, view::RectF frame, std::unique_ptr<native::NativeInstance> instance) {
    auto host = native::NativeHostRef::make(surface->key, id);
    *host->instance.borrow_mut() = std::move(instance);
    view::attach_host(*add(id, frame, view::ViewKind::NativeComponent), host, {0, 0, frame.width, frame.height});
    return host;
  };
  const native::NativeHostRef keeping = hosted(5, {0, 200, 100, 80}, std::make_unique<FocusTakingComponent>());
  const native::NativeHostRef plain = hosted(6, {200, 200, 100, 80}, std::make_unique<native::NativeInstance>());
  const native::NativeHostRef empty = hosted(7, {300, 200, 100, 80}, nullptr);
  EXPECT_TRUE(keeping->keeps_focus());
  EXPECT_FALSE(plain->keeps_focus());
  EXPECT_FALSE(empty->keeps_focus());
  struct Case {
    const char* what;
    w::Point client;
    bool focused;
  };
  const Case cases[] = {{"on the component that takes the focus", {20, 220}, false},
                        {"beside it", {150, 220}, true},
                        {"on a component that does not", {220, 220}, true},
                        {"on a host without a component", {320, 220}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)w::set_focus(elsewhere);
    ASSERT_EQ(w::get_focus(), elsewhere);
    (void)w::send_message(hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, w::make_lparam(c.client.x, c.client.y));
    (void)w::send_message(hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(c.client.x, c.client.y));
    EXPECT_EQ(w::get_focus() == hwnd, c.focused);
  }
  // While the component runs (its cell borrowed for a change), its host
  // keeps nothing.
  {
    auto held = keeping->instance.borrow_mut();
    EXPECT_FALSE(keeping->keeps_focus());
  }
}

TEST_F(WindowPointer, ANotchedWheelAnimatesByItsLinesAndStopsAtTheEnd) {
  desktop.move(screen(250, 50));
  desktop.wheel(-240);
  settle();
  // Two notches towards the user, 3 lines of 16 each.
  const auto* animation = std::get_if<view::ScrollAnimationPhase>(&list->scroll->phase_data);
  ASSERT_NE(animation, nullptr) << "a notched wheel animates";
  EXPECT_FLOAT_EQ(animation->to[1], 196);
  EXPECT_FLOAT_EQ(animation->duration, input::kWheelAnimationMs);
  // A further notch goes on from where the animation heads, and no further
  // than the end of the content.
  list->scroll->config.wheel_line_height = 400;
  desktop.wheel(-120);
  settle();
  animation = std::get_if<view::ScrollAnimationPhase>(&list->scroll->phase_data);
  ASSERT_NE(animation, nullptr);
  EXPECT_FLOAT_EQ(animation->to[1], 900);
  // Over the pressable view nothing scrolls once the turn's latch lapsed.
  list->scroll->phase_data = view::IdlePhase{};
  clock->advance(std::chrono::milliseconds(250));
  desktop.move(screen(20, 20));
  desktop.wheel(-120);
  settle();
  EXPECT_TRUE(std::holds_alternative<view::IdlePhase>(list->scroll->phase_data));
}

// A notch moves the list in the tick that follows it at once: its frame
// does not wait for the next blank (the clock stands still here, so no
// blank comes), and that first step is a frame's share of the notch (three
// lines of 16).
TEST_F(WindowPointer, ANotchMovesTheListAtOnceWithoutWaitingForABlank) {
  desktop.move(screen(250, 50));
  desktop.wheel(-120);
  settle();
  const auto* animation = std::get_if<view::ScrollAnimationPhase>(&list->scroll->phase_data);
  ASSERT_NE(animation, nullptr);
  const float first = list->scroll->offset[1];
  EXPECT_GT(first, 100) << "moved before any blank";
  EXPECT_LT(first, 148) << "not the whole notch at once";
}

TEST(WheelLines, TheSystemSettingIsTakenOncePerThreadWithinOneAndTwenty) {
  struct Case {
    std::uint32_t setting;
    std::uint32_t lines;
  };
  const Case cases[] = {{3, 3}, {0, 1}, {w::WHEEL_PAGESCROLL, 20}, {19, 19}, {20, 20}, {64, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    w::SystemParameter p;
    p.value = c.setting;
    ASSERT_TRUE(w::system_parameters(w::SPI_SETWHEELSCROLLLINES, p));
    input::reset_wheel_lines_for_testing();
    EXPECT_EQ(input::wheel_scroll_lines(), c.lines);
    p.value = 7;
    ASSERT_TRUE(w::system_parameters(w::SPI_SETWHEELSCROLLLINES, p));
    EXPECT_EQ(input::wheel_scroll_lines(), c.lines) << "read once";
  }
  w::testing::reset_for_testing();
  input::reset_wheel_lines_for_testing();
}

}  // namespace
}  // namespace qel_platform_windows::app_window

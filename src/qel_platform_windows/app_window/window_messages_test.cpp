/*
 * Sends messages to a fixture's main window and checks the events that reach the engine end, the
 * marks on the window's data and whether the window still exists. Time moves when a test advances
 * the manual clock, and posted messages are handled when the queue is pumped, so a test controls
 * when the engine's answer and the close timer take effect. size_with_aspect is tested on plain
 * numbers, without a window. A second fixture paints frames to see when a closing window's pixels
 * are packed.
 */
#include "qel_platform_windows/app_window/window_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "os/clock/source.h"
#include "os/hotkey/testing.h"
#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/timers.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/frame_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/tray/tray.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;
using namespace std::chrono_literals;
using qel_core::records::EventKind;
using qel_core::records::WindowEvent;

// Holds a surface with its main window, an engine end attached to that surface and a clock that
// stands still until it is advanced.
class WindowMessagesTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The clock goes in before the window is made, so no timer of the window starts on another
    // one.
    os::clock::install(clock);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    engine.emplace(*surface);
  }
  void TearDown() override {
    // The engine end was built on the surface, so it goes before the surface does.
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
    // Hotkeys, the tray slot and the installed clock outlive the fixture, so they are reset to
    // keep one test's state out of the next.
    os::hotkey::testing::reset_for_testing();
    os::tray::testing::reset_for_testing();
    tray::slot().reset();
    os::clock::install(nullptr);
  }

  // Looked up on each call and not checked for null, so it may be used only while the window has
  // its data.
  WindowData& data() { return *window_data_of(hwnd); }

  // The window events sent to node 1, as (code, argument).
  std::vector<std::pair<uint8_t, uint8_t>> window_events() {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    // Reading takes the events out of the engine end, so each call returns those since the last
    // one. The close-reason test relies on this when it expects exactly one event per case.
    for (const auto& e : engine->element_events()) {
      if (e.kind != EventKind::Window || e.target != qel_core::records::kRootNode) continue;
      const auto& event = std::get<WindowEvent>(e.payload);
      out.emplace_back(event.code, event.argument);
    }
    return out;
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::Instant{std::chrono::hours(1)});
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<testing::EngineEnd> engine;
};

TEST_F(WindowMessagesTest, AltF4ClosesThroughTheEnginesAnswer) {
  // Alt+F4 goes through the default procedure's SC_CLOSE to WM_CLOSE.
  w::send_message(hwnd, w::WM_SYSKEYDOWN, w::VK_F4, 1 << 29);
  // Reason 1 although the SC_CLOSE on the way marked the source as inside, which alone would give
  // 2.
  EXPECT_EQ(window_events(), (std::vector<std::pair<uint8_t, uint8_t>>{{WindowEvent::kCloseRequested, 1}}));
  // The close event alone destroys nothing: the window waits for the engine or the timer.
  EXPECT_TRUE(w::is_window(hwnd));
  EXPECT_TRUE(data().close_pending);
  // The engine has handled the close event: its answer posts the check.
  EXPECT_EQ(engine->answer_settles(), 1u);
  // The answer only posts MSG_CLOSE_CHECK, so the window goes when the queue is pumped.
  w::testing::pump_until_idle();
  EXPECT_FALSE(w::is_window(hwnd));
}

TEST_F(WindowMessagesTest, AnUnansweredCloseStillClosesAfter250Ms) {
  ASSERT_TRUE(w::post_message(hwnd, w::WM_CLOSE, 0, 0).has_value());
  w::testing::pump_until_idle();
  // A bare WM_CLOSE passes no SC_CLOSE, the source stays 255, and the reason is 4.
  EXPECT_EQ(window_events(), (std::vector<std::pair<uint8_t, uint8_t>>{{WindowEvent::kCloseRequested, 4}}));
  // One millisecond short of kCloseWaitMs, so the timer is not due yet.
  clock->advance(249ms);
  w::testing::pump_until_idle();
  EXPECT_TRUE(w::is_window(hwnd));
  // A second close while one waits sends its event but starts no second wait.
  w::send_message(hwnd, w::WM_CLOSE, 0, 0);
  (void)window_events();
  // One Settle for two closes: close_pending kept the second from sending another.
  EXPECT_EQ(engine->answer_settles(), 1u);
  clock->advance(1ms);
  w::testing::pump_until_idle();
  EXPECT_FALSE(w::is_window(hwnd));
}

TEST_F(WindowMessagesTest, CloseReasonsFollowWhereTheCloseCameFrom) {
  // Each close then sends its event and leaves the window open, so all the cases can run on one
  // window.
  data().attributes.close_on_press = false;
  const w::Rect rect = w::get_window_rect(hwnd);
  const auto point = [](int32_t x, int32_t y) {
    // Packed as a message carries a point, y in the high word and x in the low one. The cut to 16
    // bits keeps negative coordinates in a form that close_source_of_point can sign-extend.
    return static_cast<w::LParam>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
  };
  struct Case {
    const char* name;
    std::function<void()> close;
    uint8_t reason;
  };
  const std::vector<Case> cases = {
      {"the app-drawn close button",
       [&] {
         // No close source is set here; the caption-button mark alone has to give reason 0.
         data().close_from_caption_button = true;
         w::send_message(hwnd, w::WM_CLOSE, 0, 0);
       },
       0},
      {"the system caption's close button",
       [&] {
         // Sets the mark that a hit test on the close button would leave, so this case covers the
         // step from source to reason alone.
         data().close_source = kCloseSourceButton;
         w::send_message(hwnd, w::WM_CLOSE, 0, 0);
       },
       0},
      {"the system menu", [&] { w::send_message(hwnd, w::WM_SYSCOMMAND, w::SC_CLOSE, 0); }, 2},
      {"the taskbar",
       [&] { w::send_message(hwnd, w::WM_SYSCOMMAND, w::SC_CLOSE, point(rect.right + 50, rect.bottom + 50)); }, 3},
      {"another program", [&] { w::send_message(hwnd, w::WM_CLOSE, 0, 0); }, 4},
      {"a close asked for as the keyboard would",
       [&] {
         // request_close posts its message where the other cases send theirs, so the queue has to
         // be pumped before the event exists.
         request_close(hwnd);
         w::testing::pump_until_idle();
       },
       2},
  };
  for (const Case& c : cases) {
    c.close();
    EXPECT_EQ(window_events(), (std::vector<std::pair<uint8_t, uint8_t>>{{WindowEvent::kCloseRequested, c.reason}}))
        << c.name;
    // Shows that the reason was taken and its marks cleared, so the next case starts from none.
    EXPECT_EQ(data().close_source, kNoCloseSource) << c.name;
  }
  // The window does not close on press: nothing waits and it stays.
  EXPECT_EQ(engine->answer_settles(), 0u);
  EXPECT_TRUE(w::is_window(hwnd));
}

TEST_F(WindowMessagesTest, WithoutAnEngineTheCloseIsAtOnce) {
  // has_engine looks at the surface's handle, so that is emptied as well as the engine end.
  engine.reset();
  { auto gone = surface->engine_handle.take(); }
  w::send_message(hwnd, w::WM_CLOSE, 0, 0);
  // Destroyed within the send itself, with no pumping and no clock step.
  EXPECT_FALSE(w::is_window(hwnd));
}

TEST_F(WindowMessagesTest, SystemCommandsFollowTheAttributes) {
  // SC_MAXIMIZE needs resizable as well as maximizable; this turns off the less obvious one.
  data().attributes.resizable = false;
  // Maximizable but not resizable: swallowed.
  w::send_message(hwnd, w::WM_SYSCOMMAND, w::SC_MAXIMIZE, 0);
  EXPECT_FALSE(w::is_zoomed(hwnd));
  data().attributes.resizable = true;
  w::send_message(hwnd, w::WM_SYSCOMMAND, w::SC_MAXIMIZE, 0);
  EXPECT_TRUE(w::is_zoomed(hwnd));
  data().attributes.closable = false;
  w::send_message(hwnd, w::WM_SYSCOMMAND, w::SC_CLOSE, 0);
  // SC_CLOSE is stopped before it becomes WM_CLOSE, so the engine does not hear of it either.
  EXPECT_TRUE(window_events().empty());
  EXPECT_TRUE(w::is_window(hwnd));
}

TEST_F(WindowMessagesTest, UnfocusableWindowsAreNotActivatedByAClick) {
  // The default attributes come first, to show that the refusal below comes from focusable alone.
  EXPECT_NE(w::send_message(hwnd, w::WM_MOUSEACTIVATE, 0, 0), w::MA_NOACTIVATE);
  data().attributes.focusable = false;
  EXPECT_EQ(w::send_message(hwnd, w::WM_MOUSEACTIVATE, 0, 0), w::MA_NOACTIVATE);
}

TEST_F(WindowMessagesTest, TrackSizesAreLogicalPixels) {
  w::MinMaxInfo info{};
  // Values that the default minimum has to overwrite.
  info.min_track_size = {1, 1};
  const auto ask = [&] {
    w::send_message(hwnd, w::WM_GETMINMAXINFO, 0, static_cast<w::LParam>(reinterpret_cast<intptr_t>(&info)));
  };
  // No minimum: 200 x 150 logical pixels, frame included.
  ask();
  // The scale is 1 here, so logical and physical pixels have the same numbers throughout this
  // test.
  EXPECT_EQ(info.min_track_size.x, 200);
  EXPECT_EQ(info.min_track_size.y, 150);
  // A minimum and a maximum take the frame's insets on top.
  data().attributes.min_size = qel_core::style::WindowSize{300, 100};
  data().attributes.max_size = qel_core::style::WindowSize{900, 700};
  const window_state::FrameInsets insets = window_state::frame_insets(hwnd, w::get_window_rect(hwnd));
  ask();
  // 300 is the content's width, so the insets are added, unlike with the default above.
  EXPECT_EQ(info.min_track_size.x, 300 + insets.left + insets.right);
  EXPECT_EQ(info.min_track_size.y, 100 + insets.top + insets.bottom);
  EXPECT_EQ(info.max_track_size.x, 900 + insets.left + insets.right);
  EXPECT_EQ(info.max_track_size.y, 700 + insets.top + insets.bottom);
}

TEST(SizeWithAspect, TheDraggedEdgesMoveAndTheOthersStay) {
  // Left and right make 16 across, top and bottom 39 down; these are what the expected edges add
  // to the content.
  const window_state::FrameInsets insets{8, 31, 8, 8};
  const shell::ResolvedAttributes none;
  struct Case {
    uint32_t edge;
    w::Rect dragged;
    w::Rect expected;
  };
  // Content 400 x 300 dragged; ratio 2.
  const std::vector<Case> cases = {
      // From the left: the right edge stays, the height follows width / 2.
      {w::WMSZ_LEFT, {84, 100, 500, 439}, {84, 100, 500, 339}},
      {w::WMSZ_RIGHT, {100, 100, 516, 439}, {100, 100, 516, 339}},
      // Height drives from the top: the bottom stays.
      {w::WMSZ_TOP, {100, 100, 516, 439}, {100, 100, 716, 439}},
      {w::WMSZ_TOPLEFT, {84, 100, 500, 439}, {84, 200, 500, 439}},
  };
  // For the top edge the height of 300 leads, the width becomes 600 and the right edge 100 + 16 +
  // 600 = 716. For the top-left corner the width of 400 leads, the height becomes 200 and the top
  // edge 439 - 39 - 200 = 200.
  for (const Case& c : cases) {
    EXPECT_EQ(size_with_aspect(c.dragged, c.edge, 2, 1, insets, none), c.expected) << c.edge;
  }
  // The limits bound the content: at least 500 wide.
  shell::ResolvedAttributes limits;
  limits.min_size = qel_core::style::WindowSize{500, 10};
  // The content is dragged to 400 wide and raised to 500, so the height is 250: right 100 + 16 +
  // 500 = 616, bottom 100 + 39 + 250 = 389.
  EXPECT_EQ(size_with_aspect({100, 100, 516, 439}, w::WMSZ_RIGHT, 2, 1, insets, limits), (w::Rect{100, 100, 616, 389}));
}

TEST_F(WindowMessagesTest, ZoomTogglesFollowTheWindow) {
  EXPECT_FALSE(can_toggle_zoom(hwnd));  // not shown yet
  w::show_window(hwnd, w::SW_SHOWNORMAL);
  EXPECT_TRUE(can_toggle_zoom(hwnd));
  data().attributes.maximizable = false;
  EXPECT_FALSE(can_toggle_zoom(hwnd));
  // maximizable is still off, so the full-screen save alone allows the toggle.
  data().full_screen = window_state::FullScreenSave{};
  EXPECT_TRUE(can_toggle_zoom(hwnd));
  w::show_window(hwnd, w::SW_MINIMIZE);
  // Still marked as full screen, but the minimised check comes first and refuses.
  EXPECT_FALSE(can_toggle_zoom(hwnd));
  EXPECT_FALSE(can_toggle_zoom(w::Hwnd{}));
}

TEST_F(WindowMessagesTest, ANewDpiMovesTheWindowToTheSuggestedRectangleUnlessItIsFullScreen) {
  const w::Rect before = w::get_window_rect(hwnd);
  // Moved and a little larger, as for a higher DPI; still on the screen.
  const w::Rect suggested{before.left - 10, before.top - 20, before.right + 30, before.bottom + 10};
  // Full screen keeps its placement: the suggested rectangle is passed over.
  data().full_screen = window_state::FullScreenSave{};
  w::send_message(hwnd, w::WM_DPICHANGED, 0, reinterpret_cast<w::LParam>(&suggested));
  EXPECT_EQ(w::get_window_rect(hwnd), before);
  // The same message follows with nothing but full_screen changed, so that alone accounts for the
  // different result.
  data().full_screen.reset();
  w::send_message(hwnd, w::WM_DPICHANGED, 0, reinterpret_cast<w::LParam>(&suggested));
  EXPECT_EQ(w::get_window_rect(hwnd), suggested);
}

TEST_F(WindowMessagesTest, TeardownTakesOnlyWhatTheWindowOwns) {
  // A close waits and the window shows a tray icon.
  w::send_message(hwnd, w::WM_CLOSE, 0, 0);
  // Makes sure that there is a flag and a running timer for the teardown to take away.
  ASSERT_TRUE(data().close_pending);
  tray::slot() = tray::TrayIcon{.owner = hwnd};
  ASSERT_TRUE(tray::show_tray_icon(*tray::slot()));

  // Called directly, without destroying the window, so the window's data can still be read
  // afterwards.
  teardown_main(*surface, hwnd);
  EXPECT_FALSE(data().close_pending);
  // The close timer is gone: killing it again finds nothing.
  EXPECT_FALSE(w::kill_timer(hwnd, window::kCloseTimer));
  const auto calls = os::tray::testing::tray_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().message, os::tray::NIM_DELETE);
  EXPECT_EQ(calls.back().id, tray::kIconId);
  EXPECT_TRUE(os::tray::testing::icons().empty());
  EXPECT_FALSE(tray::slot().has_value());
  // The surface is reset and has let go of the window.
  EXPECT_FALSE(*surface->engine_handle.borrow());
  // finish_close returns on this empty cell, so a close check that arrives late does nothing.
  EXPECT_FALSE(surface->window_cell->get());
}

// A main window whose close is decided (it closes on press) keeps only
// its pixels' runs from the close on; one whose script decides keeps them.
class ClosingWindowPixelsTest : public testing::FrameFixture {};

TEST_F(ClosingWindowPixelsTest, TheMainWindowsPixelsKeepOnlyTheirRunsOnceItsCloseIsDecided) {
  testing::EngineEnd engine(*surface);
  // Two frames: the first is packed at its present, the second holds its
  // pixels while it is shown.
  for (int frame = 0; frame < 2; ++frame) {
    surface::request_redraw_all(*surface);
    ASSERT_TRUE(paint_if_asked()) << frame;
    os::clock::Compositor::get().step_for_testing();
  }
  WindowDataRef data = window_data_of(hwnd);
  ASSERT_TRUE(data && data->render && data->render->target);
  // Held through the closes, so that the buffer on show can be looked at before and after them.
  const os::Ref<os::gfx::SwapChain> chain = data->render->target->chain;
  const auto shown_packed = [&] {
    // The lock lasts until the lambda returns, so the shown buffer cannot change between finding
    // it and asking whether it is packed.
    auto lock = chain->lock();
    const os::Ref<os::draw::PixelBuffer> shown = chain->visible_buffer();
    return shown && shown->packed();
  };
  // The shown buffer has to start unpacked, or the checks after the closes would prove nothing.
  ASSERT_FALSE(shown_packed());

  data->attributes.close_on_press = false;
  w::send_message(hwnd, w::WM_CLOSE, 0, 0);
  EXPECT_FALSE(shown_packed()) << "the script decides: the window may stay";

  // The first close left close_pending false, so this one can still be decided and start the wait.
  data->attributes.close_on_press = true;
  w::send_message(hwnd, w::WM_CLOSE, 0, 0);
  EXPECT_TRUE(shown_packed());
  EXPECT_TRUE(w::is_window(hwnd)) << "open until the engine has handled the close";
  const std::optional<os::gfx::ComposedImage> image = os::gfx::composed_image_for_testing(hwnd);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixel(10, 10), 0xFFFFFFFFu) << "the same frame on the screen";
  // Two closes but one Settle: the first returned after its event, because close_on_press was off.
  EXPECT_EQ(engine.answer_settles(), 1u);
  w::testing::pump_until_idle();
  EXPECT_FALSE(w::is_window(hwnd));
}

}  // namespace
}  // namespace qel_platform_windows::app_window

/*
 * Checks how a surface's window, session and display state become its lifecycle, environment
 * record and resources. The fixture shows a window and puts a channel in the engine's place, so
 * the tests can count the messages a change causes. Many tests change the window and rely on the
 * window procedure to publish; those that alter the thread's conditions directly publish by hand.
 * Counting empties the channel, so a test drains it first to leave out what its preparation sent.
 */
#include "qel_platform_windows/surface/visibility.h"

#include <gtest/gtest.h>

#include <array>

#include "os/env/process_figures.h"
#include "os/gfx/presentation.h"
#include "os/window/dwm.h"
#include "os/window/metrics.h"
#include "os/window/win_events.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::surface {
namespace {

namespace w = os::window;
using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;

class VisibilityTest : public testing::UiFixture {
 public:
  void SetUp() override {
    UiFixture::SetUp();
    // The conditions belong to the thread and outlive a test, so they are cleared both here and in
    // TearDown.
    thread_conditions() = {};
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    w::show_window(hwnd, w::SW_SHOW);
    // Connected after the window is shown, so what showing it publishes does not reach the
    // channel.
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  void TearDown() override {
    os::window::dwm::testing::reset();
    thread_conditions() = {};
    surface.reset();
    UiFixture::TearDown();
  }
  // Has no null check: the window must still exist and have its window data.
  render::WindowRender& render() { return *app_window::window_data_of(hwnd)->render; }
  // False when no part of the window is invalid, which lets a test tell whether a paint was asked
  // for. The message is sent directly, so the frame is drawn before this returns.
  bool paint() {
    w::Rect update;
    if (!w::get_update_rect(hwnd, &update)) return false;
    w::send_message(hwnd, w::WM_PAINT, 0, 0);
    return true;
  }
  // Reads until the channel is empty and drops other events, so the result covers the time since
  // the last read.
  int environments_sent() {
    int n = 0;
    while (auto e = engine->try_recv()) n += e->tag() == EngineEventTag::EnvironmentProvider ? 1 : 0;
    return n;
  }
  std::uint8_t lifecycle() { return static_cast<std::uint8_t>(surface->environment.lifecycle); }

  SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
};

// The sizes the main window's resizes sent the engine, in order.
std::vector<qel_core::records::SizeF> root_sizes(qel_util::Receiver<EngineEvent>& engine) {
  std::vector<qel_core::records::SizeF> sizes;
  // Other events are taken out and dropped as well, so a second call sees later sizes alone.
  while (auto e = engine.try_recv()) {
    if (const auto* r = e->get_if<qel_core::messages::RootSize>()) sizes.push_back(r->size);
  }
  return sizes;
}

// A resize tells the engine the size in DIPs when it or the scale changed:
// a repeat sends nothing and asks for no frame, a new scale is sent even
// when the size in DIPs stays, and an empty client area only stores its
// size.
TEST_F(VisibilityTest, AMainWindowResizeSendsItsSizeWhenTheSizeOrTheScaleChanged) {
  using Size = qel_core::records::SizeF;
  // The window procedure's WM_SIZE resizes the surface.
  const auto client_to = [&](std::int32_t width, std::int32_t height) {
    // `set_window_pos` takes the outer size, so the width and height of the frame, outer minus
    // client, are added to the wanted client size.
    const w::Rect frame = w::get_window_rect(hwnd);
    const w::Rect client = w::get_client_rect(hwnd);
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, width + frame.width() - client.width(),
                            height + frame.height() - client.height(), w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    EXPECT_EQ(w::get_client_rect(hwnd).width(), width);
  };
  client_to(700, 500);
  std::vector<Size> sent = root_sizes(*engine);
  ASSERT_FALSE(sent.empty());
  // Making the window this size may send more than one size, so the last one is what counts.
  EXPECT_EQ(sent.back(), (Size{700, 500}));

  std::uint64_t stamp = surface->redraw_stamp;
  // Called directly with nothing changed: size and scale match the stored ones, so the branch that
  // sends, waits and redraws is skipped.
  on_main_window_resized(*surface, hwnd);
  EXPECT_TRUE(root_sizes(*engine).empty()) << "the same size at the same scale";
  EXPECT_EQ(surface->redraw_stamp, stamp) << "nothing to draw again";

  // 192 DPI is a scale of 2, so 1400 by 1000 pixels are again 700 by 500 DIPs.
  w::testing::set_monitor_dpi(192);
  client_to(1400, 1000);
  (void)root_sizes(*engine);
  // The window procedure has already taken in the new scale during the resize. Setting it back
  // makes the direct call below see a change of scale alone.
  surface->main_scale = 1;  // as before the DPI change
  stamp = surface->redraw_stamp;
  on_main_window_resized(*surface, hwnd);
  EXPECT_EQ(root_sizes(*engine), (std::vector<Size>{{700, 500}})) << "the same DIPs at a new scale";
  EXPECT_EQ(surface->main_scale, 2.0f);
  EXPECT_NE(surface->redraw_stamp, stamp) << "the whole window is drawn again";
  w::testing::set_monitor_dpi(0);
  (void)root_sizes(*engine);

  // A window whose client area is empty (a frameless one of no size).
  ASSERT_TRUE(w::register_class({u"EmptyClient", 0, w::def_window_proc}).has_value());
  const w::Hwnd empty = *w::create_window({.class_name = u"EmptyClient", .style = w::WS_POPUP});
  ASSERT_EQ(w::get_client_rect(empty).width(), 0);
  // The size is read from the window passed in, not from the surface's own. It stores the zero
  // width and returns before it touches the layout size or publishes.
  on_main_window_resized(*surface, empty);
  EXPECT_TRUE(root_sizes(*engine).empty()) << "an empty client area";
  EXPECT_EQ(surface->main_pixel_width, 0);
  EXPECT_EQ(surface->environment.window_size.width, 700) << "the layout size stays";
  (void)w::destroy_window(empty);
}

TEST_F(VisibilityTest, TheLifecycleFollowsTheWindowAndTheSession) {
  struct Case {
    const char* name;
    void (*set)(VisibilityTest&);
    std::uint8_t lifecycle;
    bool ticks;
  };
  // Each row gives the change to make, the expected lifecycle (0 active, 1 inactive, 2 hidden) and
  // whether blanks may be used. An inactive window still ticks, since it can be seen.
  const Case cases[] = {
      {"shown and active", [](VisibilityTest&) { thread_conditions().application_active = true; }, 0, true},
      {"in the background but visible", [](VisibilityTest&) { thread_conditions().application_active = false; }, 1,
       true},
      {"on another virtual desktop",
       [](VisibilityTest& t) { w::dwm::testing::set_shell_cloaked(t.hwnd, true); }, 2, false},
      {"cloaked by the application itself",
       [](VisibilityTest& t) {
         // The application's own cloak is reported with a different bit from the shell's, so
         // `is_on_screen` still says yes.
         const std::uint8_t on[4] = {1, 0, 0, 0};
         (void)w::dwm::set_attribute(t.hwnd, w::dwm::DWMWA_CLOAK, on);
       },
       0, true},
      {"the session locked", [](VisibilityTest&) { thread_conditions().session_locked = true; }, 2, false},
      {"the display off", [](VisibilityTest&) { thread_conditions().display_off = true; }, 2, false},
      {"minimised", [](VisibilityTest& t) { w::show_window(t.hwnd, w::SW_MINIMIZE); }, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an active application, no cloak and a restored window, so that the
    // change of one row does not carry into the next.
    thread_conditions() = {.application_active = true};
    w::dwm::testing::reset();
    w::show_window(hwnd, w::SW_RESTORE);
    c.set(*this);
    // Changing the conditions sends nothing by itself; the test publishes in the window
    // procedure's place.
    publish_window_metrics(*surface);
    EXPECT_EQ(lifecycle(), c.lifecycle);
    EXPECT_EQ(can_tick(*surface), c.ticks);
  }
  // Unlocking restores the earlier state; an unchanged environment is not
  // sent again.
  thread_conditions() = {.application_active = true};
  w::show_window(hwnd, w::SW_RESTORE);
  publish_window_metrics(*surface);
  (void)environments_sent();
  thread_conditions().session_locked = true;
  publish_window_metrics(*surface);
  thread_conditions().session_locked = false;
  publish_window_metrics(*surface);
  publish_window_metrics(*surface);
  EXPECT_EQ(lifecycle(), 0);
  // Locking sends one and unlocking another. The last publish finds an equal record and adds none.
  EXPECT_EQ(environments_sent(), 2);
}

TEST_F(VisibilityTest, CloakEventsRepublishTheOwningSurfacesMetrics) {
  thread_conditions().application_active = true;
  publish_window_metrics(*surface);
  (void)environments_sent();
  // The shell moves the window to another desktop: the event comes through
  // the queue, after what was posted before it.
  w::dwm::testing::set_shell_cloaked(hwnd, true);
  // The window is cloaked already, but the stored lifecycle moves only when the hook runs, and
  // that takes a pumped message.
  EXPECT_EQ(lifecycle(), 0) << "not before the event is delivered";
  run_loop::pump_waiting();
  EXPECT_EQ(lifecycle(), 2);
  EXPECT_EQ(environments_sent(), 1);
  // Events for a child object or another window change nothing.
  w::raise_win_event(w::EVENT_OBJECT_UNCLOAKED, hwnd, w::OBJID_WINDOW, 3);
  w::raise_win_event(w::EVENT_OBJECT_UNCLOAKED, w::Hwnd{12345}, w::OBJID_WINDOW, 0);
  run_loop::pump_waiting();
  EXPECT_EQ(environments_sent(), 0);
  w::dwm::testing::set_shell_cloaked(hwnd, false);
  run_loop::pump_waiting();
  EXPECT_EQ(lifecycle(), 0);
}

TEST_F(VisibilityTest, MinimisingReleasesTheTargetAndTrimsOnceRestoringRepaints) {
  // The first paint creates the target and the device that the rest of the test watches.
  ASSERT_TRUE(paint());
  ASSERT_NE(render().target, nullptr);
  const auto device = gfx::current_device();
  ASSERT_NE(device, nullptr);
  // The counters run on across tests, so the checks below compare with the values taken here.
  const std::uint32_t device_trims = device->d3d_device->trim_count_for_testing();
  const std::uint32_t heap_trims = os::env::trim_count_for_testing();
  // Minimised inside the message loop, where the working set is given back
  // too; twice, and the trim happens once.
  ASSERT_TRUE(run_loop::post_to(surface->dispatcher, [this] {
    // Posted, so that it runs while the message loop does: outside it `trim_thread` leaves the
    // heap and working set alone.
    w::show_window(hwnd, w::SW_MINIMIZE);
    publish_window_metrics(*surface);
    publish_window_metrics(*surface);
    w::post_quit_message(0);
  }));
  run_loop::run_message_loop();
  EXPECT_EQ(render().target, nullptr);
  // The second publish finds the trimmed flag set and stops there, so each count goes up by one.
  EXPECT_EQ(device->d3d_device->trim_count_for_testing(), device_trims + 1);
  EXPECT_EQ(os::env::trim_count_for_testing(), heap_trims + 1);
  EXPECT_TRUE(gfx::device_trimmed());
  // Restored: the window draws its whole area again at once.
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  w::show_window(hwnd, w::SW_RESTORE);
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(presents[0].dirty.empty()) << "whole";
  EXPECT_NE(render().target, nullptr);
  // With the flag cleared, the next hidden period can trim again.
  EXPECT_FALSE(gfx::device_trimmed());
}

TEST_F(VisibilityTest, TheWindowProcedureFollowsShowHideAndActivation) {
  ASSERT_TRUE(paint());
  ASSERT_NE(render().target, nullptr);
  // Nothing is published by hand in this test: the window procedure has to do it for each message.
  w::show_window(hwnd, w::SW_HIDE);
  EXPECT_EQ(render().target, nullptr) << "a hidden window gives its target back";
  EXPECT_EQ(lifecycle(), 2);
  w::show_window(hwnd, w::SW_SHOW);
  EXPECT_TRUE(render().invalidated) << "shown again: one paint asked for";
  // A zero parameter says the application lost activation. The window stays visible, so it becomes
  // inactive and not hidden.
  w::send_message(hwnd, w::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(lifecycle(), 1);
  w::send_message(hwnd, w::WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(lifecycle(), 0);
}

TEST_F(VisibilityTest, RedrawRequestsInvalidateOncePerPaint) {
  ASSERT_TRUE(paint());
  // The first paint left nothing invalid, so a later update region must come from the requests
  // below.
  EXPECT_FALSE(paint());
  const std::uint64_t before = surface->redraw_stamp;
  request_redraw(*surface);
  request_redraw(*surface);
  EXPECT_GT(surface->redraw_stamp, before);
  EXPECT_TRUE(render().pending.full_redraw);
  EXPECT_TRUE(render().invalidated);
  w::Rect update;
  EXPECT_TRUE(w::get_update_rect(hwnd, &update));
  // Until the window paints, further requests invalidate nothing more.
  w::validate_rect(hwnd, nullptr);
  request_redraw(*surface);
  EXPECT_FALSE(w::get_update_rect(hwnd, &update));
  // During a frame: drawn once more after it.
  render().rendering = true;
  request_redraw(*surface);
  EXPECT_TRUE(render().render_again);
  // Put back before TearDown, as `release_target` would otherwise only note the release and keep
  // the target.
  render().rendering = false;
}

TEST_F(VisibilityTest, TheCaretTimerRunsWhileAFieldHasTheFocus) {
  auto field = view::new_view(5, view::ViewKind::Input);
  field->text_field = std::make_unique<text_input::TextField>();
  const auto focus = [&](bool on) {
    // The field's own active flag and the window's focused field are switched together, and the
    // timer is then brought up to date by hand.
    field->text_field->active = on;
    surface->window_tables.borrow_mut()->focused_field = on ? field : nullptr;
    update_caret_blink_timer();
  };
  focus(true);
  EXPECT_NE(caret_timer_id(), 0u);
  focus(false);
  EXPECT_EQ(caret_timer_id(), 0u);
  // A blink time of 0 stands for a caret that does not blink, so a focused field alone starts no
  // timer.
  w::testing::set_caret_blink_time(0);
  focus(true);
  EXPECT_EQ(caret_timer_id(), 0u) << "no blinking caret";
  focus(false);
  // The blink time is not part of the surface, so it is set to a blinking value again for the
  // tests that follow.
  w::testing::set_caret_blink_time(530);
}

// The blink repaints the focused field of a shown window only: a hidden
// window's field is not marked at each beat, and blinks again once its
// window is shown.
TEST_F(VisibilityTest, TheBlinkRepaintsOnlyTheFieldsOfShownWindows) {
  auto field = view::new_view(5, view::ViewKind::Input);
  field->text_field = std::make_unique<text_input::TextField>();
  field->text_field->active = true;
  view::insert_child(*surface->root_view, *field, nullptr);
  surface->window_tables.borrow_mut()->focused_field = field;
  struct Case {
    const char* what;
    int show;
    bool blinks;
  };
  const Case cases[] = {{"shown", w::SW_SHOW, true}, {"hidden", w::SW_HIDE, false}, {"shown again", w::SW_SHOW, true}};
  // The cases run in order on one window, and the last shows that hiding did not take the blink
  // away for good.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w::show_window(hwnd, c.show);
    // Focus is what this list goes by, so its size stays 1 through all three cases; only the list
    // of blinking fields follows the window.
    EXPECT_EQ(caret_fields().size(), 1u) << "the field keeps the focus, so the timer runs";
    EXPECT_EQ(blinking_fields().size(), c.blinks ? 1u : 0u);
  }
  // Ends the focus, so the surface does not hold on to the field past the test.
  surface->window_tables.borrow_mut()->focused_field.reset();
}


TEST(RecentDisplaysTest, TheEightMostRecentCurrentFirstEachOnce) {
  qel_core::ambient::RecentDisplays recent;
  // Nine displays go into eight places, so the first one, 1, is pushed out by the ninth.
  for (uint64_t display = 1; display <= 9; ++display) remember_display(recent, display);
  EXPECT_EQ(recent.count, 8);
  EXPECT_EQ(recent.ids, (std::array<uint64_t, 8>{9, 8, 7, 6, 5, 4, 3, 2}));
  // 5 stood in the fifth place: the four entries before it move back by one and those after it
  // stay where they are.
  remember_display(recent, 5);
  EXPECT_EQ(recent.count, 8);
  EXPECT_EQ(recent.ids, (std::array<uint64_t, 8>{5, 9, 8, 7, 6, 4, 3, 2})) << "moved to the front, not twice";
  // Remembering the display that is already first changes nothing.
  remember_display(recent, 5);
  EXPECT_EQ(recent.ids[0], 5u);
  EXPECT_EQ(recent.ids[1], 9u);
}

TEST_F(VisibilityTest, TheEnvironmentNamesTheMainWindowsDisplayAndTheOnesBefore) {
  // The monitors stand side by side, P up to x = 1920 and R from there to 3840.
  testing::use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}, {"R", {1920, 0, 3840, 1080}}});
  // A display is named by a hash of its device path, here built from the name given to the
  // fixture, so the expected ids can be worked out without asking the window.
  const uint64_t p = screens::fnv1a_64("\\\\?\\DISPLAY#P");
  const uint64_t r = screens::fnv1a_64("\\\\?\\DISPLAY#R");
  (void)w::set_window_pos(hwnd, {}, 100, 100, 640, 480, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  // From x = 100 the window ends at 740, wholly on P. The move alone updates the record, as the
  // test does not publish.
  EXPECT_EQ(surface->environment.display, p);
  (void)environments_sent();
  (void)w::set_window_pos(hwnd, {}, 2100, 100, 640, 480, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  // At x = 2100 the window lies past the edge at 1920, so its display is now R.
  EXPECT_EQ(surface->environment.display, r);
  // The desktop's first monitor, before the fixture's, comes third.
  const auto& recent = surface->environment.recent_displays;
  ASSERT_EQ(recent.count, 3);
  EXPECT_EQ(recent.ids[0], r);
  EXPECT_EQ(recent.ids[1], p);
  EXPECT_NE(recent.ids[2], p);
  // At least one, since a single move may lead to several messages that each publish.
  EXPECT_GE(environments_sent(), 1) << "a new display is a new environment";
}

// The record names the main window's placement (where it goes back to),
// its mode and, once either moved from the first report, the changed flag,
// which then stays set: what the engine's placement saving waits for.
TEST_F(VisibilityTest, TheEnvironmentCarriesTheWindowsPlacementModeAndChangedFlag) {
  testing::use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}});
  // The record made here is the one the moves below are compared with, so the flag must still be
  // false after it.
  publish_window_metrics(*surface);
  ASSERT_TRUE(surface->environment.window);
  EXPECT_FALSE(surface->environment.window->placement_changed) << "nothing moved yet";

  (void)w::set_window_pos(hwnd, {}, 100, 100, 640, 480, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  // The expected placement is read back from the window, so the test compares the record with what
  // the system holds and not with the numbers passed to the move.
  const std::optional<window_state::WindowState> moved = window_state::read(hwnd);
  ASSERT_TRUE(moved);
  const qel_core::ambient::Rect& restore = moved->placement.bounds;
  ASSERT_TRUE(surface->environment.window);
  const qel_core::ambient::WindowState normal = *surface->environment.window;
  EXPECT_EQ(normal.placement, (std::array<float, 4>{restore.x, restore.y, restore.width, restore.height}));
  // Mode 0 is the normal window and 1, further down, the maximised one.
  EXPECT_EQ(normal.mode, 0);
  EXPECT_TRUE(normal.placement_changed);

  (void)environments_sent();
  (void)w::show_window(hwnd, w::SW_MAXIMIZE);
  ASSERT_TRUE(surface->environment.window);
  // Copied, because the restore further down replaces the stored record.
  const qel_core::ambient::WindowState maximized = *surface->environment.window;
  EXPECT_EQ(maximized.mode, 1);
  // The window now fills the monitor, yet its placement still gives the 640 by 480 rectangle it
  // was moved to.
  EXPECT_EQ(maximized.placement, normal.placement) << "the placement is where the window goes back to";
  EXPECT_TRUE(maximized.placement_changed);
  EXPECT_GE(environments_sent(), 1);

  // Back where it was, the flag stays set.
  (void)w::show_window(hwnd, w::SW_RESTORE);
  EXPECT_TRUE(surface->environment.window->placement_changed);
  EXPECT_EQ(surface->environment.window->mode, 0);
}

}  // namespace
}  // namespace qel_platform_windows::surface

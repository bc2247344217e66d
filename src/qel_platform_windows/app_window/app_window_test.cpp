#include "qel_platform_windows/app_window/app_window.h"

#include <gtest/gtest.h>

#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;

class AppWindowTest : public testing::UiFixture {};

TEST_F(AppWindowTest, TheMainWindowCarriesItsRecordAndSurface) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  ASSERT_TRUE(hwnd);
  WindowDataRef data = window_data_of(hwnd);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->kind, WindowKind::Main);
  EXPECT_TRUE(data->main);
  EXPECT_TRUE(data->created);
  EXPECT_EQ(data->close_source, 255);
  EXPECT_EQ(data->surface.lock(), surface);
  EXPECT_EQ(surface->dispatcher, window::dispatcher_window());
  // Not an app window: the dispatcher.
  EXPECT_EQ(window_data_of(window::dispatcher_window()), nullptr);
}

TEST_F(AppWindowTest, AfterTheSurfaceIsGoneMessagesReachTheDefaultProcedure) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  EXPECT_EQ(w::send_message(hwnd, w::WM_ERASEBKGND, 0, 0), 1);
  surface.reset();
  EXPECT_EQ(w::send_message(hwnd, w::WM_ERASEBKGND, 0, 0), 0);
  // A drain message finds no surface to drain, and nothing breaks.
  EXPECT_EQ(w::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0), 0);
}

TEST_F(AppWindowTest, SurfaceMessagesActOnTheMainWindowOnly) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  surface::PlatformSink sink(surface::connect_surface_events(*surface));
  sink.request_frame();
  EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);

  window_data_of(hwnd)->kind = WindowKind::Secondary;
  w::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
  EXPECT_FALSE(surface->frame_requested);
  window_data_of(hwnd)->kind = WindowKind::Main;
  w::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
  EXPECT_TRUE(surface->frame_requested);
}

TEST_F(AppWindowTest, DestroyingTheMainWindowEndsTheMessageLoopAndFreesItsRecord) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  std::weak_ptr<WindowData> record = window_data_of(hwnd);
  ASSERT_TRUE(w::destroy_window(hwnd).has_value());
  EXPECT_TRUE(record.expired());
  w::Msg msg{};
  ASSERT_TRUE(w::peek_message(msg, {}, 0, 0, 1));
  EXPECT_EQ(msg.message, w::WM_QUIT);
  EXPECT_EQ(msg.wparam, 0u);
}

TEST_F(AppWindowTest, OnlyTheLastQuitCountingWindowEndsTheLoop) {
  const uint32_t before = quit_counting_windows();
  auto first = surface_with_window();
  auto second = surface_with_window();
  EXPECT_EQ(quit_counting_windows(), before + 2);
  const auto quits = [] {
    int n = 0;
    w::Msg msg{};
    while (w::peek_message(msg, {}, 0, 0, 1)) n += msg.message == w::WM_QUIT ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(w::destroy_window(second->window_cell->get()).has_value());
  EXPECT_EQ(quits(), 0) << "another quit-counting window is still there";
  EXPECT_EQ(quit_counting_windows(), before + 1);
  ASSERT_TRUE(w::destroy_window(first->window_cell->get()).has_value());
  EXPECT_EQ(quits(), before == 0 ? 1 : 0);
  EXPECT_EQ(quit_counting_windows(), before);
}

// The thread's cloak hook serves the windows registered for session and
// power notices: it goes with the last of them and a new surface brings it
// back.
TEST_F(AppWindowTest, TheCloakHookGoesWithTheLastWindowRegisteredForSessionNotices) {
  if (quit_counting_windows() != 0) GTEST_SKIP() << "another main window of this thread is open";
  auto first = surface_with_window();
  auto second = surface_with_window();
  ASSERT_TRUE(surface::cloak_hook_installed());
  ASSERT_TRUE(w::destroy_window(second->window_cell->get()).has_value());
  EXPECT_TRUE(surface::cloak_hook_installed()) << "the first window is still registered";
  ASSERT_TRUE(w::destroy_window(first->window_cell->get()).has_value());
  EXPECT_FALSE(surface::cloak_hook_installed());
  const surface::SurfaceRef again = surface::make_surface();
  EXPECT_TRUE(surface::cloak_hook_installed());
}

}  // namespace
}  // namespace qel_platform_windows::app_window

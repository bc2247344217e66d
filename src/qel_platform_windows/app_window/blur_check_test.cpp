/*
 * Moves the foreground between a main window and further windows, then checks which of them stay
 * visible. Because the blur check is posted and does not run inside the activation, the tests pump
 * the queue before asserting. The popup menu test shares the same set-up and helper.
 */
#include "qel_platform_windows/app_window/blur_check.h"

#include <gtest/gtest.h>

#include "os/window/input.h"
#include "os/window/menu.h"
#include "qel_core/services/menu.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;
namespace messages = qel_core::messages;

class BlurCheckTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    // Serves as the place where the focus goes elsewhere: walking up the owners from it does not
    // meet the popup.
    main = surface->window_cell->get();
  }
  // Opens and shows a further window of `kind` (3 is a popup, which closes
  // on blur), owned by window `parent` when given.
  AppWindowRef open_shown(uint32_t id, uint8_t kind, std::optional<uint32_t> parent = std::nullopt) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Modal);
    // The same id keys the view, the open request and the window record, so each window in a test
    // needs its own.
    surface->mount_table.borrow_mut()->views.emplace(id, v);
    messages::OpenWindowRecord open;
    open.options.id = "w" + std::to_string(id);
    open.options.kind = kind;
    open.options.default_size = messages::WindowSizeRecord{200, 100};
    open.parent = parent;
    handle_request(*surface, id, v,
                   {.form = messages::kOpenWindowForm,
                    .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
                    .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))});
    AppWindowRef window = window_record_by_id(*surface, id);
    // Sends the first-show timer message directly, so no test waits for a real timer. A null
    // record goes back to the caller, whose ASSERT_TRUE stops the test.
    if (window) w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
    return window;
  }
  surface::SurfaceRef surface;
  w::Hwnd main{};
};

TEST_F(BlurCheckTest, APopupStaysWhileAWindowItOwnsHasTheFocusAndHidesWhenItGoesElsewhere) {
  const AppWindowRef popup = open_shown(5, 3);
  ASSERT_TRUE(popup);
  // The helper passes default attributes, so this confirms that kind 3 turned the flag on. Without
  // it the popup would never hide, and the first half would pass without testing the owner walk.
  ASSERT_TRUE(window_data_of(popup->hwnd)->attributes.close_on_blur);
  const AppWindowRef owned = open_shown(7, 0, 5);
  ASSERT_TRUE(owned);
  (void)w::set_foreground_window(popup->hwnd);
  (void)w::set_foreground_window(owned->hwnd);
  // When the check for window 5 runs, the walk starts at window 7, steps to its owner 5 and
  // returns before hiding.
  w::testing::pump_until_idle();
  EXPECT_TRUE(w::is_window_visible(popup->hwnd)) << "the focus is with a window it owns";
  EXPECT_FALSE(popup->hidden);

  (void)w::set_foreground_window(popup->hwnd);
  ASSERT_EQ(w::get_foreground_window(), popup->hwnd);
  (void)w::set_foreground_window(main);
  // The result of set_foreground_window is dropped, so the move is confirmed here; otherwise a
  // refused activation would look like a popup that failed to hide.
  ASSERT_EQ(w::get_foreground_window(), main);
  w::testing::pump_until_idle();
  EXPECT_FALSE(w::is_window_visible(popup->hwnd));
  EXPECT_TRUE(popup->hidden);
  // The window it owns was hidden with it and let go.
  EXPECT_FALSE(w::is_window_visible(owned->hwnd));
  EXPECT_FALSE(owned->owner);
  // Shown again on its own, a normal window does not close on blur.
  handle_request(*surface, 7, nullptr, {.form = messages::kWindowRequestForm, .inner = messages::kShowWindow});
  (void)w::set_foreground_window(owned->hwnd);
  (void)w::set_foreground_window(main);
  // Window 7 has kind 0, so its deactivation ends at the close_on_blur test and no check is
  // posted.
  w::testing::pump_until_idle();
  EXPECT_TRUE(w::is_window_visible(owned->hwnd));
  EXPECT_FALSE(owned->hidden);
}

// A further window's popup menu is tracked for that window: its own
// window procedure serves MSG_SHOW_CONTEXT_MENU.
TEST_F(BlurCheckTest, AFurtherWindowsPopupMenuShowsOverIt) {
  const AppWindowRef window = open_shown(7, 0);
  ASSERT_TRUE(window);
  auto items = std::make_shared<qel_core::services::MenuItems>();
  items->push_back({qel_core::services::Entry{.title = std::make_shared<const std::string>("One"), .command = 3}});
  handle_request(*surface, 7, window->root_view, {.form = messages::kPopupMenuForm, .menu = items});
  // The menu is shown from a message, so the queue must drain before the records are read.
  w::testing::pump_until_idle();
  const auto records = w::menu::testing::popup_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].owner, window->hwnd);
}

}  // namespace
}  // namespace qel_platform_windows::app_window

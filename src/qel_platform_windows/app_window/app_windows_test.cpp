#include "qel_platform_windows/app_window/app_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "os/clock/source.h"
#include "os/window/monitors.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/window_state/placement.h"

#include "os/testing/icon_file.h"
#include "os/window/appearance.h"
#include "os/window/icon.h"
#include "os/window/input.h"
#include "os/window/testing.h"
#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/foreground.h"
#include "qel_platform_windows/app_window/window_commands.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/input/chrome_region.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window/icons.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_engine/testing/temp_dir.h"
#include "testing/capturing_logger.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;
namespace messages = qel_core::messages;

uint32_t style_of(w::Hwnd hwnd) { return static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_STYLE)); }
uint32_t ex_style_of(w::Hwnd hwnd) { return static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_EXSTYLE)); }

struct OpenSpec {
  uint8_t kind = 0;
  std::optional<messages::WindowSizeRecord> size;
  std::optional<uint32_t> parent;
  bool modal = false;
  qel_core::style::WindowAttributes attributes;
};

messages::WindowCommand open_command(const OpenSpec& spec) {
  messages::OpenWindowRecord open;
  open.options.id = "w";
  open.options.kind = spec.kind;
  open.options.default_size = spec.size;
  open.options.modal = spec.modal;
  open.parent = spec.parent;
  return {.form = messages::kOpenWindowForm,
          .attributes = std::make_shared<const qel_core::style::WindowAttributes>(spec.attributes),
          .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))};
}

messages::WindowCommand request(uint8_t inner) { return {.form = messages::kWindowRequestForm, .inner = inner}; }

class AppWindowsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    main = surface->window_cell->get();
  }

  // A window element's view, as mounting leaves it: in the view table,
  // under no parent.
  view::ViewRef element_view(uint32_t id) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Modal);
    surface->mount_table.borrow_mut()->views.emplace(id, v);
    return v;
  }

  AppWindowRef open(uint32_t id, const OpenSpec& spec) {
    handle_request(*surface, id, element_view(id), open_command(spec));
    return window_record_by_id(*surface, id);
  }

  surface::SurfaceRef surface;
  w::Hwnd main{};
};

TEST_F(AppWindowsTest, AWindowOpensHiddenWithItsElementsViewAsRootAndShowsAtItsFirstShow) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  EXPECT_FALSE(w::is_window_visible(window->hwnd));
  EXPECT_EQ(window->root_view->parent(), nullptr);
  EXPECT_EQ(window_by_id(*surface, 5), window->root_view);
  EXPECT_EQ(window_by_id(*surface, 1), surface->root_view);
  EXPECT_EQ(window_by_id(*surface, 9), nullptr);
  EXPECT_EQ(hwnd_for_view(*surface, *window->root_view), window->hwnd);
  const WindowDataRef data = window_data_of(window->hwnd);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, WindowKind::Secondary);
  EXPECT_EQ(data->window_id, 5u);
  EXPECT_EQ(w::get_client_rect(window->hwnd).width(), 300);
  EXPECT_EQ(w::get_client_rect(window->hwnd).height(), 200);

  // Timer 1 stands in for the engine's report: the window shows.
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  EXPECT_TRUE(w::is_window_visible(window->hwnd));
  EXPECT_EQ(window->first_show, kShown);
  ASSERT_TRUE(window->render->target);

  // The same id again does nothing, whatever it asks.
  handle_request(*surface, 5, window->root_view, open_command({.kind = 3}));
  EXPECT_EQ(surface->app_windows.borrow()->size(), 1u);
  EXPECT_EQ(window_record_by_id(*surface, 5), window);
}

// The cursor over a further window comes from that window's own views, not
// the main window's, and a batch that changed a cursor there shows it under
// a still pointer.
TEST_F(AppWindowsTest, AFurtherWindowsCursorComesFromItsOwnViews) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  ASSERT_TRUE(w::is_window_visible(window->hwnd));
  const auto box = [](view::View& root, view::NodeId id, std::uint8_t cursor) {
    root.frame = {0, 0, 300, 200};
    view::ViewRef b = view::new_view(id, view::ViewKind::Plain);
    b->frame = {0, 0, 100, 100};
    b->paint_props.edit().cursor = cursor;
    view::insert_child(root, *b, nullptr);
    return b;
  };
  const view::ViewRef main_box = box(*surface->root_view, 2, 3);  // the I-beam
  const view::ViewRef far_box = box(*window->root_view, 6, 7);    // the cross
  const auto shown = [] {
    const std::vector<os::Hcursor> records = w::testing::cursor_records();
    return records.empty() || !records.back() ? 0u : w::system_cursor_id(records.back());
  };
  w::send_input(w::MouseInput{.message = w::WM_MOUSEMOVE, .screen = w::client_to_screen(window->hwnd, {10, 10})});
  run_loop::pump_waiting();
  EXPECT_EQ(shown(), w::IDC_CROSS);
  far_box->paint_props.edit().cursor = 14;
  surface->window_tables.borrow_mut()->cursor_changed = true;
  input::refresh_cursor(*surface);
  EXPECT_EQ(shown(), w::IDC_SIZEWE);
}

TEST_F(AppWindowsTest, EachKindOpensWithItsDefaults) {
  qel_core::style::WindowAttributes taskbar;
  taskbar.taskbar = true;
  const struct Case {
    const char* name;
    OpenSpec spec;
    uint32_t style_set, style_clear, ex_set, ex_clear;
    int32_t width, height;
  } cases[] = {
      {"an empty side takes the default size",
       {.size = messages::WindowSizeRecord{0, 500}}, w::WS_CAPTION | w::WS_THICKFRAME, w::WS_POPUP, 0, 0, 480, 360},
      {"a popup is frameless, fixed and a tool window",
       {.kind = 3}, w::WS_POPUP, w::WS_THICKFRAME | w::WS_CAPTION, w::WS_EX_TOOLWINDOW, 0, 480, 360},
      {"an overlay lets presses through",
       {.kind = 4}, w::WS_POPUP, 0, w::WS_EX_LAYERED | w::WS_EX_TRANSPARENT, 0, 480, 360},
      {"an owned panel with a taskbar button is an app window",
       {.kind = 2, .parent = 1, .attributes = taskbar}, 0, 0, w::WS_EX_APPWINDOW, w::WS_EX_TOOLWINDOW, 480, 360},
  };
  uint32_t id = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    id += 2;
    AppWindowRef window = open(id, c.spec);
    ASSERT_TRUE(window);
    EXPECT_EQ(style_of(window->hwnd) & c.style_set, c.style_set);
    EXPECT_EQ(style_of(window->hwnd) & c.style_clear, 0u);
    EXPECT_EQ(ex_style_of(window->hwnd) & c.ex_set, c.ex_set);
    EXPECT_EQ(ex_style_of(window->hwnd) & c.ex_clear, 0u);
    EXPECT_EQ(w::get_client_rect(window->hwnd).width(), c.width);
    EXPECT_EQ(w::get_client_rect(window->hwnd).height(), c.height);
  }
  const shell::ResolvedAttributes popup = window_data_of(window_record_by_id(*surface, 7)->hwnd)->attributes;
  EXPECT_TRUE(popup.frameless);
  EXPECT_FALSE(popup.resizable);
  EXPECT_FALSE(popup.taskbar);
  EXPECT_TRUE(popup.close_on_escape);
  EXPECT_TRUE(popup.close_on_blur);
  EXPECT_EQ(popup.level, shell::WindowLevel::Floating);
  const shell::ResolvedAttributes overlay = window_data_of(window_record_by_id(*surface, 9)->hwnd)->attributes;
  EXPECT_TRUE(overlay.transparent);
  EXPECT_TRUE(overlay.ignore_pointer);
}

TEST_F(AppWindowsTest, AParentThatNamesNoWindowGivesNoOwner) {
  AppWindowRef window = open(5, {.kind = 1, .parent = 77, .modal = true});
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->owner);
  EXPECT_FALSE(window->modal);
  EXPECT_EQ(w::get_window(window->hwnd, w::GW_OWNER), w::Hwnd{});
  EXPECT_TRUE(w::is_window_enabled(main));
}

TEST_F(AppWindowsTest, TwoModalsOverOneOwnerKeepItDisabledUntilBothAreGone) {
  AppWindowRef first = open(5, {.kind = 1, .parent = 1, .modal = true});
  AppWindowRef second = open(7, {.kind = 1, .parent = 1, .modal = true});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->owner, main);
  EXPECT_FALSE(w::is_window_enabled(main));

  // The first closes as the user closes it: hidden, the owner still held.
  w::send_message(first->hwnd, w::WM_CLOSE, 0, 0);
  EXPECT_TRUE(first->hidden);
  EXPECT_FALSE(w::is_window_enabled(main));
  // Shown again, it holds the owner too; hidden by request it lets go.
  handle_request(*surface, 5, nullptr, request(messages::kShowWindow));
  handle_request(*surface, 5, nullptr, request(messages::kHideWindow));
  EXPECT_FALSE(w::is_window_enabled(main));

  // The second's element goes: the window closes and the owner is free.
  surface->mount_table.borrow_mut()->views.erase(7);
  serve_window_requests(*surface);
  EXPECT_FALSE(window_record_by_id(*surface, 7));
  EXPECT_TRUE(second->closed);
  EXPECT_FALSE(w::is_window(second->hwnd));
  EXPECT_TRUE(w::is_window_enabled(main));
  // A request for the closed window finds none.
  handle_request(*surface, 7, nullptr, request(messages::kShowWindow));
  EXPECT_EQ(surface->app_windows.borrow()->size(), 1u);
}

// A desktop request of a window element (any node but the root) travels
// in the frame's view updates and reaches the window shell with its view:
// the window opens, hides and shows again.
TEST_F(AppWindowsTest, AWindowElementsDesktopRequestInTheViewUpdatesReachesItsWindow) {
  const auto desktop = [](uint32_t node, messages::WindowCommand command) {
    return qel_core::records::ViewUpdate(qel_core::records::Command{
        node, qel_core::records::ViewCommand{messages::to_byte(messages::ViewCommandKind::Desktop),
                                             qel_core::records::ViewCommand::Boxed(
                                                 std::make_shared<const messages::WindowCommand>(std::move(command)))}});
  };
  std::vector<qel_core::records::ViewUpdate> open_batch{
      qel_core::records::CreateView{5, qel_core::records::ViewKind::Modal}, desktop(5, open_command({}))};
  (void)surface::apply_view_updates(*surface, open_batch);
  const AppWindowRef window = window_record_by_id(*surface, 5);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->root_view.get(), surface->mount_table.borrow()->views.at(5).get()) << "with its element's view";
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  ASSERT_TRUE(w::is_window_visible(window->hwnd));
  std::vector<qel_core::records::ViewUpdate> hide{desktop(5, request(messages::kHideWindow))};
  (void)surface::apply_view_updates(*surface, hide);
  EXPECT_FALSE(w::is_window_visible(window->hwnd));
  EXPECT_TRUE(window->hidden);
  std::vector<qel_core::records::ViewUpdate> show{desktop(5, request(messages::kShowWindow))};
  (void)surface::apply_view_updates(*surface, show);
  EXPECT_TRUE(w::is_window_visible(window->hwnd));
}

// Windows 6 and 7 are owned by 5 and by 6. Whether 5 is hidden or its
// element goes, the two are hidden with it and lose their owner links, so
// that they outlive it; shown again later, they stand on their own.
TEST_F(AppWindowsTest, AWindowGoingAwayHidesTheWindowsItOwnsAndLetsThemGo) {
  struct Case {
    const char* what;
    bool element_released;
  } cases[] = {{"hidden by the script", false}, {"its element released", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_all_windows(*surface);
    for (uint32_t id : {5u, 6u, 7u}) surface->mount_table.borrow_mut()->views.erase(id);
    AppWindowRef owner = open(5, {});
    AppWindowRef child = open(6, {.parent = 5});
    AppWindowRef grandchild = open(7, {.parent = 6});
    ASSERT_TRUE(owner && child && grandchild);
    ASSERT_EQ(w::get_window(grandchild->hwnd, w::GW_OWNER), child->hwnd);
    for (const AppWindowRef& window : {owner, child, grandchild}) {
      w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
      ASSERT_TRUE(w::is_window_visible(window->hwnd));
    }
    if (c.element_released) {
      surface->mount_table.borrow_mut()->views.erase(5);
      serve_window_requests(*surface);
      EXPECT_FALSE(w::is_window(owner->hwnd));
    } else {
      handle_request(*surface, 5, nullptr, request(messages::kHideWindow));
      EXPECT_FALSE(w::is_window_visible(owner->hwnd));
    }
    for (const AppWindowRef& window : {child, grandchild}) {
      SCOPED_TRACE(window->window_id);
      ASSERT_TRUE(w::is_window(window->hwnd)) << "not destroyed with its owner";
      EXPECT_FALSE(w::is_window_visible(window->hwnd));
      EXPECT_TRUE(window->hidden);
      EXPECT_FALSE(window->owner);
      EXPECT_EQ(w::get_window(window->hwnd, w::GW_OWNER), w::Hwnd{});
    }
    // Hidden as its owner went, a window shows again on its own.
    handle_request(*surface, 6, nullptr, request(messages::kShowWindow));
    EXPECT_TRUE(w::is_window_visible(child->hwnd));
    EXPECT_FALSE(w::is_window_visible(grandchild->hwnd));
  }
}

// A closing window's dialogs answer before it goes: an open one is
// dismissed (-1) once, one answered already keeps its own answer, and a
// dialog of another window stays.
TEST_F(AppWindowsTest, AClosingWindowsDialogsAreDismissedOnceAndLeaveTheList) {
  testing::EngineEnd engine(*surface);
  dialogs::reset_for_testing();
  AppWindowRef window = open(5, {});
  ASSERT_TRUE(window);
  const uint64_t open_one = dialogs::open(*surface, 5, 70);
  const uint64_t chosen = dialogs::open(*surface, 5, 71);
  const uint64_t on_main = dialogs::open(*surface, 1, 72);
  dialogs::finish(*surface, chosen, 2);

  surface->mount_table.borrow_mut()->views.erase(5);
  serve_window_requests(*surface);
  EXPECT_FALSE(w::is_window(window->hwnd));
  EXPECT_EQ(dialogs::find(open_one), nullptr);
  EXPECT_EQ(dialogs::find(chosen), nullptr);
  EXPECT_NE(dialogs::find(on_main), nullptr) << "another window's dialog stays";

  // The posted answer of the chosen dialog still comes, with its index.
  w::testing::pump_until_idle();
  std::vector<std::pair<double, double>> answers;
  for (const auto& event : engine.element_events()) {
    if (event.kind != qel_core::records::EventKind::Dialog) continue;
    const auto& fields = std::get<qel_core::records::FieldList>(event.payload);
    answers.emplace_back(*fields.find<double>("id"), *fields.find<double>("index"));
  }
  EXPECT_EQ(answers, (std::vector<std::pair<double, double>>{{70, -1}, {71, 2}}));

  // A second close of the surface's windows answers nothing again.
  close_all_windows(*surface);
  w::testing::pump_until_idle();
  EXPECT_TRUE(engine.element_events().empty());
  dialogs::reset_for_testing();
}

// A further window takes the application's icon file at its DPI: windows
// at one DPI share the loaded icons, another DPI loads its own sizes, and a
// file that cannot be read is logged once per size and sets nothing.
TEST_F(AppWindowsTest, AFurtherWindowGetsTheAppsIconsAtItsDpi) {
  qel_engine::testing::TempDir dir;
  const std::string file = (dir.path() / "icon.ico").string();
  const std::pair<uint32_t, uint32_t> entries[] = {
      {16, 0xFF0000FF}, {24, 0xFF00FF00}, {32, 0xFFFF0000}, {48, 0xFFFFFFFF}};
  os::testing::write_icon_file(file, entries);
  surface->icon_path = file;
  auto icon_of = [](w::Hwnd hwnd, uint32_t kind) {
    return w::Hicon{static_cast<uint64_t>(w::send_message(hwnd, w::WM_GETICON, kind, 0))};
  };
  auto side_of = [](w::Hicon icon) {
    const auto image = w::icon::icon_image(icon);
    return image ? image->width : 0u;
  };

  const std::size_t before = window::cached_icon_count();
  AppWindowRef first = open(5, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(side_of(icon_of(first->hwnd, w::ICON_BIG)), 32u);
  EXPECT_EQ(side_of(icon_of(first->hwnd, w::ICON_SMALL)), 16u);
  AppWindowRef second = open(6, {});
  EXPECT_EQ(icon_of(second->hwnd, w::ICON_BIG), icon_of(first->hwnd, w::ICON_BIG)) << "shared";
  EXPECT_EQ(icon_of(second->hwnd, w::ICON_SMALL), icon_of(first->hwnd, w::ICON_SMALL));
  EXPECT_EQ(window::cached_icon_count(), before + 2);

  w::testing::set_monitor_dpi(144);
  AppWindowRef large = open(7, {});
  w::testing::set_monitor_dpi(0);
  EXPECT_EQ(side_of(icon_of(large->hwnd, w::ICON_BIG)), 48u);
  EXPECT_EQ(side_of(icon_of(large->hwnd, w::ICON_SMALL)), 24u);
  EXPECT_EQ(window::cached_icon_count(), before + 4);

  qel_testing::CapturingLogger log;
  const std::string missing = (dir.path() / "missing.ico").string();
  surface->icon_path = missing;
  AppWindowRef without = open(8, {});
  EXPECT_FALSE(icon_of(without->hwnd, w::ICON_BIG));
  EXPECT_FALSE(icon_of(without->hwnd, w::ICON_SMALL));
  const std::string line = "WARN qel_platform_windows::window: the app's icon " + missing + ": " +
                           os::system_message(os::hresult_from_win32(os::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(log.lines, (std::vector<std::string>{line, line}));

  // Without an icon file nothing is asked.
  surface->icon_path.reset();
  EXPECT_FALSE(window::set_icons(without->hwnd, std::nullopt).big);
}

// The owner of a system dialog: the further window in the foreground, else
// the main window, else the first further window that shows.
TEST_F(AppWindowsTest, ADialogsOwnerIsTheActiveWindowThenTheMainThenAnyShownOne) {
  AppWindowRef a = open(5, {});
  AppWindowRef b = open(6, {});
  ASSERT_TRUE(a && b);
  struct Case {
    const char* what;
    bool main_shown, a_shown, b_shown, b_foreground;
    std::optional<w::Hwnd> owner;
  };
  const Case cases[] = {
      {"only the main window shows", true, false, false, false, main},
      {"a further window in the foreground", true, true, true, true, b->hwnd},
      {"the main window before other shown ones", true, true, true, false, main},
      {"the main window hidden", false, false, true, false, b->hwnd},
      {"the first shown in list order", false, true, true, false, a->hwnd},
      {"a hidden foreground window does not count", false, true, false, true, a->hwnd},
      {"nothing shows", false, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)w::show_window(main, c.main_shown ? w::SW_SHOWNOACTIVATE : w::SW_HIDE);
    (void)w::show_window(a->hwnd, c.a_shown ? w::SW_SHOWNOACTIVATE : w::SW_HIDE);
    (void)w::show_window(b->hwnd, c.b_shown ? w::SW_SHOWNOACTIVATE : w::SW_HIDE);
    (void)w::set_foreground_window(c.b_foreground ? b->hwnd : main);
    EXPECT_EQ(dialog_owner(*surface), c.owner);
  }
}

TEST_F(AppWindowsTest, WithoutAViewOrWithAReleasedViewNothingOpens) {
  handle_request(*surface, 5, nullptr, open_command({}));
  // A view the table no longer holds (its element went).
  view::ViewRef loose = view::new_view(7, view::ViewKind::Modal);
  handle_request(*surface, 7, loose, open_command({}));
  EXPECT_TRUE(surface->app_windows.borrow()->empty());
}

TEST_F(AppWindowsTest, RepaintRequestsAreCollectedOncePerViewAndAHiddenWindowIsNotInvalidated) {
  AppWindowRef window = open(5, {});
  ASSERT_TRUE(window);
  view::ViewRef child = view::new_view(9, view::ViewKind::Plain);
  view::insert_child(*window->root_view, *child, nullptr);
  // The window took its queue (as a frame does).
  window->render->pending = {};
  window->render->pending.root_id = 5;
  child->pending_in.reset();
  for (int i = 0; i < 4; ++i) view::mark_dirty(*child);
  view::mark_dirty(*child, view::RectF{0, 0, 2, 2});
  EXPECT_TRUE(window->render->pending.retired.empty());
  EXPECT_EQ(std::count(window->render->pending.changed.begin(), window->render->pending.changed.end(), child), 1);
  // Hidden: recorded, but no paint asked for.
  EXPECT_FALSE(window->render->invalidated);

  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  ASSERT_TRUE(w::is_window_visible(window->hwnd));
  window->render->invalidated = false;
  view::mark_dirty(*window->root_view);
  EXPECT_TRUE(window->render->invalidated);

  // After the record is gone the hook does nothing.
  std::weak_ptr<AppWindow> weak = window;
  close_all_windows(*surface);
  window.reset();
  EXPECT_TRUE(weak.expired());
  view::mark_dirty(*child);
}

TEST_F(AppWindowsTest, WindowCommandsMoveSizeCentreAndFlash) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  const w::Hwnd hwnd = window->hwnd;

  // Only a width: the window keeps its place.
  const w::Rect before = *window_state::visible_bounds(hwnd);
  messages::WindowCommand width = request(1);
  width.frame.width = 800;
  EXPECT_TRUE(apply_command(hwnd, width));
  const w::Rect after = *window_state::visible_bounds(hwnd);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.width(), 800);

  // An unknown display: centred on the window's own screen's work area
  // (1920 x 1032 at 96 DPI).
  messages::WindowCommand center = request(messages::kCenterWindow);
  center.display = 0x1234;
  EXPECT_TRUE(apply_command(hwnd, center));
  const w::Rect centred = *window_state::visible_bounds(hwnd);
  EXPECT_EQ(centred.left + centred.right, 1920);
  EXPECT_NEAR(centred.top + centred.bottom, 1032, 1);

  messages::WindowCommand attention = request(messages::kRequestAttention);
  EXPECT_TRUE(apply_command(hwnd, attention));
  attention.critical = true;
  EXPECT_TRUE(apply_command(hwnd, attention));
  const std::vector<w::testing::FlashRecord> flashes = w::testing::flash_records();
  ASSERT_GE(flashes.size(), 2u);
  EXPECT_EQ(flashes[flashes.size() - 2], (w::testing::FlashRecord{hwnd, {w::FLASHW_TRAY, 3, 0}}));
  EXPECT_EQ(flashes.back(), (w::testing::FlashRecord{hwnd, {w::FLASHW_ALL | w::FLASHW_TIMERNOFG, 0, 0}}));

  // Close is the caller's; the window's own request hides it.
  EXPECT_FALSE(apply_command(hwnd, request(messages::kCloseWindow)));
  handle_request(*surface, 5, nullptr, request(messages::kCloseWindow));
  EXPECT_FALSE(w::is_window_visible(hwnd));
  EXPECT_TRUE(window->hidden);
}

// A shown further window tells the engine its state: at once for what
// it is (focus, minimised, mode ...), after the state timer for where it
// is, and once at the end of a size/move loop.
TEST_F(AppWindowsTest, AShownWindowReportsItsStateOnceEachTimeItChanges) {
  testing::EngineEnd engine(*surface);
  const auto states = [&] {
    std::vector<qel_core::ambient::WindowState> out;
    for (const qel_core::records::ElementEvent& e : engine.element_events()) {
      const auto* event = std::get_if<qel_core::records::WindowEvent>(&e.payload);
      if (e.kind != qel_core::records::EventKind::Window || event == nullptr ||
          event->code != qel_core::records::WindowEvent::kState) {
        continue;
      }
      EXPECT_EQ(e.target, 5u);
      if (event->state) out.push_back(*event->state);
    }
    return out;
  };
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  const w::Hwnd hwnd = window->hwnd;
  (void)w::set_window_pos(hwnd, w::Hwnd{}, 40, 50, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  EXPECT_TRUE(states().empty()) << "nothing before the first show";

  w::send_message(hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  std::vector<qel_core::ambient::WindowState> sent = states();
  ASSERT_EQ(sent.size(), 1u) << "the first state after the first show";
  EXPECT_TRUE(sent[0].visible);
  EXPECT_FALSE(sent[0].minimized);
  const float x = sent[0].bounds.x;

  // A move waits for the state timer; the timer sends it once.
  (void)w::set_window_pos(hwnd, w::Hwnd{}, 140, 50, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  EXPECT_TRUE(states().empty());
  w::send_message(hwnd, w::WM_TIMER, kStateTimer, 0);
  sent = states();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bounds.x, x + 100);
  w::send_message(hwnd, w::WM_TIMER, kStateTimer, 0);
  EXPECT_TRUE(states().empty()) << "an unchanged state is not sent again";

  // Minimising tells more than a place: it goes at once.
  (void)w::show_window(hwnd, w::SW_MINIMIZE);
  sent = states();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent.back().minimized);
  (void)w::show_window(hwnd, w::SW_RESTORE);
  (void)states();

  // Inside a size/move loop nothing goes; its end sends where it ended.
  w::send_message(hwnd, w::WM_ENTERSIZEMOVE, 0, 0);
  (void)w::set_window_pos(hwnd, w::Hwnd{}, 240, 50, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  (void)w::set_window_pos(hwnd, w::Hwnd{}, 260, 50, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  EXPECT_TRUE(states().empty());
  w::send_message(hwnd, w::WM_EXITSIZEMOVE, 0, 0);
  sent = states();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bounds.x, x + 220);
}

TEST_F(AppWindowsTest, SetBoundsOnAHiddenMaximisedWindowChangesOnlyWhereItRestoresTo) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  const w::Hwnd hwnd = window->hwnd;
  w::send_message(hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  (void)w::show_window(hwnd, w::SW_MAXIMIZE);
  (void)w::show_window(hwnd, w::SW_HIDE);
  messages::WindowCommand bounds = request(0);
  bounds.frame.x = 100;
  bounds.frame.width = 640;
  EXPECT_TRUE(apply_command(hwnd, bounds));
  EXPECT_FALSE(w::is_window_visible(hwnd));
  const std::optional<window_state::WindowState> state = window_state::read(hwnd);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->placement.mode, window_state::WindowMode::Normal);
  EXPECT_FLOAT_EQ(state->placement.bounds.x, 100);
  EXPECT_FLOAT_EQ(state->placement.bounds.width, 640);
}

TEST_F(AppWindowsTest, ADragDrawsAGrowingFramelessWindowOncePerSizeAndAShrinkingOneNotAtAll) {
  AppWindowRef window = open(5, {.kind = 3, .size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  ASSERT_EQ(window->client_width, 300);
  int frames = 0;
  surface->frame_hook = [&frames] { ++frames; };
  const w::Rect at = w::get_window_rect(window->hwnd);
  const auto drag = [&](int32_t width, int32_t height) {
    // The chain takes the next frame at once.
    step_blanks(1);
    w::Rect r{at.left, at.top, at.left + width, at.top + height};
    w::send_message(window->hwnd, w::WM_SIZING, w::WMSZ_BOTTOMRIGHT, static_cast<w::LParam>(reinterpret_cast<intptr_t>(&r)));
  };
  drag(200, 150);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(window->client_width, 300);
  drag(400, 260);
  drag(400, 260);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(window->client_width, 400);
  EXPECT_EQ(window->client_height, 260);
  drag(420, 260);
  EXPECT_EQ(frames, 2);
}

TEST_F(AppWindowsTest, TheMainWindowTakesItsCommandsAndAQuit) {
  (void)w::show_window(main, w::SW_SHOW);
  handle_request(*surface, 1, nullptr, request(messages::kMinimizeWindow));
  EXPECT_TRUE(w::is_iconic(main));
  handle_request(*surface, 1, nullptr, request(messages::kRestoreWindow));
  EXPECT_FALSE(w::is_iconic(main));
  // Close is carried out through the window's own destroy message.
  handle_request(*surface, 1, nullptr, request(messages::kCloseWindow));
  EXPECT_EQ(take_queued(main, window::MSG_DESTROY_WINDOW), 1);
  EXPECT_TRUE(w::is_window(main));
  // Quit: the destroy message and the end of the loop.
  surface->session_end.hold_state = surface::SessionEnd::kAsked;
  handle_request(*surface, 1, nullptr, {.form = messages::kQuitForm});
  EXPECT_EQ(surface->session_end.hold_state, surface::SessionEnd::kIdle);
  // (A hwnd filter retrieves the thread's WM_QUIT too.)
  w::Msg msg{};
  ASSERT_TRUE(w::peek_message(msg, main, window::MSG_DESTROY_WINDOW, window::MSG_DESTROY_WINDOW, 1));
  EXPECT_EQ(msg.message, window::MSG_DESTROY_WINDOW);
  ASSERT_TRUE(w::peek_message(msg, main, window::MSG_DESTROY_WINDOW, window::MSG_DESTROY_WINDOW, 1));
  EXPECT_EQ(msg.message, w::WM_QUIT);
  EXPECT_FALSE(w::peek_message(msg, main, window::MSG_DESTROY_WINDOW, window::MSG_DESTROY_WINDOW, 1));
}

TEST_F(AppWindowsTest, TheSurfaceResetClosesEveryWindow) {
  AppWindowRef window = open(5, {.kind = 1, .parent = 1, .modal = true});
  ASSERT_TRUE(window);
  EXPECT_FALSE(w::is_window_enabled(main));
  close_all_windows(*surface);
  EXPECT_TRUE(surface->app_windows.borrow()->empty());
  EXPECT_FALSE(w::is_window(window->hwnd));
  EXPECT_TRUE(w::is_window_enabled(main));
  EXPECT_EQ(window->root_view->repaint_hook(), view::RepaintHookRef());
}

}  // namespace
}  // namespace qel_platform_windows::app_window

namespace qel_platform_windows::app_window {
namespace {

// A press in a further window hits that window's own views, and the main
// window's views again once the message is done.
TEST_F(AppWindowsTest, APressInAFurtherWindowReachesItsOwnViews) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
  testing::EngineEnd engine(*surface);
  const uint64_t press = uint64_t{1} << static_cast<unsigned>(qel_core::records::EventKind::Press);
  const auto pressable = [&](view::View& parent, uint32_t id) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Plain);
    v->frame = {0, 0, 100, 100};
    v->side.edit().event_flags.low = press;
    view::insert_child(parent, *v, nullptr);
    return v;
  };
  window->root_view->frame = {0, 0, 300, 200};
  surface->root_view->frame = {0, 0, 300, 200};
  const view::ViewRef in_window = pressable(*window->root_view, 6);
  const view::ViewRef in_main = pressable(*surface->root_view, 7);
  const auto click = [](w::Hwnd hwnd) {
    w::send_message(hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, w::make_lparam(10, 10));
    w::send_message(hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(10, 10));
  };
  const auto pressed = [&] {
    std::vector<uint32_t> nodes;
    for (const auto& e : engine.element_events()) {
      if (e.kind == qel_core::records::EventKind::Press) nodes.push_back(e.target);
    }
    return nodes;
  };
  click(window->hwnd);
  EXPECT_EQ(pressed(), std::vector<uint32_t>{6});
  EXPECT_EQ(surface->pointer.hit_test_root, nullptr) << "the main root is the input root again";
  click(main);
  EXPECT_EQ(pressed(), std::vector<uint32_t>{7});

  // A click on a drag region of the further window's own title bar (the
  // title-bar stage serves it, before the window's own table) presses
  // that region.
  in_window->side.edit().semantics.edit().window_drag = 1;
  input::update_chrome_views(*surface->window_tables.borrow_mut(), *in_window);
  const w::Point at = w::client_to_screen(window->hwnd, {10, 10});
  ASSERT_EQ(w::send_message(window->hwnd, w::WM_NCHITTEST, 0, w::make_lparam(at.x, at.y)), w::HTCAPTION);
  w::send_message(window->hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCAPTION), w::make_lparam(at.x, at.y));
  w::send_message(window->hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(10, 10));
  EXPECT_EQ(pressed(), std::vector<uint32_t>{6});
  EXPECT_EQ(surface->pointer.hit_test_root, nullptr);
}

// The surface's text input follows the keyboard focus of the window that
// shows the focused field: a further window's focus changes reach its
// field, the main window's leave it alone.
TEST_F(AppWindowsTest, AFurtherWindowsFocusChangesReachTheFieldItShows) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  view::ViewRef field = view::new_view(6, view::ViewKind::Input);
  field->frame = {0, 0, 100, 30};
  view::insert_child(*window->root_view, *field, nullptr);
  text_input::create_field(*field, surface->key);
  surface->window_tables.borrow_mut()->focused_field = field;
  struct Step {
    const char* what;
    w::Hwnd hwnd;
    uint32_t message;
    bool field_focused;
  };
  const Step steps[] = {
      {"the further window loses the focus", window->hwnd, w::WM_KILLFOCUS, false},
      {"the main window takes it", main, w::WM_SETFOCUS, false},
      {"the further window takes it back", window->hwnd, w::WM_SETFOCUS, true},
      {"the main window loses it", main, w::WM_KILLFOCUS, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    (void)w::send_message(step.hwnd, step.message, 0, 0);
    EXPECT_EQ(field->text_field->window_focused, step.field_focused);
  }
  surface->window_tables.borrow_mut()->focused_field.reset();
}

// A further window the program focused gives the foreground back to the
// main window when it hides, rather than to the window the system would
// pick next (here another app window shown after the main one). One the
// program never focused leaves the choice to the system.
TEST_F(AppWindowsTest, AFurtherWindowTheProgramFocusedGivesTheForegroundBackToTheMainWindow) {
  (void)w::show_window(main, w::SW_SHOW);
  const surface::SurfaceRef other = surface_with_window();
  const w::Hwnd next = other->window_cell->get();
  (void)w::show_window(next, w::SW_SHOW);
  const auto request = [](uint8_t inner) {
    return messages::WindowCommand{.form = messages::kWindowRequestForm, .inner = inner};
  };
  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "focused by the program" : "activated by the user");
    const uint32_t id = focused ? 5 : 6;
    AppWindowRef window = open(id, {.size = messages::WindowSizeRecord{300, 200}});
    ASSERT_TRUE(window);
    if (focused) handle_request(*surface, id, window->root_view, request(messages::kFocusWindow));
    w::send_message(window->hwnd, w::WM_TIMER, kFirstShowTimer, 0);
    if (!focused) (void)w::set_foreground_window(window->hwnd);
    ASSERT_EQ(w::get_foreground_window(), window->hwnd);
    EXPECT_EQ(foreground_record(), focused ? window->hwnd : w::Hwnd{});
    handle_request(*surface, id, window->root_view, request(messages::kHideWindow));
    EXPECT_EQ(w::get_foreground_window(), focused ? main : next);
    EXPECT_EQ(foreground_record(), w::Hwnd{});
    close_all_windows(*surface);
    (void)w::set_foreground_window(next);
  }
}

}  // namespace
}  // namespace qel_platform_windows::app_window

namespace qel_platform_windows::app_window {
namespace {

using namespace std::chrono_literals;

// The window state events sent to `node`, taken from the engine's end.
size_t state_events(testing::EngineEnd& engine, uint32_t node) {
  size_t count = 0;
  for (const qel_core::records::ElementEvent& e : engine.element_events()) {
    const auto* event = std::get_if<qel_core::records::WindowEvent>(&e.payload);
    if (e.kind == qel_core::records::EventKind::Window && e.target == node && event != nullptr &&
        event->code == qel_core::records::WindowEvent::kState) {
      ++count;
    }
  }
  return count;
}

class WindowTimersTest : public AppWindowsTest {
 protected:
  void SetUp() override {
    os::clock::install(clock);
    AppWindowsTest::SetUp();
    engine.emplace(*surface);
  }
  void TearDown() override {
    engine.reset();
    // The windows go while their surface lives: the main window's end
    // closes the further windows through it.
    AppWindowsTest::TearDown();
    surface.reset();
    os::clock::install(nullptr);
  }
  void pass(std::chrono::milliseconds ms) {
    clock->advance(ms);
    w::testing::pump_until_idle();
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::Instant{std::chrono::hours(1)});
  std::optional<testing::EngineEnd> engine;
};

TEST_F(WindowTimersTest, AWindowWithoutItsFirstFrameAt500MsIsShownByItsTimerAndTheLateFrameDoesNothing) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  pass(499ms);
  EXPECT_FALSE(w::is_window_visible(window->hwnd));
  EXPECT_EQ(state_events(*engine, 5), 0u);
  pass(1ms);
  EXPECT_TRUE(w::is_window_visible(window->hwnd));
  EXPECT_EQ(window->first_show, kShown);
  EXPECT_EQ(state_events(*engine, 5), 1u);
  // The engine's late answer finds the show done.
  w::send_message(window->hwnd, window::MSG_WINDOW_STATE, 0, 0);
  EXPECT_EQ(state_events(*engine, 5), 0u);
  EXPECT_TRUE(w::is_window_visible(window->hwnd));
}

TEST_F(WindowTimersTest, AMoveUndoneWithin150MsSendsNoPlacement) {
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  const w::Hwnd hwnd = window->hwnd;
  w::send_message(hwnd, window::MSG_WINDOW_STATE, 0, 0);
  ASSERT_EQ(state_events(*engine, 5), 1u);
  const w::Rect at = w::get_window_rect(hwnd);
  const auto move_to = [&](int32_t x) {
    (void)w::set_window_pos(hwnd, w::Hwnd{}, x, at.top, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  };
  move_to(at.left + 100);
  pass(100ms);
  move_to(at.left);
  pass(150ms);
  EXPECT_EQ(state_events(*engine, 5), 0u) << "back where it was";
  move_to(at.left + 100);
  pass(149ms);
  EXPECT_EQ(state_events(*engine, 5), 0u);
  pass(1ms);
  EXPECT_EQ(state_events(*engine, 5), 1u);
}

TEST_F(AppWindowsTest, TheFirstShowDrainsTheWaitingEventsBeforeItDraws) {
  surface::PlatformSink sink(surface::connect_surface_events(*surface));
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  sink.request_frame();
  (void)take_queued(main, window::MSG_SURFACE_EVENTS);
  w::send_message(window->hwnd, window::MSG_WINDOW_STATE, 0, 0);
  EXPECT_TRUE(surface->frame_requested);
  EXPECT_TRUE(w::is_window_visible(window->hwnd));
}

TEST_F(AppWindowsTest, AWindowClosedByTheFirstShowsDrainShowsAndReportsNothing) {
  testing::EngineEnd engine(*surface);
  surface::PlatformSink sink(surface::connect_surface_events(*surface));
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  const w::Hwnd hwnd = window->hwnd;
  sink.run_on_ui([this] { close_all_windows(*surface); });
  (void)take_queued(main, window::MSG_SURFACE_EVENTS);
  w::send_message(hwnd, window::MSG_WINDOW_STATE, 0, 0);
  EXPECT_FALSE(w::is_window(hwnd));
  EXPECT_EQ(window->first_show, kShown);
  EXPECT_EQ(state_events(engine, 5), 0u);
}

// A further window's content size reaches the engine once per size, in
// device-independent pixels, with the insets event on the first report.
TEST_F(AppWindowsTest, AWindowsContentSizeReachesTheEngineOncePerSizeAndNeverWhileMinimised) {
  testing::EngineEnd engine(*surface);
  AppWindowRef window = open(5, {.size = messages::WindowSizeRecord{300, 200}});
  ASSERT_TRUE(window);
  const w::Hwnd hwnd = window->hwnd;
  std::vector<messages::ViewFrame> frames = engine.view_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].window, 5u);
  EXPECT_EQ(frames[0].size.width, 300);
  EXPECT_EQ(frames[0].size.height, 200);
  size_t insets = 0;
  for (const auto& e : engine.element_events()) insets += e.kind == qel_core::records::EventKind::Insets;
  EXPECT_EQ(insets, 1u);
  w::send_message(hwnd, window::MSG_WINDOW_STATE, 0, 0);

  window_state::set_logical_content_size(hwnd, 400, 250);
  frames = engine.view_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size.width, 400);
  EXPECT_EQ(frames[0].size.height, 250);
  // The same size again sends nothing.
  w::send_message(hwnd, w::WM_SIZE, w::SIZE_RESTORED, 0);
  w::send_message(hwnd, w::WM_SIZE, w::SIZE_RESTORED, 0);
  EXPECT_TRUE(engine.view_frames().empty());

  (void)w::show_window(hwnd, w::SW_MINIMIZE);
  EXPECT_TRUE(engine.view_frames().empty());
  (void)w::show_window(hwnd, w::SW_RESTORE);
  EXPECT_TRUE(engine.view_frames().empty()) << "restored to the size sent last";
  for (const auto& e : engine.element_events()) EXPECT_NE(e.kind, qel_core::records::EventKind::Insets);

  // Twice the DPI: the window takes the suggested rectangle, twice the
  // pixels for the same size in DIPs, and the engine hears nothing new;
  // sizes from then on are sent in DIPs at the new scale.
  const w::Rect client = w::get_client_rect(hwnd);
  w::testing::set_monitor_dpi(192);
  EXPECT_EQ(w::get_client_rect(hwnd).width(), client.width() * 2);
  EXPECT_EQ(window->scale, 2.0f);
  EXPECT_TRUE(engine.view_frames().empty());
  window_state::set_logical_content_size(hwnd, 300, 200);
  frames = engine.view_frames();
  w::testing::set_monitor_dpi(0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(w::get_client_rect(hwnd).width(), 300) << "back at 96 DPI";
  EXPECT_EQ(frames[0].size.width, 300);
  EXPECT_EQ(frames[0].size.height, 200);
}

}  // namespace
}  // namespace qel_platform_windows::app_window

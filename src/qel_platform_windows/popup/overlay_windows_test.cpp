#include "qel_platform_windows/popup/overlay_windows.h"

#include <gtest/gtest.h>

#include "qel_core/records/accessibility_info.h"

#include "qel_platform_windows/accessibility/model.h"

#include "os/accessibility/testing.h"

#include <mutex>
#include <string>
#include <vector>

#include "os/accessibility/accessibility_values.h"
#include "os/clock/compositor.h"
#include "os/gfx/composition.h"
#include "os/gfx/presentation.h"
#include "os/gfx/swap_chain.h"
#include "os/testing/fault.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/win_events.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/popup/overlay_drawing.h"
#include "qel_platform_windows/popup/popup_window_proc.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/popup/work_areas.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/testing/shown_window_fixture.h"
#include "qel_platform_windows/view/dirty.h"
#include "testing/allocation_counter.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::popup {
namespace {

namespace w = os::window;
namespace messages = qel_core::messages;
using qel_core::records::EventKind;

// A window that stands for an owner and answers each wheel message with 77.
std::vector<std::uint32_t> g_owner_messages;
w::LResult owner_proc(w::Hwnd hwnd, std::uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_MOUSEWHEEL || message == w::WM_MOUSEHWHEEL) {
    g_owner_messages.push_back(message);
    return 77;
  }
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

class PopupWindowsTest : public testing::ShownWindowFixture {
 protected:

  // A view under `parent` that is an overlay and listens for presses.
  view::ViewRef add_overlay(view::View& parent, view::NodeId id, view::RectF frame) {
    view::ViewRef v = testing::add_view(*surface, parent, id, frame, testing::handler_bit(EventKind::Press));
    v->paint_props.edit().preceding_element = 2;
    return v;
  }

  PopupWindowRef only_entry() {
    auto list = surface->overlay_windows.borrow();
    return list->size() == 1 ? list->front() : nullptr;
  }

  // Syncs and draws the overlays until each has shown.
  void show_overlays() {
    sync_overlay_windows(*surface);
    draw_overlays(*surface);
  }

};

TEST_F(PopupWindowsTest, AnOverlayUnderARootGetsAHiddenLayeredPopupOverItsExtentAndMargin) {
  testing::add_view(*surface, *surface->root_view, 3, {10, 10, 50, 50}, 0);
  // Without any overlay the sync allocates nothing.
  const long before = qel_testing::thread_allocations();
  sync_overlay_windows(*surface);
  EXPECT_EQ(qel_testing::thread_allocations(), before);
  EXPECT_TRUE(surface->overlay_windows.borrow()->empty()) << "a plain child is no overlay";
  EXPECT_EQ(overlay_window_count(), 0u);

  // An overlay deeper down is not shown in a window of its own either.
  const view::ViewRef plain = surface->mount_table.borrow()->views.at(3);
  view::ViewRef deep = add_overlay(*plain, 4, {0, 0, 10, 10});
  sync_overlay_windows(*surface);
  EXPECT_TRUE(surface->overlay_windows.borrow()->empty());

  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->view, overlay);
  EXPECT_EQ(entry->owner_window, main);
  EXPECT_EQ(entry->owner_id, 1u);
  EXPECT_EQ(overlay_window_count(), 1u);
  EXPECT_FALSE(w::is_window_visible(entry->window));
  EXPECT_EQ(w::get_window(entry->window, w::GW_OWNER), main);
  EXPECT_EQ(static_cast<std::uint32_t>(w::get_window_long(entry->window, w::GWL_EXSTYLE)), kPopupExStyle);
  EXPECT_EQ(static_cast<std::uint32_t>(w::get_window_long(entry->window, w::GWL_STYLE)) & w::WS_POPUP, w::WS_POPUP);
  // The box and its painted outset, with 12 pixels of margin all round.
  const w::Rect r = w::get_window_rect(entry->window);
  EXPECT_LE(r.left, origin.x + 100 - 12);
  EXPECT_LE(r.top, origin.y + 50 - 12);
  EXPECT_GE(r.right, origin.x + 220 + 12);
  EXPECT_GE(r.bottom, origin.y + 90 + 12);
  EXPECT_LE(r.width(), 120 + 2 * 12 + 4);
  EXPECT_EQ((w::Rect{entry->left, entry->top, entry->right, entry->bottom}), r);
  // The main window leaves it to the popup; the deep one it draws itself.
  EXPECT_TRUE(shown_in_popup(*overlay));
  EXPECT_FALSE(shown_in_popup(*deep));

  // Another sync keeps the window.
  const w::Hwnd window = entry->window;
  sync_overlay_windows(*surface);
  ASSERT_TRUE(only_entry());
  EXPECT_EQ(only_entry()->window, window);

  // An overlay that stops being one loses its window.
  overlay->paint_props.edit().preceding_element.reset();
  sync_overlay_windows(*surface);
  EXPECT_TRUE(surface->overlay_windows.borrow()->empty());
  EXPECT_FALSE(w::is_window(window));
  EXPECT_EQ(overlay_window_count(), 0u);
  EXPECT_FALSE(shown_in_popup(*overlay));
}

TEST_F(PopupWindowsTest, AMinimisedOwnerLosesItsPopupsAndRestoringMakesNewOnes) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  ASSERT_TRUE(only_entry());
  const w::Hwnd first = only_entry()->window;

  w::show_window(main, w::SW_MINIMIZE);
  sync_overlay_windows(*surface);
  EXPECT_TRUE(surface->overlay_windows.borrow()->empty());
  EXPECT_FALSE(w::is_window(first));

  w::show_window(main, w::SW_RESTORE);
  sync_overlay_windows(*surface);
  ASSERT_TRUE(only_entry());
  EXPECT_NE(only_entry()->window, first);
  EXPECT_TRUE(w::is_window(only_entry()->window));
}

TEST_F(PopupWindowsTest, AnOverlayMovedToAFurtherWindowsRootGetsAPopupOwnedByThatWindow) {
  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  ASSERT_TRUE(only_entry());
  const w::Hwnd first = only_entry()->window;

  // A further window, shown, with its element's view as its root.
  view::ViewRef element = view::new_view(5, view::ViewKind::Modal);
  surface->mount_table.borrow_mut()->views.emplace(5, element);
  messages::OpenWindowRecord open;
  open.options.id = "w";
  open.options.default_size = messages::WindowSizeRecord{300, 200};
  app_window::handle_request(
      *surface, 5, element,
      {.form = messages::kOpenWindowForm,
       .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
       .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))});
  const app_window::AppWindowRef further = app_window::window_record_by_id(*surface, 5);
  ASSERT_TRUE(further);
  w::send_message(further->hwnd, w::WM_TIMER, app_window::kFirstShowTimer, 0);
  ASSERT_TRUE(w::is_window_visible(further->hwnd));

  view::insert_child(*further->root_view, *overlay, nullptr);
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  EXPECT_FALSE(w::is_window(first));
  EXPECT_EQ(entry->owner_window, further->hwnd);
  EXPECT_EQ(entry->owner_id, 5u);
  EXPECT_EQ(entry->owner_root, further->root_view);
  EXPECT_EQ(w::get_window(entry->window, w::GW_OWNER), further->hwnd);
  app_window::close_all_windows(*surface);
  EXPECT_FALSE(w::is_window(entry->window)) << "gone with its owner";
}

// The window stays while the content fits and is at most four times its
// area; it is placed again when the content grows out of it, moves left
// or up, or becomes too small for it.
TEST_F(PopupWindowsTest, APopupWindowMovesOnlyWhenItsContentLeavesItOrBecomesTooSmallForIt) {
  struct Case {
    const char* what;
    view::RectF frame;
    bool placed_again;
  };
  const Case cases[] = {
      {"the same box", {100, 50, 120, 40}, false},
      {"a little smaller", {100, 50, 110, 36}, false},
      {"wider", {100, 50, 160, 40}, true},
      {"moved left within the margin", {95, 50, 120, 40}, false},
      {"moved left out of the window", {80, 50, 120, 40}, true},
      {"moved up out of the window", {100, 30, 120, 40}, true},
      {"below a quarter of the window", {100, 50, 30, 10}, true},
  };
  for (const Case& c : cases) {
    view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
    sync_overlay_windows(*surface);
    const PopupWindowRef entry = only_entry();
    ASSERT_TRUE(entry) << c.what;
    entry->drawn = std::pair{std::uint64_t{1}, std::uint64_t{1}};
    const w::Rect before = w::get_window_rect(entry->window);
    overlay->frame = c.frame;
    sync_overlay_windows(*surface);
    const w::Rect after = w::get_window_rect(entry->window);
    EXPECT_EQ(after != before, c.placed_again) << c.what;
    EXPECT_EQ(!entry->drawn.has_value(), c.placed_again) << c.what << ": a placed window is drawn again";
    if (c.placed_again) {
      EXPECT_LE(after.left, origin.x + static_cast<std::int32_t>(c.frame.x) - 12) << c.what;
      EXPECT_GE(after.right, origin.x + static_cast<std::int32_t>(c.frame.x + c.frame.width) + 12) << c.what;
    }
    view::remove_from_parent(*overlay);
    sync_overlay_windows(*surface);
  }
}

// The point test uses the layout box alone: its left and top edges are in,
// its right and bottom edges and the margin are out.
TEST_F(PopupWindowsTest, APointOnTheOverlaysRightOrBottomEdgeOrInItsMarginIsOutside) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  struct Case {
    const char* what;
    float x, y;
    bool hit;
  };
  const Case cases[] = {
      {"the top-left corner", 100, 50, true},   {"inside", 160, 70, true},
      {"the right edge", 220, 70, false},       {"the bottom edge", 160, 90, false},
      {"the last pixel inside", 219, 89, true}, {"the margin", 95, 70, false},
  };
  for (const Case& c : cases) {
    const w::Point p = at(c.x, c.y);
    EXPECT_EQ(overlay_hit(*surface, entry->window, p), c.hit) << c.what;
    const w::LResult answer = w::send_message(entry->window, w::WM_NCHITTEST, 0, w::make_lparam(p.x, p.y));
    EXPECT_EQ(answer, c.hit ? w::HTCLIENT : w::HTTRANSPARENT) << c.what;
  }
  EXPECT_FALSE(overlay_hit(*surface, main, at(160, 70))) << "not a popup window";
}

TEST_F(PopupWindowsTest, AWindowThatCannotBeMadeOrComposedLeavesItsOverlayWithoutOneUntilTheNextSync) {
  qel_testing::CapturingLogger logger;
  struct Case {
    os::testing::FaultPoint point;
    std::string_view message;
  };
  const Case cases[] = {
      {w::kFaultCreateWindow, "WARN qel_platform_windows::popup: popup: cannot make an overlay's window: "},
      {os::gfx::comp::kFaultCreateDevice, "WARN qel_platform_windows::popup: popup: cannot compose an overlay's window: "},
  };
  for (const Case& c : cases) {
    view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
    os::testing::fail_next(c.point, 1, 0x80004005u);
    sync_overlay_windows(*surface);
    EXPECT_TRUE(surface->overlay_windows.borrow()->empty()) << c.message;
    EXPECT_EQ(overlay_window_count(), 0u) << c.message;
    const std::vector<std::string> lines = std::exchange(logger.lines, {});
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
    sync_overlay_windows(*surface);
    EXPECT_TRUE(only_entry()) << c.message;
    view::remove_from_parent(*overlay);
    sync_overlay_windows(*surface);
    logger.lines.clear();
  }
}

// Work areas reach the engine as kind 50 only when they change; a window
// that is no longer shown is reported without one.
TEST_F(PopupWindowsTest, WorkAreasGoToTheEngineOnlyWhenTheyChange) {
  auto engine = link_engine(*surface);
  const auto areas = [&engine] {
    std::vector<messages::ExternalAnchorArea> out;
    while (auto e = engine.try_recv()) {
      if (const auto* a = std::get_if<messages::ExternalAnchorArea>(&e->payload)) out.push_back(*a);
    }
    return out;
  };
  (void)areas();
  windows_changed(*surface);
  std::vector<messages::ExternalAnchorArea> sent = areas();
  ASSERT_EQ(sent.size(), 1u);
  const auto info = w::get_monitor_info(w::monitor_from_window(main, w::MONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(info);
  const float scale = render::window_scale(main);
  EXPECT_EQ(sent[0].window, 1u);
  EXPECT_TRUE(sent[0].present);
  EXPECT_FLOAT_EQ(sent[0].area.x, static_cast<float>(info->work.left - origin.x) / scale);
  EXPECT_FLOAT_EQ(sent[0].area.y, static_cast<float>(info->work.top - origin.y) / scale);
  EXPECT_FLOAT_EQ(sent[0].area.width, static_cast<float>(info->work.width()) / scale);
  EXPECT_FLOAT_EQ(sent[0].area.height, static_cast<float>(info->work.height()) / scale);

  windows_changed(*surface);
  EXPECT_TRUE(areas().empty()) << "the same area twice is sent once";

  // A move changes the area relative to the client origin.
  const w::Rect r = w::get_window_rect(main);
  w::set_window_pos(main, w::Hwnd{}, r.left + 10, r.top, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  sent = areas();
  ASSERT_FALSE(sent.empty()) << "the move's WM_WINDOWPOSCHANGED reports it";
  EXPECT_FLOAT_EQ(sent.back().area.x, static_cast<float>(info->work.left - origin.x - 10) / scale);

  w::show_window(main, w::SW_HIDE);
  (void)areas();
  windows_changed(*surface);
  EXPECT_TRUE(areas().empty()) << "reported gone once";
  EXPECT_TRUE(surface->work_areas.borrow()->empty());
  w::show_window(main, w::SW_SHOW);
  sent = areas();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].present);
}

TEST_F(PopupWindowsTest, AHiddenWindowIsReportedWithoutAWorkArea) {
  auto engine = link_engine(*surface);
  windows_changed(*surface);
  while (engine.try_recv()) {
  }
  surface->in_size_move = false;
  w::show_window(main, w::SW_HIDE);
  std::vector<messages::ExternalAnchorArea> sent;
  while (auto e = engine.try_recv()) {
    if (const auto* a = std::get_if<messages::ExternalAnchorArea>(&e->payload)) sent.push_back(*a);
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].present);
  EXPECT_EQ(sent[0].window, 1u);
}

TEST_F(PopupWindowsTest, APopupShowsOnlyAfterItsFirstCompleteFrame) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  // The first present fails: nothing is shown, and the overlay is drawn
  // again at the next call.
  os::testing::fail_next(os::gfx::kFaultPresent, 1, 0x887A0005u);
  draw_overlays(*surface);
  EXPECT_FALSE(w::is_window_visible(entry->window));
  EXPECT_FALSE(entry->drawn.has_value());
  EXPECT_EQ(shell::overlay_pass_through_count(), 0u);

  draw_overlays(*surface);
  EXPECT_TRUE(w::is_window_visible(entry->window));
  EXPECT_TRUE(entry->shown);
  ASSERT_TRUE(entry->drawn.has_value());
  EXPECT_EQ(entry->drawn->first, entry->view->change_epoch);
  EXPECT_EQ(shell::overlay_pass_through_count(), 1u);
  EXPECT_TRUE(shell::pass_through_timer_running());
  EXPECT_NE(w::get_active_window(), entry->window) << "shown without activation";

  // Nothing changed: no new frame.
  std::uint64_t chain = 0;
  {
    auto state = entry->render_state.borrow();
    ASSERT_TRUE(*state);
    chain = (*state)->chain->id();
  }
  const auto drawn = entry->drawn;
  draw_overlays(*surface);
  EXPECT_EQ(entry->drawn, drawn);

  // Its window destroyed, it leaves the registry and the timer stops.
  entry->view->paint_props.edit().preceding_element.reset();
  sync_overlay_windows(*surface);
  EXPECT_EQ(shell::overlay_pass_through_count(), 0u);
  EXPECT_FALSE(shell::pass_through_timer_running());
  (void)chain;
}

// An overlay is drawn as dark as its owner window: the thumb of a scroll
// view in it is a white bar over a black halo in a dark window, a black bar
// over a white halo in a light one. On a grey of 128 the bar's middle
// comes out 128 x 185 / 255 x 115 / 255 + 140 = 182 dark, and
// (128 x 145 / 255 + 110) x 140 / 255 = 100 light.
TEST_F(PopupWindowsTest, AnOverlayDrawsAScrollThumbAsDarkAsItsOwnerWindow) {
  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 100, 100});
  overlay->paint_props.edit().background_color = 0x808080FFu;
  view::ViewRef list = view::new_view(8, view::ViewKind::Scroll);
  list->frame = {0, 0, 100, 100};
  list->scroll = std::make_unique<view::ScrollState>();
  list->scroll->content_size = {100, 400};
  list->scroll->offset = {0, 150};
  list->scroll->indicator_shown = true;
  list->scroll->indicator_opacity = 1;
  view::insert_child(*overlay, *list, nullptr);
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  // The thumb lies at (95, 34) to (98, 66) of the scroll view.
  const auto bar_middle = [&] {
    os::clock::Compositor::get().step_for_testing();
    draw_overlays(*surface);
    os::clock::Compositor::get().step_for_testing();
    const std::optional<os::gfx::ComposedImage> image = os::gfx::composed_image_for_testing(entry->window);
    if (!image) return std::uint32_t{0};
    return image->pixel(static_cast<std::uint32_t>(origin.x + 100 + 96 - entry->left),
                        static_cast<std::uint32_t>(origin.y + 50 + 50 - entry->top));
  };
  const auto grey = [](std::uint32_t p) { return static_cast<int>(p & 0xFF); };
  surface->dark = 1;
  const std::uint32_t dark = bar_middle();
  EXPECT_NEAR(grey(dark), 182, 2) << std::hex << dark;
  EXPECT_EQ((dark >> 16) & 0xFF, dark & 0xFF) << "grey";
  surface->dark = 0;
  view::mark_dirty(*overlay);
  const std::uint32_t light = bar_middle();
  EXPECT_NEAR(grey(light), 100, 2) << std::hex << light;
}

TEST_F(PopupWindowsTest, AfterTheDeviceIsLostEveryOverlayDrawsAgainOnANewChain) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  add_overlay(*surface->root_view, 9, {300, 50, 60, 40});
  show_overlays();
  std::vector<std::uint64_t> chains;
  for (const PopupWindowRef& entry : *surface->overlay_windows.borrow()) {
    auto state = entry->render_state.borrow();
    ASSERT_TRUE(*state);
    chains.push_back((*state)->chain->id());
  }
  ASSERT_EQ(chains.size(), 2u);
  gfx::reset_device();
  draw_overlays(*surface);
  std::size_t i = 0;
  for (const PopupWindowRef& entry : *surface->overlay_windows.borrow()) {
    auto state = entry->render_state.borrow();
    ASSERT_TRUE(*state);
    EXPECT_NE((*state)->chain->id(), chains[i++]);
    EXPECT_EQ((*state)->generation, gfx::device_generation());
  }
}

TEST_F(PopupWindowsTest, AnOverlayThatLeftItsRootIsSyncedAwayBeforeDrawing) {
  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const w::Hwnd window = only_entry()->window;
  view::remove_from_parent(*overlay);
  draw_overlays(*surface);
  EXPECT_TRUE(surface->overlay_windows.borrow()->empty());
  EXPECT_FALSE(w::is_window(window));
}

// A click on the overlay goes through its popup window to the owner's view
// tree, where the overlay hears its press; the popup never becomes active.
TEST_F(PopupWindowsTest, AClickOnAPopupPressesTheOverlayWithoutActivatingThePopup) {
  auto engine = link_engine(*surface);
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  show_overlays();
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry && entry->shown);
  w::set_foreground_window(main);
  w::testing::pump_until_idle();
  ASSERT_EQ(w::get_active_window(), main);

  w::testing::Injector in;
  in.click(at(160, 70));
  w::testing::pump_until_idle();
  EXPECT_EQ(w::get_active_window(), main);
  EXPECT_EQ(w::get_capture(), w::Hwnd{}) << "the release gave the capture back";
  bool pressed = false;
  while (auto e = engine.try_recv()) {
    if (const auto* m = std::get_if<messages::ElementEventMessage>(&e->payload)) {
      pressed |= m->event.target == 7 && m->event.kind == EventKind::Press;
    }
  }
  EXPECT_TRUE(pressed);
}

// The engine finds the overlays a press lies outside of from the pressed
// node: a press in the owner window, or on a popup (hit-tested in the
// owner's tree), names the node it hit, before the press's own events, and
// its end after them; a window without popups names none.
TEST_F(PopupWindowsTest, APressInAWindowWithPopupsTellsTheEngineTheNodeItHit) {
  auto engine = link_engine(*surface);
  testing::add_view(*surface, *surface->root_view, 3, {10, 10, 50, 50}, testing::handler_bit(EventKind::Press));
  // Each click's reports, in order: "node N at x,y", "press N" and "end N".
  auto click = [&](int x, int y) {
    w::testing::Injector in;
    in.click(at(x, y));
    w::testing::pump_until_idle();
    std::vector<std::string> out;
    while (auto e = engine.try_recv()) {
      if (const auto* p = std::get_if<messages::NodePointerPosition>(&e->payload)) {
        out.push_back("node " + std::to_string(p->node) + " at " + std::to_string(static_cast<int>(p->position.x)) +
                      "," + std::to_string(static_cast<int>(p->position.y)));
      }
      if (const auto* m = std::get_if<messages::ElementEventMessage>(&e->payload); m && m->event.kind == EventKind::Press) {
        out.push_back("press " + std::to_string(m->event.target));
      }
      if (const auto* p = std::get_if<messages::NodePressEnd>(&e->payload)) out.push_back("end " + std::to_string(p->node));
    }
    return out;
  };
  EXPECT_EQ(click(30, 30), std::vector<std::string>{"press 3"}) << "no popup, nothing to tell";

  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  show_overlays();
  ASSERT_TRUE(only_entry() && only_entry()->shown);
  EXPECT_EQ(click(30, 30), (std::vector<std::string>{"node 3 at 30,30", "press 3", "end 3"}));
  EXPECT_EQ(click(160, 70), (std::vector<std::string>{"node 7 at 160,70", "press 7", "end 7"}));
}

TEST_F(PopupWindowsTest, ReleasingOneOfTwoButtonsKeepsTheCaptureAndTouchPressesAreSwallowed) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  show_overlays();
  const w::Hwnd popup = only_entry()->window;
  const w::Point client = w::screen_to_client(popup, at(160, 70));
  const w::LParam point = w::make_lparam(client.x, client.y);
  w::send_message(popup, w::WM_LBUTTONDOWN, w::MK_LBUTTON, point);
  EXPECT_EQ(w::get_capture(), popup);
  w::send_message(popup, w::WM_RBUTTONDOWN, w::MK_LBUTTON | w::MK_RBUTTON, point);
  w::send_message(popup, w::WM_LBUTTONUP, w::MK_RBUTTON, point);
  EXPECT_EQ(w::get_capture(), popup) << "the right button is still held";
  w::send_message(popup, w::WM_RBUTTONUP, 0, point);
  EXPECT_EQ(w::get_capture(), w::Hwnd{});

  // A press the system made from a touch takes nothing.
  w::send_input(w::MouseInput{.message = w::WM_LBUTTONDOWN,
                              .screen = at(160, 70),
                              .extra_info = w::MI_WP_SIGNATURE | w::MI_WP_TOUCH});
  w::testing::pump_until_idle();
  EXPECT_EQ(w::get_capture(), w::Hwnd{});
  w::send_input(w::MouseInput{.message = w::WM_LBUTTONUP, .screen = at(160, 70)});
  w::testing::pump_until_idle();
}

// The cursor leaving one overlay's window for a neighbouring overlay's of
// the same owner hands the hover over: that window hears a move at once.
// The click-through update lets a popup window take the mouse only over
// its overlay.
TEST_F(PopupWindowsTest, LeavingForANeighbouringOverlayHandsTheHoverOverAndClickThroughFollowsTheCursor) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  add_overlay(*surface->root_view, 9, {240, 50, 120, 40});
  show_overlays();
  std::vector<w::Hwnd> popups;
  for (const PopupWindowRef& entry : *surface->overlay_windows.borrow()) popups.push_back(entry->window);
  ASSERT_EQ(popups.size(), 2u);
  const auto transparent = [](w::Hwnd h) {
    return (static_cast<std::uint32_t>(w::get_window_long(h, w::GWL_EXSTYLE)) & w::WS_EX_TRANSPARENT) != 0;
  };
  w::testing::Injector in;
  in.move(at(300, 70));
  w::testing::pump_until_idle();
  shell::update_pass_through();
  EXPECT_TRUE(transparent(popups[0]));
  EXPECT_FALSE(transparent(popups[1]));
  w::testing::pump_until_idle();
  w::send_message(popups[0], w::WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(take_queued(popups[1], w::WM_MOUSEMOVE), 1);
}

// The cursor leaving the main window for an overlay's popup window: the
// popup hears a move at once and the window reports no leave, so the root,
// hovered under both, is neither left nor entered again.
TEST_F(PopupWindowsTest, LeavingTheWindowForItsOverlaysPopupKeepsTheHoverBothShare) {
  auto engine = link_engine(*surface);
  const std::uint64_t hover = testing::handler_bit(EventKind::MouseEnter) | testing::handler_bit(EventKind::MouseLeave);
  view::ViewRef card = testing::add_view(*surface, *surface->root_view, 5, {10, 10, 60, 60}, 0);
  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  {
    auto tables = surface->window_tables.borrow_mut();
    for (view::View* v : {surface->root_view.get(), card.get(), overlay.get()}) {
      mount::set_event_flags(*tables, *v, view::EventFlags{v->side->event_flags.low | hover, 0});
    }
  }
  show_overlays();
  ASSERT_TRUE(only_entry() && only_entry()->shown);
  using Kinds = std::vector<std::pair<view::NodeId, EventKind>>;
  const auto heard = [&] {
    Kinds out;
    while (auto e = engine.try_recv()) {
      if (const auto* m = std::get_if<messages::ElementEventMessage>(&e->payload)) {
        out.emplace_back(m->event.target, m->event.kind);
      }
    }
    return out;
  };
  w::testing::Injector in;
  in.move(at(30, 30));
  w::testing::pump_until_idle();
  EXPECT_EQ(heard(), (Kinds{{1, EventKind::MouseEnter}, {5, EventKind::MouseEnter}}));
  in.move(at(160, 70));
  shell::update_pass_through();
  w::testing::pump_until_idle();
  w::send_message(main, w::WM_MOUSELEAVE, 0, 0);
  w::testing::pump_until_idle();
  EXPECT_EQ(heard(), (Kinds{{5, EventKind::MouseLeave}, {7, EventKind::MouseEnter}}));
}

// A held button freezes every overlay's click-through, so that a drag keeps
// its window; once released, the overlay under the cursor takes the mouse
// again and hears one move at the cursor at once.
TEST_F(PopupWindowsTest, AHeldButtonFreezesClickThroughAndAnOverlayTakingTheMouseHearsOneMove) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  show_overlays();
  ASSERT_EQ(surface->overlay_windows.borrow()->size(), 1u);
  const w::Hwnd popup = surface->overlay_windows.borrow()->front()->window;
  EXPECT_EQ(shell::overlay_pass_through_count(), 1u);
  EXPECT_TRUE(shell::pass_through_timer_running());
  const auto transparent = [popup] {
    return (static_cast<std::uint32_t>(w::get_window_long(popup, w::GWL_EXSTYLE)) & w::WS_EX_TRANSPARENT) != 0;
  };
  w::testing::Injector in;
  in.move(at(300, 70));
  w::testing::pump_until_idle();
  shell::update_pass_through();
  ASSERT_TRUE(transparent()) << "off the overlay";
  (void)take_queued(popup, w::WM_MOUSEMOVE);

  in.button_down();
  in.move(at(160, 70));
  w::testing::pump_until_idle();
  shell::update_pass_through();
  EXPECT_TRUE(transparent()) << "a button is held";
  in.button_up();
  w::testing::pump_until_idle();
  (void)take_queued(popup, w::WM_MOUSEMOVE);
  shell::update_pass_through();
  EXPECT_FALSE(transparent());
  EXPECT_EQ(take_queued(popup, w::WM_MOUSEMOVE), 1);
  shell::update_pass_through();
  EXPECT_EQ(take_queued(popup, w::WM_MOUSEMOVE), 0) << "already taking the mouse";

  // Becoming click-through posts nothing.
  in.move(at(300, 70));
  w::testing::pump_until_idle();
  (void)take_queued(popup, w::WM_MOUSEMOVE);
  shell::update_pass_through();
  EXPECT_TRUE(transparent());
  EXPECT_EQ(take_queued(popup, w::WM_MOUSEMOVE), 0);
}

TEST_F(PopupWindowsTest, AWheelOverAPopupIsItsOwnersAndOnlyTheAutomationRootIsAnswered) {
  ASSERT_TRUE(w::register_class(w::WindowClass{u"TestOwner", 0, owner_proc}).has_value());
  const auto owner = w::create_window({.class_name = u"TestOwner", .style = w::WS_OVERLAPPEDWINDOW | w::WS_VISIBLE,
                                       .x = 0, .y = 0, .width = 300, .height = 200});
  ASSERT_TRUE(owner);
  register_popup_class();
  const auto popup = w::create_window(
      {.ex_style = kPopupExStyle, .class_name = kPopupClass, .style = w::WS_POPUP, .width = 50, .height = 50,
       .parent = *owner});
  ASSERT_TRUE(popup);
  attach_popup_data(*popup, PopupWindowData{surface, *owner, 1, 0});
  g_owner_messages.clear();
  EXPECT_EQ(w::send_message(*popup, w::WM_MOUSEWHEEL, 120u << 16, w::make_lparam(10, 10)), 77);
  EXPECT_EQ(w::send_message(*popup, w::WM_MOUSEHWHEEL, 120u << 16, w::make_lparam(10, 10)), 77);
  EXPECT_EQ(g_owner_messages, (std::vector<std::uint32_t>{w::WM_MOUSEWHEEL, w::WM_MOUSEHWHEEL}));
  EXPECT_EQ(w::send_message(*popup, w::WM_MOUSEACTIVATE, owner->value, 0), w::MA_NOACTIVATE);

  // The overlay's own root answers the automation root id; any other id
  // gets the default answer.
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const w::Hwnd shown = only_entry()->window;
  EXPECT_EQ(w::send_message(shown, w::WM_GETOBJECT, 0, 5), w::def_window_proc(shown, w::WM_GETOBJECT, 0, 5));
  EXPECT_NE(w::send_message(shown, w::WM_GETOBJECT, 0, os::accessibility::UiaRootObjectId), 0);
  (void)w::destroy_window(*popup);
  (void)w::destroy_window(*owner);
}

// An automation client that starts from a popup window walks the overlay's
// own tree: the root resolves, its one element is the overlay's labelled
// view, and that view reports the popup's root.
TEST_F(PopupWindowsTest, AClientStartingFromAPopupWindowReadsTheOverlaysElements) {
  view::ViewRef overlay = add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  view::ViewRef tip = view::new_view(8, view::ViewKind::Plain);
  tip->frame = {4, 4, 100, 20};
  auto info = std::make_shared<qel_core::records::AccessibilityInfo>();
  info->label = std::make_shared<const std::string>("Saves the file");
  info->role = 1;
  set_side(*tip, &view::ViewSideRecord::accessibility, info);
  view::insert_child(*overlay, *tip, nullptr);
  surface->mount_table.borrow_mut()->views[8] = tip;
  sync_overlay_windows(*surface);
  const PopupWindowRef entry = only_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(accessibility::root_id_of(*surface, *tip), 7u) << "the view belongs to the popup's root";

  os::accessibility::testing::Client client(entry->window);
  const std::string dump = client.dump_tree();
  EXPECT_EQ(dump.find("error"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"Saves the file\""), std::string::npos) << dump;
  auto root = client.root();
  ASSERT_TRUE(root && *root);
  auto children = client.children(**root);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 1u);
  auto name = client.property(*(*children)[0], os::accessibility::UIA_NamePropertyId);
  ASSERT_TRUE(name);
  EXPECT_EQ(std::get<std::u16string>(*name), u"Saves the file");

  // Once the overlay's window is gone its root names nothing.
  (void)w::destroy_window(entry->window);
  EXPECT_FALSE(popup_for_root(*surface, 7));
}

TEST_F(PopupWindowsTest, WithoutItsSurfaceAPopupStillRefusesActivationAndLetsTheMouseThrough) {
  register_popup_class();
  const auto popup = w::create_window(
      {.ex_style = kPopupExStyle, .class_name = kPopupClass, .style = w::WS_POPUP, .width = 50, .height = 50});
  ASSERT_TRUE(popup);
  attach_popup_data(*popup, PopupWindowData{std::weak_ptr<surface::Surface>{}, main, 1, 0});
  EXPECT_EQ(w::send_message(*popup, w::WM_NCHITTEST, 0, w::make_lparam(10, 10)), w::HTTRANSPARENT);
  EXPECT_EQ(w::send_message(*popup, w::WM_MOUSEACTIVATE, main.value, 0), w::MA_NOACTIVATE);
  EXPECT_EQ(w::send_message(*popup, w::WM_ERASEBKGND, 0, 0), 1);
  (void)w::destroy_window(*popup);
}

// A cloak event for an overlay's window republishes its surface's metrics,
// as one for the main window does.
TEST_F(PopupWindowsTest, ACloakEventForAnOverlaysWindowRepublishesItsSurfacesMetrics) {
  add_overlay(*surface->root_view, 7, {100, 50, 120, 40});
  sync_overlay_windows(*surface);
  const w::Hwnd popup = only_entry()->window;
  surface::install_cloak_hook();
  auto engine = link_engine(*surface);
  surface::thread_conditions().session_locked = true;
  const auto environments = [&engine] {
    int n = 0;
    while (auto e = engine.try_recv()) n += e->tag() == messages::EngineEventTag::EnvironmentProvider ? 1 : 0;
    return n;
  };
  w::raise_win_event(w::EVENT_OBJECT_CLOAKED, popup, w::OBJID_WINDOW, 3);
  run_loop::pump_waiting();
  EXPECT_EQ(environments(), 0) << "a child object's event is ignored";
  w::raise_win_event(w::EVENT_OBJECT_CLOAKED, popup, w::OBJID_WINDOW, 0);
  run_loop::pump_waiting();
  EXPECT_EQ(environments(), 1);
  surface::thread_conditions() = {};
}

}  // namespace
}  // namespace qel_platform_windows::popup

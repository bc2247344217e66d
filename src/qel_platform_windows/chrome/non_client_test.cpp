/*
 * Checks the app-drawn title bar, resize borders, drags and dark menu bar by sending window
 * messages to a fixture window or by calling the chrome functions directly. A test first sets the
 * window's attributes and builds views under the root view, then enters their title bar roles in
 * the window's tables, because hit tests and drags depend on both. Results are read back from the
 * hit codes, the window's data, the events the engine received, and the recorded frame fills and
 * label texts. Painting that goes through the message queue shows up in those records after the
 * queue is pumped. The two plain CaptionButtons tests work on attributes alone and need no window.
 */
#include "qel_platform_windows/chrome/non_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/window/appearance.h"
#include "os/window/input.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::chrome {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;
using rec::EventKind;

// Gives each test a shown 400 x 300 window at (100, 100), with an engine end that collects the
// events sent to views. The window starts with its system frame; tests that need a frameless one
// call make_frameless first.
class NonClientTest : public testing::UiFixture {
 protected:
  // The order matters: the window handle comes from the surface, and the engine end is built on
  // the surface, so the surface has to exist before both.
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 100, 100, 400, 300, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    (void)w::show_window(hwnd, w::SW_SHOW);
    engine.emplace(*surface);
  }
  // Lets go in the reverse order of SetUp, so that the views, the engine end and the surface are
  // released before the base fixture takes its own state down.
  void TearDown() override {
    views.clear();
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
  }

  // Looks the data up from the window handle at each call and dereferences it unchecked, so it may
  // be used only while the window still has its data.
  app_window::WindowData& data() { return *app_window::window_data_of(hwnd); }

  // Makes the window frameless and sizes it again, so that its client area
  // follows.
  void make_frameless() {
    // The flag has to be set before the call below: SWP_FRAMECHANGED makes the system send
    // WM_NCCALCSIZE even though the size stays the same, and the answer to it depends on this
    // attribute.
    data().attributes.frameless = true;
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, 0, 0,
                            w::SWP_NOMOVE | w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_FRAMECHANGED);
    // No layout runs here, so the root view is given the new client size by hand; the client area
    // has grown by what the system frame took before.
    surface->root_view->frame = {0, 0, static_cast<float>(w::get_client_rect(hwnd).width()),
                                 static_cast<float>(w::get_client_rect(hwnd).height())};
  }

  // Puts a plain view under the root. The returned reference is to the view itself, not to an
  // element of `views`, so adding more views leaves it valid; the stored ref keeps the view alive
  // until TearDown.
  view::View& add_view(rec::NodeId id, view::RectF frame) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Plain);
    v->frame = frame;
    view::insert_child(*surface->root_view, *v, nullptr);
    views.push_back(v);
    return *v;
  }
  // Mounting enters the views that carry a part of the frame.
  void note_roles() {
    // Nothing is mounted in these tests, so this stands in for it. Call it after the views'
    // window_drag or window_control values are set, since it goes through the views as they are at
    // that moment.
    for (const view::ViewRef& v : views) input::update_chrome_views(*surface->window_tables.borrow_mut(), *v);
  }
  // Marks the view as listening for an event kind. The flags are 128 bits in two words: kind 5
  // sets bit 5 of `low`, kind 70 sets bit 70 % 64 = 6 of `high`. The constant is 64 bits wide
  // because a shift of a plain int would be undefined from bit 32 on.
  static void listen(view::View& v, EventKind kind) {
    const auto k = static_cast<uint32_t>(kind);
    (k < 64 ? v.side.edit().event_flags.low : v.side.edit().event_flags.high) |= uint64_t{1} << (k % 64);
  }

  // WM_NCHITTEST and the non-client mouse messages carry screen coordinates, so client points are
  // converted here. Client messages such as WM_MOUSEMOVE take client coordinates, and the tests
  // pack those with make_lparam directly.
  w::LParam screen_lparam(int32_t client_x, int32_t client_y) {
    const w::Point p = w::client_to_screen(hwnd, {client_x, client_y});
    return w::make_lparam(p.x, p.y);
  }
  // Goes through the window procedure rather than calling nc_hit_test, so the dispatch to it is
  // covered too. In the frameless window at (100, 100), client point (2, 2) is sent as screen
  // point (102, 102).
  w::LResult hit(int32_t client_x, int32_t client_y) {
    return w::send_message(hwnd, w::WM_NCHITTEST, 0, screen_lparam(client_x, client_y));
  }
  // Keeps the order and the repeats of the events, so a test can compare the whole list as well as
  // search it.
  std::vector<EventKind> kinds_for(rec::NodeId node) {
    std::vector<EventKind> out;
    for (const auto& e : engine->element_events()) {
      if (e.target == node) out.push_back(e.kind);
    }
    return out;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  // Optional so that it can be built once the surface exists and be dropped before it.
  std::optional<testing::EngineEnd> engine;
  std::vector<view::ViewRef> views;
};

TEST_F(NonClientTest, AFramelessWindowIsAllClientAndInsetByTheBorderWhenMaximised) {
  make_frameless();
  EXPECT_EQ(border_thickness(hwnd), 8) << "at 96 DPI";
  const w::Rect window = w::get_window_rect(hwnd);
  EXPECT_EQ(w::get_client_rect(hwnd).width(), window.width());
  EXPECT_EQ(w::get_client_rect(hwnd).height(), window.height());
  (void)w::show_window(hwnd, w::SW_SHOWMAXIMIZED);
  const w::Rect zoomed = w::get_window_rect(hwnd);
  const w::Point origin = w::client_to_screen(hwnd, {0, 0});
  // With t = 8 the client starts 8 px inside the window on the left and top, and loses 2 x 8 = 16
  // px in each dimension.
  EXPECT_EQ(origin.x, zoomed.left + 8);
  EXPECT_EQ(origin.y, zoomed.top + 8);
  EXPECT_EQ(w::get_client_rect(hwnd).width(), zoomed.width() - 16);
  EXPECT_EQ(w::get_client_rect(hwnd).height(), zoomed.height() - 16);
  // The window covers its work area with its borders outside it, so the
  // content is the work area.
  auto info = w::get_monitor_info(w::monitor_from_window(hwnd, w::MONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(info);
  EXPECT_EQ(origin.x, info->work.left);
  EXPECT_EQ(w::get_client_rect(hwnd).height(), info->work.height());
}

// The point lies well inside the client area, where the answer would otherwise be a client hit.
// HTTRANSPARENT makes the system go on to the windows of the same thread underneath.
TEST_F(NonClientTest, AWindowThatIgnoresThePointerIsTransparentToHitTests) {
  data().attributes.ignore_pointer = true;
  EXPECT_EQ(hit(50, 50), w::HTTRANSPARENT);
}

// A point must lie within t of one edge to hit a border at all; its distance along that edge then
// decides between corner and side. (12, 3) is 3 px from the top and 12 < 16 px from the left, so
// it is the top left corner; (20, 3) is past 16 and is the plain top. (5, hgt - 10) is on the left
// border and within 16 px of the bottom, so it is the bottom left corner.
TEST_F(NonClientTest, AFramelessWindowHasResizeBordersWithCornerZones) {
  make_frameless();
  const w::Rect client = w::get_client_rect(hwnd);
  const int32_t wdt = client.width(), hgt = client.height();
  struct Case {
    int32_t x, y;
    w::LResult code;
  };
  // t = 8; the corner zones reach 2t = 16 along each edge.
  const Case cases[] = {{2, 2, w::HTTOPLEFT},
                        {12, 3, w::HTTOPLEFT},
                        {3, 12, w::HTTOPLEFT},
                        {20, 3, w::HTTOP},
                        {3, 20, w::HTLEFT},
                        {wdt - 3, 12, w::HTTOPRIGHT},
                        {wdt - 12, hgt - 2, w::HTBOTTOMRIGHT},
                        {5, hgt - 10, w::HTBOTTOMLEFT},
                        {wdt / 2, hgt - 1, w::HTBOTTOM},
                        {wdt - 1, hgt / 2, w::HTRIGHT},
                        {wdt / 2, hgt / 2, w::HTCLIENT}};
  for (const Case& c : cases) EXPECT_EQ(hit(c.x, c.y), c.code) << c.x << "," << c.y;
  // The attribute is read at each hit test, so the change takes effect without sizing the window
  // again.
  data().attributes.resizable = false;
  EXPECT_EQ(hit(2, 2), w::HTCLIENT) << "a window that does not resize has no borders";
}

// The points keep clear of the 8 px resize borders, which are tested before the view tree: y = 20
// is inside the 32 px bar but below the top border. The part at x 100 to 150 opts out of its
// parent's drag region with window_drag 0.
TEST_F(NonClientTest, TheViewTreeDeclaresCaptionDragRegionsButtonsAndHandles) {
  make_frameless();
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  view::View& button = add_view(6, {300, 40, 40, 20});
  button.side.edit().semantics.edit().window_control = 2;
  note_roles();
  // Made after note_roles and so not entered in the tables itself, yet its own value of 0 must win
  // over the 1 of the bar around it.
  view::ViewRef inside = view::new_view(8, view::ViewKind::Plain);
  inside->frame = {100, 0, 50, 32};
  inside->side.edit().semantics.edit().window_drag = 0;
  view::insert_child(bar, *inside, nullptr);
  views.push_back(inside);
  EXPECT_EQ(hit(50, 20), w::HTCAPTION);
  EXPECT_EQ(hit(120, 20), w::HTCLIENT) << "a part of the region that does not drag";
  EXPECT_EQ(hit(310, 50), w::HTCLOSE);
  data().attributes.movable = false;
  EXPECT_EQ(hit(50, 20), w::HTCLIENT);
}

// The same point goes with every message, so the button is told by the hit code in wParam and not
// by the position.
TEST_F(NonClientTest, ACaptionButtonActsOnlyWhenReleasedOnItself) {
  const w::LParam at = screen_lparam(10, 10);
  (void)take_queued(hwnd, w::WM_CLOSE);
  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCLOSE), at);
  EXPECT_EQ(data().pressed_caption_button, w::HTCLOSE);
  // The release comes on another button than the press. It must forget the press and run neither
  // button's action: no WM_CLOSE is queued and the window is not maximised.
  w::send_message(hwnd, w::WM_NCLBUTTONUP, static_cast<w::WParam>(w::HTMAXBUTTON), at);
  EXPECT_EQ(data().pressed_caption_button, 0);
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 0);
  EXPECT_FALSE(w::is_zoomed(hwnd));
  EXPECT_FALSE(data().close_from_caption_button);

  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCLOSE), at);
  w::send_message(hwnd, w::WM_NCLBUTTONUP, static_cast<w::WParam>(w::HTCLOSE), at);
  // The close is posted to the queue, not carried out within the release, which is why it can be
  // taken out here and the window lives on for the next step.
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 1);
  EXPECT_TRUE(data().close_from_caption_button);
  // The test took WM_CLOSE out of the queue, so no handler sees it, and the flag is put back by
  // hand.
  data().close_from_caption_button = false;

  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTMAXBUTTON), at);
  w::send_message(hwnd, w::WM_NCLBUTTONUP, static_cast<w::WParam>(w::HTMAXBUTTON), at);
  EXPECT_TRUE(w::is_zoomed(hwnd));
}

// The press at (50, 20) takes the capture and waits. The move to (53, 22) is 3 px across and 2 px
// down, still within the drag rectangle, so the release counts as a click on the bar.
TEST_F(NonClientTest, ACaptionDragWithinTheDragRectangleEndsAsAClick) {
  make_frameless();
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  note_roles();
  listen(bar, EventKind::Press);
  ASSERT_EQ(hit(50, 20), w::HTCAPTION);
  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCAPTION), screen_lparam(50, 20));
  EXPECT_EQ(w::get_capture(), hwnd);
  // SM_CXDRAG x SM_CYDRAG is 4 x 4 at 96 DPI.
  w::send_message(hwnd, w::WM_MOUSEMOVE, w::MK_LBUTTON, w::make_lparam(53, 22));
  EXPECT_TRUE(surface->title_bar_drag.borrow()->has_value()) << "still waiting";
  const w::Rect before = w::get_window_rect(hwnd);
  w::send_message(hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(53, 22));
  EXPECT_FALSE(surface->title_bar_drag.borrow()->has_value());
  EXPECT_NE(w::get_capture(), hwnd);
  EXPECT_EQ(w::get_window_rect(hwnd).left, before.left) << "the window did not move";
  const std::vector<EventKind> heard = kinds_for(4);
  EXPECT_NE(std::find(heard.begin(), heard.end(), EventKind::Press), heard.end()) << "the region was clicked";
}

TEST_F(NonClientTest, ACaptionDragPastTheDragRectangleIsNoClick) {
  make_frameless();
  data().attributes.movable = true;
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  note_roles();
  // The bar listens here too, so that a missing Press later means no click was made, not that
  // nobody was listening.
  listen(bar, EventKind::Press);
  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCAPTION), screen_lparam(50, 20));
  // The system's move loop is modal: the send below would not return until it ended. The 10 px
  // move still passes the 4 px limit and must drop the waiting drag and the capture.
  data().attributes.movable = false;  // no move loop in the test
  w::send_message(hwnd, w::WM_MOUSEMOVE, w::MK_LBUTTON, w::make_lparam(60, 20));
  EXPECT_FALSE(surface->title_bar_drag.borrow()->has_value());
  EXPECT_NE(w::get_capture(), hwnd);
  // With the waiting drag gone, this release must not be turned into a click.
  w::send_message(hwnd, w::WM_LBUTTONUP, 0, w::make_lparam(60, 20));
  const std::vector<EventKind> heard = kinds_for(4);
  EXPECT_EQ(std::find(heard.begin(), heard.end(), EventKind::Press), heard.end());
}

// A title bar the app draws is content for the pointer: the system sends
// non-client moves over its drag region and a leave of the client area as
// the pointer crosses into it (and the other way round), yet the view tree
// hears moves all along and a leave only when the pointer leaves the
// window.
TEST_F(NonClientTest, ThePointerStaysInsideAcrossTheAppsTitleBarAndLeavesFromIt) {
  make_frameless();
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  note_roles();
  ASSERT_EQ(hit(60, 10), w::HTCAPTION);
  // Moves the pointer on the desktop instead of sending single messages, so that the client,
  // non-client and leave messages arise as they would from a crossing pointer.
  w::testing::Injector desktop;
  struct Step {
    const char* what;
    w::Point client;
    std::optional<view::Vec2> last;  // the pointer as the view tree last heard it
  };
  // The title bar points have y of 10 or more to stay below the 8 px resize border. The last point
  // is 60 px above a client area that starts at screen y = 100, so at y = 40: off the window but
  // still on the desktop.
  const Step steps[] = {
      {"into the content", {50, 100}, view::Vec2{50, 100}},
      {"into the title bar's drag region", {60, 10}, view::Vec2{60, 10}},
      {"along the title bar", {70, 12}, view::Vec2{70, 12}},
      {"back into the content", {80, 100}, view::Vec2{80, 100}},
      {"into the title bar again", {90, 10}, view::Vec2{90, 10}},
      {"off the window from the title bar", {90, -60}, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    desktop.move(w::client_to_screen(hwnd, step.client));
    (void)w::testing::pump_until_idle();
    EXPECT_EQ(surface->pointer.last_pointer, step.last);
  }
}

// The system-style caption buttons the app draws repaint as the pointer
// comes over one and goes to the content or off the window.
TEST_F(NonClientTest, AHoveredCaptionButtonRepaintsWhenThePointerComesAndGoes) {
  data().attributes.title_bar.style = qel_core::style::kTitleBarHidden;
  const int32_t width = w::get_client_rect(hwnd).width();
  // 20 px from the right edge is within the 46 px wide close button.
  const w::LParam over_close = screen_lparam(width - 20, 10);
  struct Step {
    const char* what;
    uint32_t message;
    w::WParam wparam;
    w::LParam lparam;
    // The hit code of the button under the pointer, 0 for none.
    int32_t hovered;
    bool repaints;
  };
  const Step steps[] = {
      {"over the close button", w::WM_NCMOUSEMOVE, static_cast<w::WParam>(w::HTCLOSE), over_close, w::HTCLOSE, true},
      {"still over it", w::WM_NCMOUSEMOVE, static_cast<w::WParam>(w::HTCLOSE), over_close, w::HTCLOSE, false},
      {"on to the content", w::WM_MOUSEMOVE, 0, w::make_lparam(20, 100), 0, true},
      {"over the close button again", w::WM_NCMOUSEMOVE, static_cast<w::WParam>(w::HTCLOSE), over_close, w::HTCLOSE,
       true},
      {"off the window", w::WM_NCMOUSELEAVE, 0, 0, 0, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // As the paint's frame would leave it.
    (void)w::validate_rect(hwnd, nullptr);
    // The system's update region and the window's own mark are both cleared, so what is dirty
    // after a step comes from that step alone. Without this the "still over it" step would find
    // the repaint asked for by the one before.
    data().render->invalidated = false;
    (void)w::send_message(hwnd, step.message, step.wparam, step.lparam);
    EXPECT_EQ(data().hovered_caption_button, step.hovered);
    w::Rect dirty;
    EXPECT_EQ(w::get_update_rect(hwnd, &dirty), step.repaints);
  }
}

// A drag that ended (or was dropped) left the pointer somewhere the
// window was told nothing of: the tracking timer looks at the cursor.
TEST_F(NonClientTest, ADroppedDragWatchesThePointerAgain) {
  make_frameless();
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  note_roles();
  w::send_message(hwnd, w::WM_NCLBUTTONDOWN, static_cast<w::WParam>(w::HTCAPTION), screen_lparam(50, 20));
  ASSERT_TRUE(surface->title_bar_drag.borrow()->has_value());
  ASSERT_EQ(w::get_capture(), hwnd);
  // Cleared so that a true value below can only come from dropping the drag. Releasing the capture
  // sends WM_CAPTURECHANGED to the window at once, and no pumping is needed.
  data().frame_requested = false;
  (void)w::release_capture();
  EXPECT_FALSE(surface->title_bar_drag.borrow()->has_value());
  EXPECT_TRUE(data().frame_requested);
  EXPECT_TRUE(data().pointer.tracking.polling);
}

TEST_F(NonClientTest, ARightClickTheAppTakesInADragRegionOpensNoSystemMenu) {
  make_frameless();
  view::View& bar = add_view(4, {0, 0, 400, 32});
  bar.side.edit().semantics.edit().window_drag = 1;
  note_roles();
  const w::LParam at = screen_lparam(50, 20);
  // Calls the stage directly to see its status: Continue leaves the message to the system, whose
  // default handling of a right release on the caption opens the system menu.
  const auto answer = [&](uint32_t message) {
    return handle_chrome_message(*surface, data(), hwnd, message, static_cast<w::WParam>(w::HTCAPTION), at).status;
  };
  // Nothing in the region takes context menus: the system menu opens.
  EXPECT_EQ(answer(w::WM_NCRBUTTONDOWN), app_window::Status::Continue);
  EXPECT_EQ(answer(w::WM_NCRBUTTONUP), app_window::Status::Continue);
  listen(bar, EventKind::ContextMenu);
  EXPECT_EQ(answer(w::WM_NCRBUTTONDOWN), app_window::Status::Handled);
  EXPECT_EQ(kinds_for(4), std::vector<EventKind>{EventKind::ContextMenu});
  // A press that the app took is remembered until its release, which is swallowed once; a second
  // release without such a press goes to the system again.
  EXPECT_EQ(answer(w::WM_NCRBUTTONUP), app_window::Status::Handled) << "the release opens no system menu either";
  EXPECT_EQ(answer(w::WM_NCRBUTTONUP), app_window::Status::Continue) << "only the matching release";
}

TEST_F(NonClientTest, TheDarkMenuBarIsFilledWithTheDarkColour) {
  const auto made = w::menu::create_menu();
  ASSERT_TRUE(made);
  const w::Hmenu bar = *made;
  ASSERT_TRUE(w::menu::append_menu(bar, w::menu::MF_STRING, 1, u"File"));
  ASSERT_TRUE(w::menu::set_menu(hwnd, bar));
  // The drawing context is given the window's handle value, and the test records name that window
  // for what is drawn with it. The structure is passed by address and has to live through the
  // calls below.
  const w::menu::UahMenu uah{bar, w::Hdc{hwnd.value}};
  const auto lparam = reinterpret_cast<w::LParam>(&uah);
  EXPECT_FALSE(draw_menu_bar(false, hwnd, w::menu::WM_UAHDRAWMENU, lparam)) << "light menus draw as the system's";
  EXPECT_TRUE(w::testing::frame_fill_records().empty());
  ASSERT_EQ(draw_menu_bar(true, hwnd, w::menu::WM_UAHDRAWMENU, lparam), 1);
  const auto info = w::menu::get_menu_bar_info(hwnd, w::menu::OBJID_MENU, 0);
  ASSERT_TRUE(info);
  const w::Rect window = w::get_window_rect(hwnd);
  const std::vector<w::testing::FrameFillRecord> fills = w::testing::frame_fill_records();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].color, 0x002B2B2Bu) << "RGB(43, 43, 43)";
  // The menu bar's rectangle is in screen coordinates while the frame is drawn relative to the
  // window's corner, so the corner is subtracted. The right end has 4 px more, the fill's
  // overhang.
  EXPECT_EQ(fills[0].rect.left, info->bar.left - window.left);
  EXPECT_EQ(fills[0].rect.right, info->bar.right - window.left + 4);
  EXPECT_EQ(fills[0].rect.top, info->bar.top - window.top);
}

// The bar's own paint draws each item of a dark bar: its rectangle in the
// bar's colour and its label centred on one line, white, or grey for a
// grayed item; keyboard cues stay hidden ("&" marks not shown).
TEST_F(NonClientTest, TheDarkMenuBarsItemsAreDrawnByTheBarsPaint) {
  surface->dark = 1;
  const auto made = w::menu::create_menu();
  ASSERT_TRUE(made);
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING, 1, u"&File"));
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING | w::menu::MF_GRAYED, 2, u"Edit"));
  ASSERT_TRUE(w::menu::set_menu(hwnd, *made));
  // An inactive window has all its labels dimmed, so the white label expected for "File" depends
  // on the window being active.
  ASSERT_EQ(w::get_active_window(), hwnd);
  w::testing::pump_until_idle();
  const w::Rect window = w::get_window_rect(hwnd);
  // Index 0 is the whole bar, the items count from 1. A failed lookup is reported and gives an
  // empty rectangle: ASSERT cannot be used in a lambda that returns a value, and the optional must
  // not be dereferenced when empty.
  const auto item_rect = [&](int32_t n) {
    const auto info = w::menu::get_menu_bar_info(hwnd, w::menu::OBJID_MENU, n);
    EXPECT_TRUE(info);
    const w::Rect r = info ? info->bar : w::Rect{};
    return w::Rect{r.left - window.left, r.top - window.top, r.right - window.left, r.bottom - window.top};
  };
  constexpr uint32_t kFormat = w::DT_CENTER | w::DT_VCENTER | w::DT_SINGLELINE | w::DT_HIDEPREFIX;
  const std::vector<w::testing::FrameTextRecord> labels = w::testing::frame_text_records();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0], (w::testing::FrameTextRecord{hwnd, item_rect(1), u"&File", kDarkMenuTextColor, kFormat}));
  EXPECT_EQ(labels[1], (w::testing::FrameTextRecord{hwnd, item_rect(2), u"Edit", kDarkMenuDimTextColor, kFormat}));
  // Each item's fill comes after the bar's and before its label.
  std::vector<w::Rect> item_fills;
  for (const auto& fill : w::testing::frame_fill_records()) {
    // The one-pixel line painted under the bar has the same colour, so the height test keeps it
    // out of the count.
    if (fill.hwnd == hwnd && fill.color == kDarkMenuBarColor && fill.rect.height() > 1) item_fills.push_back(fill.rect);
  }
  ASSERT_EQ(item_fills.size(), 3u) << "the bar, then its two items";
  EXPECT_EQ(item_fills[1], item_rect(1));
  EXPECT_EQ(item_fills[2], item_rect(2));
}

// An item's look follows the state the bar's paint gives it; light menus
// leave the items to the system.
TEST_F(NonClientTest, ADarkMenuItemsFillAndLabelFollowItsState) {
  const auto made = w::menu::create_menu();
  ASSERT_TRUE(made);
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING, 1, u"View"));
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING, 2, std::u16string(300, u'a')));
  ASSERT_TRUE(w::menu::set_menu(hwnd, *made));
  w::testing::pump_until_idle();
  // What the call under test recorded: the records after the first `from`.
  const auto fills_from = [](size_t from) {
    const auto all = w::testing::frame_fill_records();
    return std::vector<w::testing::FrameFillRecord>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())),
                                                   all.end());
  };
  const auto texts_from = [](size_t from) {
    const auto all = w::testing::frame_text_records();
    return std::vector<w::testing::FrameTextRecord>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())),
                                                   all.end());
  };
  constexpr uint32_t kLine = w::DT_CENTER | w::DT_VCENTER | w::DT_SINGLELINE;
  namespace m = w::menu;
  // Fill and label colour are decided separately: selected or hot changes the fill; grayed,
  // disabled or inactive dims the label. The "inactive and selected" case has both at once.
  const struct {
    const char* name;
    uint32_t state;
    uint32_t fill, text, format;
  } cases[] = {
      {"plain", 0, kDarkMenuBarColor, kDarkMenuTextColor, kLine},
      {"checked", m::ODS_CHECKED, kDarkMenuBarColor, kDarkMenuTextColor, kLine},
      {"selected", m::ODS_SELECTED, kDarkMenuItemHotColor, kDarkMenuTextColor, kLine},
      {"hot", m::ODS_HOTLIGHT, kDarkMenuItemHotColor, kDarkMenuTextColor, kLine},
      {"grayed", m::ODS_GRAYED, kDarkMenuBarColor, kDarkMenuDimTextColor, kLine},
      {"disabled", m::ODS_DISABLED, kDarkMenuBarColor, kDarkMenuDimTextColor, kLine},
      {"inactive and selected", m::ODS_INACTIVE | m::ODS_SELECTED, kDarkMenuItemHotColor, kDarkMenuDimTextColor,
       kLine},
      {"no keyboard cues", m::ODS_NOACCEL, kDarkMenuBarColor, kDarkMenuTextColor, kLine | w::DT_HIDEPREFIX},
  };
  const w::Rect rect{30, 31, 70, 51};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t fills = w::testing::frame_fill_records().size(), texts = w::testing::frame_text_records().size();
    const m::UahDrawMenuItem item{m::UahMenu{*made, w::Hdc{hwnd.value}}, 0, 1, c.state, rect};
    const auto lparam = reinterpret_cast<w::LParam>(&item);
    // Made after the counts were taken, so anything drawn by this light call would show up as an
    // extra record in the comparisons below.
    EXPECT_FALSE(draw_menu_bar(false, hwnd, m::WM_UAHDRAWMENUITEM, lparam)) << "light menus draw as the system's";
    ASSERT_EQ(draw_menu_bar(true, hwnd, m::WM_UAHDRAWMENUITEM, lparam), 1);
    EXPECT_EQ(fills_from(fills), (std::vector<w::testing::FrameFillRecord>{{hwnd, rect, c.fill}}));
    EXPECT_EQ(texts_from(texts), (std::vector<w::testing::FrameTextRecord>{{hwnd, rect, u"View", c.text, c.format}}));
  }
  // A label is read into a buffer of 256 units, 255 of them offered.
  const size_t texts = w::testing::frame_text_records().size();
  const m::UahDrawMenuItem long_item{m::UahMenu{*made, w::Hdc{hwnd.value}}, 1, 2, 0, rect};
  ASSERT_EQ(draw_menu_bar(true, hwnd, m::WM_UAHDRAWMENUITEM, reinterpret_cast<w::LParam>(&long_item)), 1);
  ASSERT_EQ(texts_from(texts).size(), 1u);
  // One of the 255 units goes to the terminating null, which leaves 254 of the label's 300
  // characters.
  EXPECT_EQ(texts_from(texts)[0].text, std::u16string(254, u'a'));
}

TEST_F(NonClientTest, ActivationRepaintsTheFrameOnlyWhereTheSystemDrawsIt) {
  surface->dark = 1;
  const auto made = w::menu::create_menu();
  ASSERT_TRUE(made);
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING, 1, u"File"));
  ASSERT_TRUE(w::menu::set_menu(hwnd, *made));
  w::testing::pump_until_idle();
  const auto bar_fills = [] { return w::testing::frame_fill_records().size(); };
  // The baseline is taken after the first paint has settled, so that a higher count later can only
  // come from the activation.
  const size_t painted = bar_fills();
  ASSERT_GT(painted, 0u) << "the bar was drawn dark";

  EXPECT_EQ(w::send_message(hwnd, w::WM_NCACTIVATE, 0, 0), 1);
  EXPECT_TRUE(data().inactive);
  w::testing::pump_until_idle();
  EXPECT_GT(bar_fills(), painted) << "the system's frame repaints, and the bar with it";

  // The app draws the title bar: the system leaves the frame as it is.
  data().attributes.title_bar.style = qel_core::style::kTitleBarHidden;
  const size_t before = bar_fills();
  // Sent with lParam 0, but for this window the default procedure is given -1, which tells it not
  // to repaint the frame. The activation itself must still be noted.
  EXPECT_EQ(w::send_message(hwnd, w::WM_NCACTIVATE, 1, 0), 1);
  EXPECT_FALSE(data().inactive);
  w::testing::pump_until_idle();
  EXPECT_EQ(bar_fills(), before);
}

// A dark menu bar hides the system's light line under it: after each frame
// paint and activation a one-pixel line of the bar's colour spans the
// client area's width right below the bar. Light menus keep the line.
TEST_F(NonClientTest, ADarkMenuBarPaintsOverTheLineUnderIt) {
  const auto made = w::menu::create_menu();
  ASSERT_TRUE(made);
  ASSERT_TRUE(w::menu::append_menu(*made, w::menu::MF_STRING, 1, u"File"));
  ASSERT_TRUE(w::menu::set_menu(hwnd, *made));
  // Picks the line out of the fills by its height of 1; the fills of the bar and its items share
  // its colour but are taller.
  const auto lines = [&] {
    std::vector<w::Rect> out;
    for (const auto& fill : w::testing::frame_fill_records()) {
      if (fill.hwnd == hwnd && fill.rect.height() == 1 && fill.color == kDarkMenuBarColor) out.push_back(fill.rect);
    }
    return out;
  };
  w::testing::pump_until_idle();
  EXPECT_TRUE(lines().empty()) << "light menus";

  surface->dark = 1;
  (void)w::send_message(hwnd, w::WM_NCPAINT, 1, 0);
  const auto info = w::menu::get_menu_bar_info(hwnd, w::menu::OBJID_MENU, 0);
  ASSERT_TRUE(info);
  const w::Rect window = w::get_window_rect(hwnd);
  // The frame's left border in window coordinates: the line starts where the client area does, not
  // at the window's edge.
  const int32_t left = w::client_to_screen(hwnd, {0, 0}).x - window.left;
  // With the window's top at 100, a bar ending at screen y = 151 would give the single row from 51
  // to 52.
  const w::Rect line{left, info->bar.bottom - window.top, left + w::get_client_rect(hwnd).width(),
                     info->bar.bottom - window.top + 1};
  EXPECT_EQ(lines(), std::vector<w::Rect>{line});
  (void)w::send_message(hwnd, w::WM_NCACTIVATE, 0, 0);
  EXPECT_EQ(lines(), (std::vector<w::Rect>{line, line})) << "the activation's frame paint";
}

// Maximise needs both maximizable and resizable; with either one missing, minimise moves up next
// to close.
TEST(CaptionButtons, TheButtonsAWindowAllowsFromTheRightEdge) {
  struct Case {
    bool maximizable, resizable, minimizable;
    std::vector<w::LResult> codes;
  };
  const Case cases[] = {
      {true, true, true, {w::HTCLOSE, w::HTMAXBUTTON, w::HTMINBUTTON}},
      {false, true, true, {w::HTCLOSE, w::HTMINBUTTON}},
      {true, false, true, {w::HTCLOSE, w::HTMINBUTTON}},
      {true, true, false, {w::HTCLOSE, w::HTMAXBUTTON}},
  };
  for (const Case& c : cases) {
    shell::ResolvedAttributes a;
    a.maximizable = c.maximizable;
    a.resizable = c.resizable;
    a.minimizable = c.minimizable;
    const CaptionButtons b = caption_buttons(a);
    // Only the first `count` codes are meaningful; the rest of the array stays 0.
    EXPECT_EQ(std::vector<w::LResult>(b.codes.begin(), b.codes.begin() + static_cast<std::ptrdiff_t>(b.count)),
              c.codes);
  }
  // These values arrive from the system as hit codes in messages, so the constants have to match
  // its numbers.
  EXPECT_EQ(w::HTMINBUTTON, 8);
  EXPECT_EQ(w::HTMAXBUTTON, 9);
  EXPECT_EQ(w::HTCLOSE, 20);
}

// With b = 40 and y = 8 the band starts at 8 and is 40 - 2 x 8 = 24 high. y = 30 is cut to b/2 =
// 20, which leaves height 0 rather than a negative one. Negative offsets count as 0 on both axes.
// A NaN height becomes 32, so y = 30 is cut to 16.
TEST(CaptionButtons, TheBandFollowsTheTitleBarAndTheControlsOffset) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::optional<float> height;
    std::optional<std::pair<float, float>> offset;
    CaptionBand band;
  };
  const Case cases[] = {
      {"the standard title bar", std::nullopt, std::nullopt, {0, 32, 0}},
      {"a configured height", 40, std::nullopt, {0, 40, 0}},
      {"an offset within half the bar", 40, std::pair{12.0f, 8.0f}, {8, 24, 12}},
      {"an offset below half the bar", 40, std::pair{0.0f, 30.0f}, {20, 0, 0}},
      {"a negative x offset", 40, std::pair{-5.0f, -3.0f}, {0, 40, 0}},
      {"a NaN height with an offset", nan, std::pair{10.0f, 30.0f}, {16, 0, 10}},
      {"a negative height with an offset", -8.0f, std::pair{10.0f, 4.0f}, {4, 24, 10}},
  };
  for (const Case& c : cases) {
    shell::ResolvedAttributes a;
    a.title_bar.height = c.height;
    a.title_bar.controls_offset = c.offset;
    // Floats are compared exactly, which works because these inputs give whole numbers. A NaN that
    // got through would equal nothing and fail the case.
    EXPECT_EQ(caption_button_band(a), c.band) << c.what;
  }
}

// Without resizing there is no maximise button, so close takes the 46 px left of the 10 px offset
// and minimise the next 46.
TEST_F(NonClientTest, AWindowThatCannotResizeDrawsTwoCaptionButtonsWithinItsBand) {
  data().attributes.title_bar.style = qel_core::style::kTitleBarHidden;
  data().attributes.title_bar.controls_offset = std::pair{10.0f, 4.0f};
  data().attributes.resizable = false;
  (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, 0, 0,
                          w::SWP_NOMOVE | w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_FRAMECHANGED);
  // The width is 2 x 46 plus the offset of 10. The height is that of the whole bar, 32, not the 24
  // px of the inset band.
  EXPECT_EQ(caption_button_area(hwnd), (std::pair{32.0f, 92.0f + 10.0f}));
  const int32_t right = w::get_client_rect(hwnd).width() - 10;
  EXPECT_EQ(hit(right - 5, 10), w::HTCLOSE);
  // 50 px is past the first button's 46 and within the second's 92; the 100 px below is past both.
  EXPECT_EQ(hit(right - 50, 10), w::HTMINBUTTON);
  EXPECT_EQ(hit(right - 100, 10), w::HTCLIENT) << "no third button";
  // The offset of 4 moves the band's top to y = 4. As the window does not resize, no top border
  // claims y = 2 either.
  EXPECT_EQ(hit(right - 5, 2), w::HTCLIENT) << "above the band";
}

}  // namespace
}  // namespace qel_platform_windows::chrome

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/gfx/presentation.h"
#include "os/window/backend.h"
#include "os/window/headless/backend.h"
#include "os/window/input.h"
#include "os/window/appearance.h"
#include "os/window/menu.h"
#include "os/window/menu_drawing.h"
#include "os/window/menu_store.h"
#include "os/window/metrics.h"
#include "os/window/sequences.h"
#include "os/window/window_test_support.h"

namespace os::window::menu {
namespace {

using namespace test_support;
namespace wt = os::window::testing;
namespace mt = os::window::menu::testing;

// The item records of WM_UAHDRAWMENUITEM as the procedure saw them, and the
// background records of WM_UAHDRAWMENU (both live only for the call).
std::vector<UahDrawMenuItem> g_bar_items;
std::vector<UahMenu> g_bar_backgrounds;

// Whether the procedure asks for its bar again while painting it.
bool g_redraw_while_painting = false;
// Whether the procedure paints its bar itself: the bar dark (0x2B2B2B), a
// line under it, each item dark grey (0x414141) with its label in white.
bool g_paint_bar = false;

LResult bar_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_NCPAINT && g_redraw_while_painting) {
    EXPECT_TRUE(draw_menu_bar(hwnd));
  }
  if (message == WM_UAHDRAWMENU) g_bar_backgrounds.push_back(*reinterpret_cast<const UahMenu*>(lparam));
  if (message == WM_UAHDRAWMENUITEM) g_bar_items.push_back(*reinterpret_cast<const UahDrawMenuItem*>(lparam));
  const LResult result = recording_proc(hwnd, message, wparam, lparam);
  if (g_paint_bar && message == WM_UAHDRAWMENU) {
    const auto* uah = reinterpret_cast<const UahMenu*>(lparam);
    EXPECT_TRUE(fill_rect(uah->dc, Rect{8, 31, 796, 51}, 0x002B2B2B));
    EXPECT_TRUE(fill_rect(uah->dc, Rect{8, 51, 792, 52}, 0x00FF0000));
    return 1;
  }
  if (g_paint_bar && message == WM_UAHDRAWMENUITEM) {
    const auto* item = reinterpret_cast<const UahDrawMenuItem*>(lparam);
    EXPECT_TRUE(fill_rect(item->menu.dc, item->rect, 0x00414141));
    EXPECT_TRUE(draw_text(item->menu.dc, u"&X", item->rect, 0x00FFFFFF, DT_CENTER | DT_VCENTER | DT_SINGLELINE));
    return 1;
  }
  return result;
}

constexpr char16_t kBarClass[] = u"MenuBarWindow";

// A window at (100, 100, 900, 700) of WS_OVERLAPPEDWINDOW: its client area
// from (108, 131) to (892, 692), 784 × 561, at 96 DPI; and a bar of two
// submenus and a grayed command item, 42, 42 and 56 pixels wide.
class MenuBar : public WindowFixture {
 public:
  void SetUp() override {
    WindowFixture::SetUp();
    g_bar_items.clear();
    g_bar_backgrounds.clear();
    g_redraw_while_painting = false;
    g_paint_bar = false;
    ASSERT_TRUE(register_class(WindowClass{kBarClass, 0, bar_proc}).has_value());
  }

  Hwnd make_window(uint32_t style = WS_OVERLAPPEDWINDOW, Hmenu menu = {}) {
    auto h = create_window(CreateParams{0, kBarClass, u"", style, 100, 100, 800, 600, Hwnd{}, menu});
    EXPECT_TRUE(h.has_value());
    return h.value_or(Hwnd{});
  }

  Hmenu make_bar() {
    const Hmenu bar = create_menu().value();
    file = create_popup_menu().value();
    edit = create_popup_menu().value();
    EXPECT_TRUE(append_menu(file, MF_STRING, 11, u"&Open"));
    EXPECT_TRUE(append_menu(file, MF_STRING, 12, u"&Save"));
    EXPECT_TRUE(append_menu(edit, MF_STRING, 21, u"&Copy"));
    EXPECT_TRUE(append_menu(bar, MF_POPUP, file.value, u"&File"));
    EXPECT_TRUE(append_menu(bar, MF_POPUP, edit.value, u"&Edit"));
    EXPECT_TRUE(append_menu(bar, MF_STRING | MF_GRAYED, 30, u"&Window"));
    return bar;
  }

  static std::vector<uint32_t> bar_messages() {
    std::vector<uint32_t> out;
    for (const Call& c : g_calls) {
      if (c.message == WM_NCPAINT || c.message == WM_UAHDRAWMENU || c.message == WM_UAHDRAWMENUITEM) {
        out.push_back(c.message);
      }
    }
    return out;
  }

  Hmenu file, edit;
};

constexpr Rect kBar{108, 131, 892, 151};
constexpr Rect kItems[] = {{108, 131, 150, 151}, {150, 131, 192, 151}, {192, 131, 248, 151}};

TEST_F(MenuBar, SetMenuShrinksTheClientAreaThroughTheFrameChangeAndNullGivesItBack) {
  const Hwnd h = make_window();
  const Hmenu bar = make_bar();
  ASSERT_EQ(get_client_rect(h), (Rect{0, 0, 784, 561}));
  g_calls.clear();

  ASSERT_TRUE(set_menu(h, bar));
  EXPECT_EQ(messages_of(g_calls, h), std::vector<uint32_t>(std::begin(sequences::kFrameChangedClient),
                                                            std::end(sequences::kFrameChangedClient)));
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 784, 541}));
  EXPECT_EQ(get_window_rect(h), (Rect{100, 100, 900, 700}));
  EXPECT_EQ(client_to_screen(h, Point{0, 0}), (Point{108, 151}));
  const auto size = std::find_if(g_calls.begin(), g_calls.end(), [](const Call& c) { return c.message == WM_SIZE; });
  ASSERT_NE(size, g_calls.end());
  EXPECT_EQ(size->lparam, make_lparam(784, 541));
  EXPECT_EQ(get_menu(h), bar);

  auto info = get_menu_bar_info(h, OBJID_MENU, 0);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bar, kBar);
  EXPECT_EQ(info->menu, bar);
  EXPECT_FALSE(info->bar_focused);
  for (int32_t i = 1; i <= 3; ++i) {
    auto item = get_menu_bar_info(h, OBJID_MENU, i);
    ASSERT_TRUE(item.has_value()) << i;
    EXPECT_EQ(item->bar, kItems[i - 1]) << i;
  }
  EXPECT_EQ(get_menu_bar_info(h, OBJID_MENU, 4).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(get_menu_bar_info(h, -1, 0).error().code, ERROR_INVALID_PARAMETER);
  // The window rectangle of a client area with a bar says the same.
  Rect outer{0, 0, 784, 541};
  ASSERT_TRUE(adjust_window_rect_for_dpi(outer, WS_OVERLAPPEDWINDOW, true, 0, 96));
  EXPECT_EQ(outer.height(), 600);

  ASSERT_TRUE(set_menu(h, Hmenu{}));
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 784, 561}));
  EXPECT_FALSE(get_menu(h));
  EXPECT_EQ(get_menu_bar_info(h, OBJID_MENU, 0).error().code, ERROR_INVALID_MENU_HANDLE);
  // Detached, not destroyed: it can be another window's bar.
  const Hwnd other = make_window();
  EXPECT_TRUE(set_menu(other, bar));
}

TEST_F(MenuBar, SetMenuFailuresChangeNothing) {
  const Hwnd h = make_window();
  const Hmenu bar = make_bar();
  const Hmenu gone = create_menu().value();
  ASSERT_TRUE(destroy_menu(gone));
  const Hwnd owner_of_other_bar = make_window();
  const Hmenu taken = create_menu().value();
  ASSERT_TRUE(set_menu(owner_of_other_bar, taken));
  const Hwnd child = create(WS_CHILD, h, Rect{0, 0, 50, 50});
  const Hwnd message_only = create(0, kMessageParent);
  ASSERT_TRUE(set_menu(h, bar));

  struct Case {
    const char* name;
    Hwnd hwnd;
    Hmenu menu;
    uint32_t code;
  };
  const Case cases[] = {
      {"a menu that is gone", h, gone, ERROR_INVALID_MENU_HANDLE},
      {"a submenu", h, file, ERROR_INVALID_PARAMETER},
      {"another window's bar", h, taken, ERROR_INVALID_PARAMETER},
      {"a child window", child, create_menu().value(), ERROR_CHILD_WINDOW_MENU},
      {"a message-only window", message_only, create_menu().value(), ERROR_CHILD_WINDOW_MENU},
      {"not a window", Hwnd{0x1234}, create_menu().value(), ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    auto r = set_menu(c.hwnd, c.menu);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_TRUE(g_calls.empty()) << c.name;
    EXPECT_EQ(get_menu(h), bar) << c.name;
    EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 784, 541})) << c.name;
  }

  os::testing::fail_next(kFaultSetMenu, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(set_menu(h, Hmenu{}).error().code, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(get_menu(h), bar);
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 784, 541}));
}

TEST_F(MenuBar, AWindowMadeWithAMenuHasItsBarAndTakesItAlongWhenDestroyed) {
  const Hmenu bar = make_bar();
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW, bar);
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 784, 541}));
  EXPECT_EQ(get_menu(h), bar);
  // It is this window's now.
  const Hwnd other = make_window();
  EXPECT_EQ(set_menu(other, bar).error().code, ERROR_INVALID_PARAMETER);

  ASSERT_TRUE(destroy_window(h));
  EXPECT_FALSE(is_menu(bar));
  EXPECT_FALSE(is_menu(file));
  EXPECT_FALSE(is_menu(edit));

  const Hmenu gone = create_menu().value();
  ASSERT_TRUE(destroy_menu(gone));
  auto refused = create_window(CreateParams{0, kBarClass, u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, Hwnd{}, gone});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ERROR_INVALID_MENU_HANDLE);
}

TEST_F(MenuBar, PaintingSendsTheBackgroundOnceAndEachItemWithItsRectangle) {
  const Hmenu bar = make_bar();
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW, bar);
  show_window(h, SW_SHOW);
  wt::pump_until_idle();

  EXPECT_EQ(bar_messages(), (std::vector<uint32_t>{WM_NCPAINT, WM_UAHDRAWMENU, WM_UAHDRAWMENUITEM,
                                                   WM_UAHDRAWMENUITEM, WM_UAHDRAWMENUITEM}));
  ASSERT_EQ(g_bar_backgrounds.size(), 1u);
  EXPECT_EQ(g_bar_backgrounds[0].menu, bar);
  EXPECT_EQ(g_bar_backgrounds[0].dc, Hdc{h.value});
  ASSERT_EQ(g_bar_items.size(), 3u);
  const uint32_t states[] = {ODS_NOACCEL, ODS_NOACCEL, ODS_NOACCEL | ODS_GRAYED};
  const uint32_t ids[] = {0, 0, 30};
  for (uint32_t i = 0; i < 3; ++i) {
    const UahDrawMenuItem& item = g_bar_items[i];
    EXPECT_EQ(item.menu.menu, bar) << i;
    EXPECT_EQ(item.menu.dc, Hdc{h.value}) << i;
    EXPECT_EQ(item.position, i);
    EXPECT_EQ(item.id, ids[i]) << i;
    EXPECT_EQ(item.state, states[i]) << i;
    // Window coordinates: the screen rectangles less the window's (100, 100).
    const Rect& s = kItems[i];
    EXPECT_EQ(item.rect, (Rect{s.left - 100, s.top - 100, s.right - 100, s.bottom - 100})) << i;
  }

  // Nothing repaints by itself; draw_menu_bar is recorded and repaints.
  g_calls.clear();
  g_bar_items.clear();
  wt::pump_until_idle();
  EXPECT_TRUE(bar_messages().empty());
  ASSERT_TRUE(draw_menu_bar(h));
  EXPECT_EQ(mt::menu_bar_draws(), std::vector<Hwnd>{h});
  wt::pump_until_idle();
  EXPECT_EQ(bar_messages(), (std::vector<uint32_t>{WM_NCPAINT, WM_UAHDRAWMENU, WM_UAHDRAWMENUITEM,
                                                   WM_UAHDRAWMENUITEM, WM_UAHDRAWMENUITEM}));

  // Deactivation repaints the bar inactive.
  g_bar_items.clear();
  wt::set_foreign_foreground();
  wt::pump_until_idle();
  ASSERT_EQ(g_bar_items.size(), 3u);
  EXPECT_EQ(g_bar_items[0].state, ODS_NOACCEL | ODS_INACTIVE);
}

// What a backend shows of the bar is its last paint: the system's own
// fill and items where the procedure left them to it (the open item
// marked), or the procedure's fills and labels on the window DC, in the
// bar's pixels; what it paints outside the bar is not in it. Before its
// first paint the bar shows the system's steps; another bar starts afresh.
TEST_F(MenuBar, TheBarsPictureIsItsLastPaintBySystemOrProcedure) {
  using Kind = menu_drawing::BarOp::Kind;
  const Hmenu bar = make_bar();
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW, bar);
  const auto kinds = [](const detail::BarPicture& picture) {
    std::vector<Kind> out;
    for (const auto& op : picture.ops) out.push_back(op.kind);
    return out;
  };
  detail::BarPicture unpainted = detail::menu_bar_picture(h);
  EXPECT_EQ(unpainted.generation, 0u);
  EXPECT_EQ(kinds(unpainted), (std::vector<Kind>{Kind::system_bar, Kind::system_item, Kind::system_item,
                                                 Kind::system_item}));
  show_window(h, SW_SHOW);
  wt::pump_until_idle();
  const detail::BarPicture system = detail::menu_bar_picture(h);
  EXPECT_GT(system.generation, 0u);
  EXPECT_EQ(system.width, kBar.width());
  EXPECT_EQ(system.height, kBar.height());
  ASSERT_EQ(kinds(system), (std::vector<Kind>{Kind::system_bar, Kind::system_item, Kind::system_item,
                                              Kind::system_item}));
  for (size_t i = 0; i < 3; ++i) {
    const Rect& s = kItems[i];
    EXPECT_EQ(system.ops[i + 1].rect, (Rect{s.left - kBar.left, 0, s.right - kBar.left, kBar.height()})) << i;
    EXPECT_FALSE(system.ops[i + 1].selected) << i;
  }
  EXPECT_EQ(system.ops[1].text, u"&File");
  EXPECT_TRUE(system.ops[3].grayed);

  g_paint_bar = true;
  ASSERT_TRUE(draw_menu_bar(h));
  wt::pump_until_idle();
  const detail::BarPicture own = detail::menu_bar_picture(h);
  EXPECT_GT(own.generation, system.generation);
  ASSERT_EQ(kinds(own), (std::vector<Kind>{Kind::fill, Kind::fill, Kind::text, Kind::fill, Kind::text, Kind::fill,
                                           Kind::text}));
  EXPECT_EQ(own.ops[0].rect, (Rect{0, 0, kBar.width(), kBar.height()})) << "the fill cut to the bar";
  EXPECT_EQ(own.ops[0].color, 0x002B2B2Bu);
  EXPECT_EQ(own.ops[3].rect, (Rect{42, 0, 84, 20}));
  EXPECT_EQ(own.ops[4].text, u"&X");
  const menu_drawing::Canvas canvas = menu_drawing::draw_menu_bar(own.width, own.height, own.ops);
  EXPECT_EQ(canvas.pixel(400, 5) & 0xFFFFFF, 0x2B2B2Bu);
  EXPECT_EQ(canvas.pixel(60, 1) & 0xFFFFFF, 0x414141u);
  EXPECT_EQ(canvas.pixel(400, 19) & 0xFFFFFF, 0x2B2B2Bu) << "the line under the bar is not in it";

  // A new bar: the system's steps until it is painted.
  ASSERT_TRUE(set_menu(h, make_bar()));
  EXPECT_EQ(detail::menu_bar_picture(h).generation, 0u);
}

// While frames are written, the headless backend writes each new picture
// of a window's bar beside them and keeps the last one to compare the next
// with; the window's end lets it go.
TEST_F(MenuBar, TheHeadlessBackendWritesABarsPicturesAndForgetsThemWithTheWindow) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qel-menu-bar-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::setenv(gfx::kFramesDirVariable, dir.c_str(), 1);
  auto headless = std::make_shared<headless::HeadlessBackend>();
  install_backend(headless);
  struct Restore {
    fs::path dir;
    ~Restore() {
      install_backend(nullptr);
      ::unsetenv(gfx::kFramesDirVariable);
      fs::remove_all(dir);
    }
  } restore{dir};

  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, make_bar());
  const Hwnd other = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, make_bar());
  wt::pump_until_idle();
  EXPECT_TRUE(fs::exists(dir / "menu-bar-1-1.png"));
  EXPECT_TRUE(fs::exists(dir / "menu-bar-2-1.png"));
  EXPECT_EQ(headless->bars_kept_for_testing(), 2u);

  ASSERT_TRUE(destroy_window(h));
  EXPECT_EQ(headless->bars_kept_for_testing(), 1u);
  ASSERT_TRUE(destroy_window(other));
  EXPECT_EQ(headless->bars_kept_for_testing(), 0u);
}

TEST_F(MenuBar, WindowsWithoutABarOrHiddenOnesPaintNoFrame) {
  const Hmenu bar = make_bar();
  const Hwnd hidden = make_window(WS_OVERLAPPEDWINDOW, bar);
  const Hwnd plain = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(draw_menu_bar(hidden));
  wt::pump_until_idle();
  EXPECT_TRUE(bar_messages().empty());
  const auto painted = messages_of(g_calls, plain);
  EXPECT_EQ(std::count(painted.begin(), painted.end(), WM_PAINT), 1);
  // Shown later, it paints then.
  show_window(hidden, SW_SHOWNA);
  wt::pump_until_idle();
  EXPECT_EQ(g_bar_items.size(), 3u);
}

TEST_F(MenuBar, AFrameThatAsksToRepaintWhilePaintingPaintsAgainAtTheNextLook) {
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, make_bar());
  g_redraw_while_painting = true;
  wt::pump_until_idle();  // returns: one frame paint a retrieval
  const size_t painted = g_bar_backgrounds.size();
  EXPECT_GE(painted, 1u);
  Msg msg;
  EXPECT_FALSE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(g_bar_backgrounds.size(), painted + 1);
  g_redraw_while_painting = false;
  wt::pump_until_idle();
  EXPECT_EQ(g_bar_backgrounds.size(), painted + 2);
  wt::pump_until_idle();
  EXPECT_EQ(g_bar_backgrounds.size(), painted + 2);
  EXPECT_TRUE(is_window(h));
}

TEST_F(MenuBar, TheBarHitTestsAsMenuAndAPressTracksTheItemsSubmenu) {
  const Hmenu bar = make_bar();
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, bar);
  wt::pump_until_idle();
  EXPECT_EQ(send_message(h, WM_NCHITTEST, 0, make_lparam(129, 141)), HTMENU);
  EXPECT_EQ(send_message(h, WM_NCHITTEST, 0, make_lparam(129, 120)), HTCAPTION);
  EXPECT_EQ(send_message(h, WM_NCHITTEST, 0, make_lparam(129, 151)), HTCLIENT);

  mt::set_popup_responder({mt::PopupResponse::Kind::choose, 12, 1});
  g_calls.clear();
  g_bar_items.clear();
  wt::Injector in;
  in.click(Point{160, 141});  // "&Edit": its submenu has no 12
  wt::pump_until_idle();
  in.click(Point{129, 141});  // "&File"
  wt::pump_until_idle();

  const auto records = mt::popup_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].menu, edit);
  EXPECT_EQ(records[0].chosen, 0u);
  EXPECT_EQ(records[1].menu, file);
  EXPECT_EQ(records[1].owner, h);
  EXPECT_EQ(records[1].point, (Point{108, 151}));  // below the item
  EXPECT_EQ(records[1].chosen, 12u);
  std::vector<WParam> commands;
  for (const Call& c : g_calls) {
    if (c.message == WM_COMMAND) commands.push_back(c.wparam);
  }
  EXPECT_EQ(commands, std::vector<WParam>{12});
  // While an item's submenu was tracked the bar painted it selected.
  std::vector<uint32_t> selected;
  for (const UahDrawMenuItem& item : g_bar_items) {
    if ((item.state & ODS_SELECTED) != 0) selected.push_back(item.position);
  }
  EXPECT_EQ(selected, (std::vector<uint32_t>{1, 0}));
  // And plain again after.
  const auto last_first = std::find_if(g_bar_items.rbegin(), g_bar_items.rend(),
                                       [](const UahDrawMenuItem& item) { return item.position == 0; });
  ASSERT_NE(last_first, g_bar_items.rend());
  EXPECT_EQ(last_first->state & ODS_SELECTED, 0u);

  // The grayed command item does nothing; an enabled one is chosen by the
  // press itself (here the second press at the point: a double click).
  g_calls.clear();
  in.click(Point{220, 141});
  wt::pump_until_idle();
  ASSERT_TRUE(enable_menu_item(bar, 2, MF_BYPOSITION | MF_ENABLED));
  in.click(Point{220, 141});
  wt::pump_until_idle();
  commands.clear();
  for (const Call& c : g_calls) {
    if (c.message == WM_COMMAND) commands.push_back(c.wparam);
  }
  EXPECT_EQ(commands, std::vector<WParam>{30});
  EXPECT_EQ(mt::popup_records().size(), 2u);
}

// A backend that shows menus: each open takes the next answer of its
// script (none left: it shows no menu), and records what it was asked.
class ScriptedMenus final : public Backend {
 public:
  struct Opened {
    std::vector<MenuItemView> items;
    Point at;
    bool bar_item;
  };
  std::string_view name() const override { return "scripted menus"; }
  void wait(clock::Instant, clock::WakeToken&) override {}
  bool open_menu(std::vector<MenuItemView> items, Point at, Hwnd, bool bar_item) override {
    if (script.empty()) return false;
    opened.push_back(Opened{std::move(items), at, bar_item});
    current = script.front();
    script.erase(script.begin());
    return true;
  }
  MenuProgress menu_progress() const override { return current; }
  void close_menu() override { ++closed; }

  std::vector<MenuProgress> script;
  MenuProgress current;
  std::vector<Opened> opened;
  int closed = 0;
};

// A menu the backend shows answers the tracking: the chosen row's id, none
// when dismissed; from a bar item's menu Right steps to the next item's
// menu, whose choice is posted as the bar's command.
TEST_F(MenuBar, AMenuTheBackendShowsChoosesDismissesAndStepsAlongTheBar) {
  auto menus = std::make_shared<ScriptedMenus>();
  install_backend(menus);
  struct Uninstall {
    ~Uninstall() { install_backend(nullptr); }
  } uninstall;
  const Hmenu bar = make_bar();
  const Hwnd h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, bar);
  wt::pump_until_idle();

  // Save's picture goes to the backend with the item.
  const std::vector<uint8_t> red(16 * 16 * 4, 0xFF);
  MenuItemInfo picture;
  picture.mask = MIIM_BITMAP;
  picture.bitmap = create_menu_bitmap(16, 16, red).value();
  ASSERT_TRUE(set_menu_item_info(file, 1, true, picture));

  menus->script = {{MenuOutcome::chosen, 1}, {MenuOutcome::dismissed, 0}};
  EXPECT_EQ(track_popup_menu(file, TPM_RETURNCMD, 300, 200, h), 12u);
  EXPECT_EQ(track_popup_menu(file, TPM_RETURNCMD, 300, 200, h), 0u);
  ASSERT_EQ(menus->opened.size(), 2u);
  EXPECT_EQ(menus->opened[0].at, (Point{300, 200}));
  EXPECT_FALSE(menus->opened[0].bar_item);
  ASSERT_EQ(menus->opened[0].items.size(), 2u);
  EXPECT_EQ(menus->opened[0].items[1].text, u"&Save");
  EXPECT_FALSE(menus->opened[0].items[0].bitmap);
  EXPECT_EQ(menus->opened[0].items[1].bitmap.get(), picture.bitmap.get());

  menus->script = {{MenuOutcome::next, 0}, {MenuOutcome::chosen, 0}};
  g_calls.clear();
  wt::Injector in;
  in.click(Point{129, 141});  // "&File"
  wt::pump_until_idle();
  ASSERT_EQ(menus->opened.size(), 4u);
  EXPECT_TRUE(menus->opened[2].bar_item);
  EXPECT_EQ(menus->opened[2].at, (Point{108, 151}));  // below File
  EXPECT_EQ(menus->opened[3].at, (Point{150, 151}));  // below Edit
  ASSERT_EQ(menus->opened[3].items.size(), 1u);
  std::vector<WParam> commands;
  for (const Call& c : g_calls) {
    if (c.message == WM_COMMAND) commands.push_back(c.wparam);
  }
  EXPECT_EQ(commands, std::vector<WParam>{21});
  EXPECT_EQ(menus->closed, 4);
}

// The keyboard reaches the bar: F10 or Alt pressed and released alone
// open its first usable item's menu, Alt and a letter the item whose
// mnemonic the letter is; Alt released after another key, and Shift+F10
// (the context menu's key), open none.
TEST_F(MenuBar, F10AltAloneAndAltWithAMnemonicOpenTheBarsMenus) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> keys;  // (virtual key, down)
    std::vector<Hmenu MenuBar::*> tracked;
  };
  const Case cases[] = {
      {"F10", {{VK_F10, true}, {VK_F10, false}}, {&MenuBar::file}},
      {"Alt alone", {{VK_MENU, true}, {VK_MENU, false}}, {&MenuBar::file}},
      {"Alt+E", {{VK_MENU, true}, {'E', true}, {'E', false}, {VK_MENU, false}}, {&MenuBar::edit}},
      {"Alt+Q (no such mnemonic)", {{VK_MENU, true}, {'Q', true}, {'Q', false}, {VK_MENU, false}}, {}},
      {"Shift+F10", {{VK_SHIFT, true}, {VK_F10, true}, {VK_F10, false}, {VK_SHIFT, false}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hmenu bar = make_bar();
    const Hwnd h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, bar);
    wt::pump_until_idle();
    ASSERT_EQ(get_focus(), h);
    mt::set_popup_responder({mt::PopupResponse::Kind::none, 1, 1});
    const size_t before = mt::popup_records().size();
    wt::Injector in;
    for (const auto& [vk, down] : c.keys) {
      if (down) in.key_down(vk);
      else in.key_up(vk);
      wt::pump_until_idle();
    }
    const auto records = mt::popup_records();
    std::vector<Hmenu> tracked;
    for (size_t i = before; i < records.size(); ++i) tracked.push_back(records[i].menu);
    std::vector<Hmenu> want;
    for (Hmenu MenuBar::*m : c.tracked) want.push_back(this->*m);
    EXPECT_EQ(tracked, want);
    ASSERT_TRUE(destroy_window(h));
  }
}

}  // namespace
}  // namespace os::window::menu

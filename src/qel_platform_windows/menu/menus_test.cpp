/*
 * Drives the window shell's menus through real menu handles and windows and reads the result back
 * as short text, as engine events, or as recorded calls. The first tests build menus straight from
 * item lists with build_menu and assemble_app_menu. The later ones send desktop requests or queue
 * popups on a surface with a window. A pick comes in as WM_COMMAND or from a popup responder and
 * is followed to the event that the script would get or to the callback that runs. Popups need a
 * fixed order: a responder is set first, then the request is queued, and only pumping messages
 * shows the menu. Tests with text fields must take the field out of the view tree before the
 * surface goes, and the surface before the field services are reset.
 */
#include "qel_platform_windows/menu/menus.h"

#include <gtest/gtest.h>

#include "os/testing/fault.h"
#include "os/window/dwm.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/surface/appearance_refresh.h"
#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/view/image_state.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::menu {
namespace {

namespace w = os::window;
namespace wm = os::window::menu;
namespace services = qel_core::services;
namespace messages = qel_core::messages;
using qel_core::records::EventKind;
using qel_core::records::FieldList;

services::MenuItem sep() { return {services::Separator{}}; }
// With the defaults the entry has command 0 and no role, so it stands for plain text that picks
// nothing. Tests that follow a pick must pass a command of their own.
services::MenuItem item(std::string label, std::uint32_t command = 0, std::uint8_t role = services::kNoMenuRole) {
  return {services::Entry{.title = std::make_shared<const std::string>(std::move(label)), .role = role, .command = command}};
}
// The title stays unset, which is what makes build_menu fall back to the role's label. An entry
// made by item() with a role keeps its own text instead.
services::MenuItem role(std::uint8_t r) { return {services::Entry{.role = r}}; }
services::MenuItem sub(std::string label, services::MenuItems items) {
  return {services::Submenu{.title = std::make_shared<const std::string>(std::move(label)), .items = std::move(items)}};
}
// The argument must be an entry, as std::get throws on a separator or a submenu, and the text must
// be a shortcut that parse_keystroke accepts. The item is taken by value, so the caller's copy
// keeps its old shortcut.
services::MenuItem with_shortcut(services::MenuItem entry, std::string_view text) {
  std::get<services::Entry>(entry.item).shortcut = *qel_core::input::parse_keystroke(text, false);
  return entry;
}

// Builds the items into a throwaway popup menu and returns what menu_text reads back, so the
// comparison covers what Windows really holds and not the input list. In that text a comma parts
// the items, "-" is a separator, a submenu's items stand in parentheses, and the tab before a
// shortcut appears as a backslash and a t. The label overrides are empty here, so roles show their
// built-in labels.
std::string built(const services::MenuItems& items, CommandTable* table = nullptr) {
  const os::Hmenu menu = *wm::create_popup_menu();
  CommandTable own;
  build_menu(menu, items, {}, table != nullptr ? *table : own);
  std::string text = menu_text(menu);
  (void)wm::destroy_menu(menu);
  return text;
}

// Keeps a missing menu apart from an empty one: a null pointer gives "none", a list without items
// gives "".
std::string text_of(const SharedMenu& menu) { return menu ? built(*menu) : std::string("none"); }

class MenuTest : public testing::UiFixture {};

TEST_F(MenuTest, BuildingShowsLabelsSeparatorsAndShortcutsAsWindowsUsersRead) {
  struct Case {
    const char* what;
    services::MenuItems items;
    std::string text;
  };
  // Windows takes a single & in a menu text as the mark of the underlined letter. An item's own &
  // is therefore stored doubled so that it is seen, while a submenu's & goes through unchanged and
  // makes F the mnemonic of "&File".
  const Case cases[] = {
      {"leading and doubled separators go, a trailing one stays",
       {sep(), item("Open"), sep(), sep(), item("Save"), sep()},
       "Open, -, Save, -"},
      {"an item's & shows as written", {item("Salt & Pepper")}, "Salt && Pepper"},
      {"a submenu's & marks its mnemonic", {sub("&File", {item("New")})}, "&File(New)"},
      {"a role without a label takes the role's label", {role(kRoleCopy), role(kRoleQuit)}, "Copy, Quit"},
      {"a label wins over the role's", {item("Duplicate", 0, kRoleCopy)}, "Duplicate"},
      {"modifiers in order, then the key", {with_shortcut(item("Save As"), "ctrl+shift+s")}, "Save As\\tCtrl+Shift+S"},
      {"a function key", {with_shortcut(item("Reload"), "f5")}, "Reload\\tF5"},
      {"named keys", {with_shortcut(item("A"), "alt+pagedown"), with_shortcut(item("B"), "space")}, "A\\tAlt+PgDn, B\\tSpace"},
  };
  for (const Case& c : cases) EXPECT_EQ(built(c.items), c.text) << c.what;
  // The full upper-case mapping: one sharp s gives two capital S.
  qel_core::input::Keystroke sharp{.key = qel_core::input::ShortcutKey::character(U'ß'), .ctrl = true};
  EXPECT_EQ(shortcut_text(sharp), "Ctrl+SS");
}

TEST_F(MenuTest, ItemsTakeIdsDepthFirstAndKeepTheirStates) {
  // Only entries take ids; the submenu S and the separator take none. The walk gives A 1, B 2, the
  // Paste role 3 and C 4, so an entry's place in the table is its id less one.
  services::MenuItems items{item("A", 10), sub("S", {item("B", 20), sep(), role(kRolePaste)}), item("C", 30)};
  std::get<services::Entry>(items[0].item).enabled = false;
  std::get<services::Entry>(items[2].item).checked = 1;
  const os::Hmenu menu = *wm::create_popup_menu();
  CommandTable table;
  build_menu(menu, items, {}, table);
  // Each pair is the command and the role. 255 is the value of an entry without a role, and Paste,
  // made from a role alone, carries command 0.
  EXPECT_EQ(table.entries, (std::vector<MenuCommand>{{10, 255}, {20, 255}, {0, kRolePaste}, {30, 255}}));
  // Ids start at 1, so 0 finds nothing, and 5 is the first id past the four entries. Both must
  // give no entry, because an id from a window message is looked up here without a check
  // beforehand.
  EXPECT_EQ(table.lookup(0), std::nullopt);
  EXPECT_EQ(table.lookup(5), std::nullopt);
  EXPECT_EQ(table.lookup(3), (MenuCommand{0, kRolePaste}));
  const auto first = wm::get_menu_item_info(menu, 0, true);
  EXPECT_EQ(first->id, 1u);
  EXPECT_NE(first->state & wm::MF_GRAYED, 0u);
  // The lookup is by position within one level, not by id: C is third in the top row, position 2,
  // but has id 4 because the two entries inside S were numbered before it.
  const auto last = wm::get_menu_item_info(menu, 2, true);
  EXPECT_EQ(last->id, 4u);
  EXPECT_NE(last->state & wm::MF_CHECKED, 0u);
  (void)wm::destroy_menu(menu);
}

// Ids are 16 bits: past 65,535 items the rest is left out (once warned)
// instead of taking ids that wrap onto the first items.
TEST_F(MenuTest, AMenuStopsAt65535ItemsWithOneWarning) {
  qel_testing::CapturingLogger log;
  services::MenuItems items;
  // The commands count from 1 like the ids, so an entry's command equals its id. The last entry
  // kept must then carry kMaxMenuCommands itself, which shows that the five surplus items were
  // dropped from the end.
  for (std::uint32_t i = 1; i <= kMaxMenuCommands + 5; ++i) items.push_back(item("x", i));
  const os::Hmenu menu = *wm::create_popup_menu();
  CommandTable table;
  build_menu(menu, items, {}, table);
  ASSERT_EQ(table.entries.size(), kMaxMenuCommands);
  EXPECT_EQ(table.entries.back().command, kMaxMenuCommands);
  EXPECT_EQ(*wm::get_menu_item_count(menu), kMaxMenuCommands);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_platform_windows::chrome: " +
                                                 fmt::format(fmt::runtime(kTooManyItems), kMaxMenuCommands)}));
  (void)wm::destroy_menu(menu);
}

TEST_F(MenuTest, RolesWithoutAWindowsCounterpartAreLeftOutWarnedOncePerRole) {
  qel_testing::CapturingLogger log;
  // Each call of built() uses a new menu and a new command table. One warning for two builds
  // therefore means that the record of roles already warned of outlives a single build.
  const services::MenuItems items{item("A"), role(kRoleShowAll), item("B")};
  EXPECT_EQ(built(items), "A, B");
  EXPECT_EQ(built(items), "A, B");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_platform_windows::chrome: " +
                                                 fmt::format(fmt::runtime(kRoleLeftOut), "showAll")}));
}

TEST_F(MenuTest, TheApplicationMenuIsCompletedWithQuitAndAnEditMenu) {
  auto menu = [](services::MenuItems items) { return std::make_shared<const services::MenuItems>(std::move(items)); };
  // Only the Edit and Window labels are set, so Quit and the editing roles keep their built-in
  // names in the cases that use these labels.
  qel_core::i18n::MenuStrings labels;
  labels.edit = "Bearbeiten";
  labels.window = "Fenster";
  struct Case {
    const char* what;
    SharedMenu app;
    const qel_core::i18n::MenuStrings* labels;
    std::string text;
  };
  const std::string edit = "Edit(Undo, Redo, -, Cut, Copy, Paste, Select All)";
  // Quit goes to the end of the first submenu, after a separator only when that submenu has items:
  // File(New) becomes File(New, -, Quit), an empty File becomes File(Quit). The Edit menu goes
  // right after that submenu. A quit role anywhere in the menu stops the first addition; an
  // editing role, or a submenu whose label reads as Edit without regard to & and outer spaces,
  // stops the second. Without a submenu there is no place for Quit, and an empty menu gets
  // nothing.
  const Case cases[] = {
      {"File and Help", menu({sub("File", {item("New")}), sub("Help", {})}), nullptr,
       "File(New, -, Quit) " + edit + " Help()"},
      {"the application's labels", menu({sub("File", {})}), &labels,
       "File(Quit) Bearbeiten(Undo, Redo, -, Cut, Copy, Paste, Select All)"},
      {"an Edit menu with a mnemonic", menu({sub("File", {}), sub("&Edit", {item("Find")})}), nullptr,
       "File(Quit) &Edit(Find)"},
      {"a Spanish Edit menu", menu({sub("Archivo", {}), sub(" Editar ", {})}), nullptr, "Archivo(Quit)  Editar ()"},
      {"an edit role elsewhere", menu({sub("File", {role(kRoleCopy)})}), nullptr, "File(Copy, -, Quit)"},
      {"a quit of its own", menu({sub("App", {item("Bye", 0, kRoleQuit)})}), nullptr, "App(Bye) " + edit},
      {"an empty label with window roles", menu({sub("File", {}), sub("", {role(kRoleMinimize), role(kRoleClose)})}),
       nullptr, "File(Quit) " + edit + " Window(Minimize, Close)"},
      {"the window label", menu({sub("File", {}), sub("", {role(kRoleZoom)})}), &labels,
       "File(Quit) Bearbeiten(Undo, Redo, -, Cut, Copy, Paste, Select All) Fenster(Zoom)"},
      {"no submenu: only the Edit menu", menu({item("Go")}), nullptr, "Go " + edit},
      {"an empty menu stays empty", menu({}), nullptr, ""},
      {"no menu", nullptr, nullptr, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(assemble_app_menu(c.app, c.labels)), c.text) << c.what;
  // The application's list is not changed.
  const SharedMenu app = menu({sub("File", {item("New")})});
  (void)assemble_app_menu(app, nullptr);
  EXPECT_EQ(built(*app), "File(New)");
}

TEST_F(MenuTest, IconsAnywhereInTheTreeCount) {
  services::MenuItems plain{sub("A", {item("x")})};
  EXPECT_FALSE(uses_icons(plain));
  // The icon sits on an entry two submenus down, so a check that looks only at the top level or at
  // its direct children would miss it.
  services::MenuItems deep{sub("A", {sub("B", {item("x")})})};
  std::get<services::Entry>(std::get<services::Submenu>(std::get<services::Submenu>(deep[0].item).items[0].item)
                                .items[0]
                                .item)
      .icon = std::make_shared<const std::string>("asset:/x.png");
  EXPECT_TRUE(uses_icons(deep));
}

// The menu pointer is set even for an empty list. Taking the menu away needs a request with the
// pointer left null, as the bar test sends it.
messages::WindowCommand menu_request(services::MenuItems items) {
  return {.form = messages::kSetMenuForm, .menu = std::make_shared<const services::MenuItems>(std::move(items))};
}

// An application's item in a menu the window shell makes tells node 1
// its id each time it is chosen; an item of id 0 tells nothing.
TEST_F(MenuTest, AnItemsActionTellsNodeOneItsIdEachTimeItIsChosen) {
  auto surface = surface_with_window();
  testing::EngineEnd engine(*surface);
  // The second argument is the item's number in its popup, not its id. The events below carry 7
  // and not 3, so the number plays no part in what the script is told.
  item_action(0)(*surface, 3);
  EXPECT_TRUE(engine.element_events().empty());
  const PopupCallback seven = item_action(7);
  seven(*surface, 3);
  // Reading the events also takes them out, so the read after the second pick finds one event
  // again and not two.
  auto events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, qel_core::records::kRootNode);
  EXPECT_EQ(events[0].kind, EventKind::Menu);
  EXPECT_EQ(std::get<FieldList>(events[0].payload), (FieldList{{{"id", 7.0}}}));
  seven(*surface, 3);
  events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<FieldList>(events[0].payload), (FieldList{{{"id", 7.0}}}));
}

TEST_F(MenuTest, SetMenuGivesTheMainWindowItsBarAndPicksReachTheScript) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  testing::EngineEnd engine(*surface);
  // Taken before there is a bar, as the yardstick for both directions: the client area must be
  // lower while the bar is there and exactly this height once it is gone.
  const int before = w::get_client_rect(hwnd).height();
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("File", {item("New", 41)}), sub("Help", {})})));
  const os::Hmenu bar = wm::get_menu(hwnd);
  ASSERT_TRUE(bar);
  EXPECT_EQ(menu_text(bar), "File(New, -, Quit) Edit(Undo, Redo, -, Cut, Copy, Paste, Select All) Help()");
  EXPECT_LT(w::get_client_rect(hwnd).height(), before) << "the bar takes its strip";
  EXPECT_EQ(menu_bar_windows(*surface), (std::vector<w::Hwnd>{hwnd}));

  // WM_COMMAND: id 1 is New; 0 and ids past the table do nothing.
  for (const w::WParam id : {w::WParam{0}, w::WParam{99}, w::WParam{1}}) w::send_message(hwnd, w::WM_COMMAND, id, 0);
  const auto events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Menu);
  EXPECT_EQ(*std::get<FieldList>(events[0].payload).find<double>("id"), 41);

  // A new menu replaces the bar; no menu takes it away.
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("Only", {item("One", 1)})})));
  // Windows does not destroy a menu when another takes its place on a window. The replaced bar has
  // to be destroyed by the code that installs the new one, or its handle would stay in use for the
  // life of the process.
  EXPECT_FALSE(wm::is_menu(bar));
  EXPECT_EQ(menu_text(wm::get_menu(hwnd)), "Only(One, -, Quit) Edit(Undo, Redo, -, Cut, Copy, Paste, Select All)");
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, {.form = messages::kSetMenuForm}));
  EXPECT_FALSE(wm::get_menu(hwnd));
  EXPECT_EQ(w::get_client_rect(hwnd).height(), before);
  EXPECT_TRUE(menu_bar_windows(*surface).empty());
}

TEST_F(MenuTest, FullScreenTakesTheBarAwayAndLeavingItBringsItBack) {
  auto surface = shown_surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("File", {})})));
  ASSERT_TRUE(wm::get_menu(hwnd));
  window_state::toggle_full_screen(hwnd);
  EXPECT_FALSE(wm::get_menu(hwnd));
  window_state::toggle_full_screen(hwnd);
  // The bar is compared by its text and not by its handle, since leaving full screen builds a new
  // menu.
  EXPECT_EQ(menu_text(wm::get_menu(hwnd)), "File(Quit) Edit(Undo, Redo, -, Cut, Copy, Paste, Select All)");
}

TEST_F(MenuTest, AWindowDrawingItsOwnFrameGetsNoBarAndADestroyedWindowLosesItsRecord) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  // The style is written straight into the window's data, past shell::set_attributes, so nothing
  // recomputes the frame. The SetMenu request reads the new style when it installs the bar; after
  // the style is set back, install_menu_bar has to be called by hand.
  app_window::window_data_of(hwnd)->attributes.title_bar.style = qel_core::style::kTitleBarHidden;
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("File", {})})));
  EXPECT_FALSE(wm::get_menu(hwnd));
  app_window::window_data_of(hwnd)->attributes.title_bar.style = qel_core::style::kTitleBarDefault;
  install_menu_bar(*surface, hwnd);
  const os::Hmenu bar = wm::get_menu(hwnd);
  ASSERT_TRUE(bar);
  (void)w::destroy_window(hwnd);
  // The record must go with the window, or menu_bar_windows would go on naming a handle that no
  // longer belongs to a window.
  EXPECT_TRUE(menu_bar_windows(*surface).empty());
  EXPECT_FALSE(wm::is_menu(bar));
}

// A title bar changed at run time recomputes the frame: the bar goes with
// an app-drawn title bar and comes back with the system's; the main window
// keeps the title-bar insets in its environment, a further window tells
// its metrics once per change.
TEST_F(MenuTest, ATitleBarChangeKeepsTheMenuBarInStepAndReportsTheMetrics) {
  auto surface = surface_with_window();
  testing::EngineEnd engine(*surface);
  const w::Hwnd main = surface->window_cell->get();
  // The further window is opened as node 5, and the metrics filter below picks its events by that
  // number.
  const w::Hwnd further = testing::open_app_window(*surface, 5, 300, 200).second;
  ASSERT_TRUE(handle_desktop_request(*surface, main, menu_request({sub("File", {})})));
  refresh_menu_bars(*surface);
  ASSERT_TRUE(wm::get_menu(main));
  ASSERT_TRUE(wm::get_menu(further));
  (void)engine.element_events();

  auto title_bar = [](uint8_t style, std::optional<float> height) {
    qel_core::style::WindowAttributes a;
    a.title_bar = qel_core::style::TitleBar{.height = height, .style = style};
    return a;
  };
  // Returns the title-bar metrics sent for node 5 since the last read. Each call also drops the
  // other waiting events, so a result belongs to the change made just before it and an empty one
  // means that nothing was sent.
  auto metrics_sent = [&] {
    std::vector<std::array<float, 4>> sent;
    for (const auto& event : engine.element_events()) {
      const auto* window = std::get_if<qel_core::records::WindowEvent>(&event.payload);
      if (window && window->code == qel_core::records::WindowEvent::kTitleBar && event.target == 5) {
        sent.push_back(window->metrics);
      }
    }
    return sent;
  };
  using Metrics = std::vector<std::array<float, 4>>;
  // Three buttons of 46 make 138. The width comes second in the metrics, after the title bar's
  // height, and the same order holds for the insets of the main window.
  const float buttons = 3 * 46;  // close, maximise, minimise

  shell::set_attributes(*surface, further, title_bar(qel_core::style::kTitleBarHidden, 40.0f));
  EXPECT_FALSE(wm::get_menu(further));
  EXPECT_EQ(metrics_sent(), (Metrics{{40, buttons, 0, 0}}));
  // The same attributes once more: the metrics must be compared with those last sent, or a script
  // that sets its title bar on each render would get an event each time.
  shell::set_attributes(*surface, further, title_bar(qel_core::style::kTitleBarHidden, 40.0f));
  EXPECT_EQ(metrics_sent(), Metrics{}) << "unchanged: nothing sent";
  shell::set_attributes(*surface, further, title_bar(qel_core::style::kTitleBarHidden, std::nullopt));
  EXPECT_EQ(metrics_sent(), (Metrics{{32, buttons, 0, 0}})) << "the default height";
  shell::set_attributes(*surface, further, title_bar(qel_core::style::kTitleBarDefault, std::nullopt));
  EXPECT_TRUE(wm::get_menu(further)) << "the bar is back";
  EXPECT_EQ(metrics_sent(), (Metrics{{0, 0, 0, 0}}));

  // The main window takes the same change by another way: its values are read from the surface's
  // environment and not from an event.
  shell::set_attributes(*surface, main, title_bar(qel_core::style::kTitleBarHidden, 40.0f));
  EXPECT_FALSE(wm::get_menu(main));
  EXPECT_EQ(surface->environment.title_bar_insets, (qel_core::ambient::Edges{40, buttons, 0, 0}));
  shell::set_attributes(*surface, main, title_bar(qel_core::style::kTitleBarDefault, std::nullopt));
  EXPECT_TRUE(wm::get_menu(main));
  EXPECT_EQ(surface->environment.title_bar_insets, qel_core::ambient::Edges{});
  app_window::close_all_windows(*surface);
}

// Without callbacks this is a script's menu, whose picks go to the script, and without a position
// it opens at the cursor. report_close is on unless a test turns it off, so a closing event is to
// be expected after such a menu.
PendingPopup popup(services::MenuItems items, bool report_close = true) {
  return {.items = std::make_shared<const services::MenuItems>(std::move(items)), .report_close = report_close};
}

TEST_F(MenuTest, APopupWithoutIconsShowsAtOnceAndTheNewestRequestWins) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  queue_popup(*surface, hwnd, popup({item("First", 1)}));
  queue_popup(*surface, hwnd, popup({item("Second", 2), item("Third", 3)}));
  // Each request posted its own message, although only the newer one is still pending. take_queued
  // counts the messages and takes them off the queue, and the two direct calls below stand in for
  // them.
  EXPECT_EQ(take_queued(hwnd, window::MSG_SHOW_CONTEXT_MENU), 2);
  show_pending_popup(*surface, hwnd);
  show_pending_popup(*surface, hwnd);  // the second post finds nothing
  const auto records = wm::testing::popup_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(wm::is_menu(records[0].menu)) << "destroyed once tracked";
  EXPECT_EQ(records[0].owner, hwnd);
}

TEST_F(MenuTest, APickRunsTheScriptsItemThenReportsTheCloseUnlessTheScriptClosedIt) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  testing::EngineEnd engine(*surface);
  // The responder answers while the menu is tracked, so it must be set before the messages are
  // pumped. Id 2 is the second item, B, whose command 8 is what the script gets.
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 2});
  ASSERT_TRUE(handle_desktop_request(
      *surface, hwnd, {.form = messages::kPopupMenuForm, .menu = std::make_shared<const services::MenuItems>(
                                                             services::MenuItems{item("A", 7), item("B", 8)})}));
  w::testing::pump_until_idle();
  auto events = engine.element_events();
  ASSERT_EQ(events.size(), 2u);
  // The pick comes before the close: first id 8, then id 0 with closed set. In the other order a
  // script that cleans up on close would miss the pick.
  EXPECT_EQ(*std::get<FieldList>(events[0].payload).find<double>("id"), 8);
  EXPECT_EQ(*std::get<FieldList>(events[1].payload).find<double>("id"), 0);
  EXPECT_EQ(*std::get<FieldList>(events[1].payload).find<bool>("closed"), true);

  // A request dropped while it waits is never shown.
  queue_popup(*surface, hwnd, popup({item("A", 7)}));
  // Only the pending request is dropped here; the message it posted may still arrive. It must then
  // find nothing to show, which is why the count of popups stays at 1.
  close_popup_menu(*surface);
  w::testing::pump_until_idle();
  EXPECT_EQ(wm::testing::popup_records().size(), 1u);

  // The script closes the open menu itself (the closure runs inside the
  // menu's modal loop): no closed event.
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::wait_for_end_menu});
  queue_popup(*surface, hwnd, popup({item("A", 7)}));
  // Posted after the popup's own message, so it is dispatched once the menu is open and runs in
  // the menu's loop. If it ran earlier it would merely drop the waiting request, and the second
  // popup record would never come.
  ASSERT_TRUE(run_loop::post_to(window::dispatcher_window(), [&] { close_popup_menu(*surface); }).has_value());
  w::testing::pump_until_idle();
  EXPECT_EQ(wm::testing::popup_records().size(), 2u);
  // Neither a pick nor a close: the menu ended without a choice, and the script does not need to
  // be told of a close that it asked for.
  EXPECT_TRUE(engine.element_events().empty());
}

// Icons as a loader answers them: at once with a 2 x 2 image (or with a
// failure), or never.
class IconLoads final : public view::ImageLoads {
 public:
  enum class Answer { Image, Failure, Never };
  explicit IconLoads(Answer answer) : answer_(answer) {}
  void start_load(view::View&) override {}
  void refresh_request(view::View&) override {}
  bool post_deferred_load(std::uint64_t, qel_core::records::NodeId) override { return false; }
  void load_canvas_image(view::View&, const std::string&, float) override {}
  void request_image_info(std::uint32_t, const std::string&) override {}
  // Image and Failure call `done` before the handle is returned, so the caller must cope with a
  // load that completes before it holds that load. Never keeps the callback and calls it at no
  // time, which leaves the load running. The handle is a dummy that is not null; releasing it has
  // no effect on the callback.
  std::shared_ptr<void> load_icon(const std::string& source, std::uint32_t pixels, view::IconDone done) override {
    asked.emplace_back(source, pixels);
    // Sixteen bytes of 0xFF are 2 x 2 pixels of four bytes, opaque white.
    if (answer_ == Answer::Image) done(view::IconImage{std::vector<std::uint8_t>(16, 0xFF), 2, 2});
    if (answer_ == Answer::Failure) done(std::string("boom"));
    if (answer_ == Answer::Never) waiting.push_back(std::move(done));
    return std::make_shared<int>(0);
  }
  std::vector<std::pair<std::string, std::uint32_t>> asked;
  std::vector<view::IconDone> waiting;

 private:
  Answer answer_;
};

TEST_F(MenuTest, IconsAreTintedAsTheirMenuDrawsThem) {
  // One pixel: premultiplied white at alpha 128.
  const std::vector<std::uint8_t> half{128, 128, 128, 128};
  struct Case {
    const char* what;
    bool template_icon, enabled, dark;
    std::vector<std::uint8_t> pixel;
  };
  // A template icon gives only its alpha; its colour comes from template_colour and is multiplied
  // by that alpha, so white at alpha 128 is 128 in each channel and the mid grey of a disabled
  // item is 64. Any other icon keeps its colours, and when disabled all four channels are scaled,
  // alpha too, as premultiplied pixels need: 128 x 0.4 = 51.2, stored as 51.
  const Case cases[] = {
      {"a disabled template icon in the dark: grey at the pixel's alpha", true, false, true, {64, 64, 64, 128}},
      {"an enabled template icon in the dark: white", true, true, true, {128, 128, 128, 128}},
      {"a disabled icon fades to 0.4", false, false, false, {51, 51, 51, 51}},
      {"an enabled icon stays", false, true, true, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon_pixels(half, 1, 1, 1, c.template_icon, c.enabled, template_colour(c.dark, c.enabled)), c.pixel)
        << c.what;
  }
  // The decoded image is scaled to the square.
  EXPECT_EQ(icon_pixels(half, 1, 1, 3, false, true, 0).size(), 3u * 3u * 4u);
}

// An icon of any size becomes the square by area averaging, its aspect
// ratio kept: a 4 x 2 image in a square of 2 is 2 x 1 on the top row (the
// row below stays transparent), each pixel the mean of a 2 x 2 block; the
// tint of a disabled item applies to the averaged pixel.
TEST_F(MenuTest, IconsAreScaledToTheSquareByAreaKeepingTheirAspectRatio) {
  const auto grey = [](std::uint8_t v) { return std::vector<std::uint8_t>{v, v, v, v}; };
  std::vector<std::uint8_t> wide;
  // Two rows of four pixels, top row first. The left block is 0, 8 over 4, 12 and the right block
  // 200, 255 over 100, 255.
  for (std::uint8_t v : {0, 8, 200, 255, 4, 12, 100, 255}) {
    const auto pixel = grey(v);
    wide.insert(wide.end(), pixel.begin(), pixel.end());
  }
  struct Case {
    const char* what;
    bool enabled;
    std::vector<std::uint8_t> left, right;
  };
  // The left mean is 24 / 4 = 6 and the right one 810 / 4 = 202.5, rounded up to 203. Faded to 0.4
  // they give 2.4 and about 81, stored as 2 and 81. The left pixel tells the order of the steps:
  // fading first would give 0, 3, 2 and 5, whose mean of 2.5 rounds to 3.
  const Case cases[] = {
      {"an enabled icon", true, grey(6), grey(203)},
      {"a disabled icon, faded after averaging", false, grey(2), grey(81)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The colour argument is 0 because it counts only for template icons; the grey values expected
    // here show that it is not applied.
    const std::vector<std::uint8_t> square = icon_pixels(wide, 4, 2, 2, false, c.enabled, 0);
    ASSERT_EQ(square.size(), 2u * 2u * 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(square.begin(), square.begin() + 4), c.left);
    EXPECT_EQ(std::vector<std::uint8_t>(square.begin() + 4, square.begin() + 8), c.right);
    EXPECT_EQ(std::vector<std::uint8_t>(square.begin() + 8, square.end()), std::vector<std::uint8_t>(8, 0))
        << "the row below the scaled image";
  }
}

TEST_F(MenuTest, ALoadedIconBecomesItsItemsPictureAndAFailedOneIsWarnedOf) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  services::MenuItems items{sub("File", {item("Open", 1), item("Save", 2)})};
  auto& children = std::get<services::Submenu>(items[0].item).items;
  std::get<services::Entry>(children[1].item).icon = std::make_shared<const std::string>("asset:/save.png");
  std::get<services::Submenu>(items[0].item).icon = std::make_shared<const std::string>("asset:/bar.png");
  auto loads = std::make_unique<IconLoads>(IconLoads::Answer::Image);
  // The surface owns the loader after the move. This pointer holds only until image_loads is
  // replaced further down and must not be used after that.
  IconLoads* loader = loads.get();
  // The loader has to be in place before the request, since installing the bar starts the icon
  // loads at once.
  surface->image_loads = std::move(loads);
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request(items)));
  // The bar's own row shows no icons; the submenu's item does, at 16 px.
  EXPECT_EQ(loader->asked, (std::vector<std::pair<std::string, std::uint32_t>>{{"asset:/save.png", 16}}));
  const os::Hmenu file = wm::get_menu_item_info(wm::get_menu(hwnd), 0, true)->submenu;
  EXPECT_FALSE(wm::get_menu_item_info(file, 0, true)->bitmap);
  const auto save = wm::get_menu_item_info(file, 1, true);
  ASSERT_TRUE(save->bitmap);
  // The loader answered with a 2 x 2 image, so a width of 16 shows that the picture was scaled to
  // the size asked for.
  EXPECT_EQ(save->bitmap->width(), 16u);

  // The log is captured only from here on, so that it holds nothing of the first build. Installing
  // the bar again builds a new menu and so asks the new loader for the icon once more.
  qel_testing::CapturingLogger log;
  surface->image_loads = std::make_unique<IconLoads>(IconLoads::Answer::Failure);
  install_menu_bar(*surface, hwnd);
  std::vector<std::string> warnings;
  // Only warnings are compared, so lines of other levels written during the rebuild do not matter.
  for (const std::string& line : log.lines) {
    if (line.starts_with("WARN")) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"WARN qel_platform_windows::chrome: menu icon asset:/save.png: boom"}));
}

TEST_F(MenuTest, ANewDpiRebuildsOnlyABarWithIcons) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("File", {item("Open")})})));
  const os::Hmenu text = wm::get_menu(hwnd);
  chrome::refresh_menu_icons(*surface, hwnd);
  // The handle tells a rebuild from a bar left alone: building again makes a new menu, so an equal
  // handle means that nothing was done. Text does not depend on the icon size, and a rebuild would
  // gain nothing.
  EXPECT_EQ(wm::get_menu(hwnd), text);
  services::MenuItems items{sub("File", {item("Open")})};
  std::get<services::Entry>(std::get<services::Submenu>(items[0].item).items[0].item).icon =
      std::make_shared<const std::string>("asset:/open.png");
  surface->image_loads = std::make_unique<IconLoads>(IconLoads::Answer::Image);
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request(std::move(items))));
  const os::Hmenu iconic = wm::get_menu(hwnd);
  chrome::refresh_menu_icons(*surface, hwnd);
  EXPECT_NE(wm::get_menu(hwnd), iconic);
  EXPECT_FALSE(wm::is_menu(iconic));
}

TEST_F(MenuTest, APopupWhoseIconsLoadShowsAtOnce) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  surface->image_loads = std::make_unique<IconLoads>(IconLoads::Answer::Image);
  services::MenuItems items{item("A", 1)};
  std::get<services::Entry>(items[0].item).icon = std::make_shared<const std::string>("asset:/a.png");
  queue_popup(*surface, hwnd, popup(std::move(items)));
  // The only load completed inside queue_popup, so the message must already be in the queue,
  // without any pumping that could let a timer run.
  EXPECT_EQ(take_queued(hwnd, window::MSG_SHOW_CONTEXT_MENU), 1);
}

TEST_F(MenuTest, AMenuWithSlowIconsWaitsAtMost100Ms) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  surface->image_loads = std::make_unique<IconLoads>(IconLoads::Answer::Never);
  services::MenuItems items{item("A", 1)};
  std::get<services::Entry>(items[0].item).icon = std::make_shared<const std::string>("asset:/a.png");
  queue_popup(*surface, hwnd, popup(std::move(items)));
  EXPECT_EQ(take_queued(hwnd, window::MSG_SHOW_CONTEXT_MENU), 0) << "not at once";
  const auto start = std::chrono::steady_clock::now();
  // The two seconds are only a limit for a failing run; the pump ends as soon as the popup has
  // been recorded.
  EXPECT_TRUE(run_loop::pump_until([] { return wm::testing::popup_records().size() == 1; }, std::chrono::seconds(2)));
  // The bound is 90 and not 100 because `start` is taken after queue_popup has set its timer, and
  // because Windows timers are coarse.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST_F(MenuTest, TheAppearanceShadesEveryFrameAndRebuildsBarsOnlyForIcons) {
  // The theme last applied is remembered beyond a single surface, so it is cleared first.
  // Otherwise the light theme set by an earlier test could keep the first two calls expected below
  // from being made.
  reset_menu_theme_for_testing();
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request({sub("File", {})})));
  const os::Hmenu bar = wm::get_menu(hwnd);
  surface->dark = 1;
  // Applied twice on purpose: the second call finds the theme already dark and must add no further
  // theme calls.
  surface::apply_appearance(*surface);
  surface::apply_appearance(*surface);
  const auto calls = w::dwm::recorded_theme_calls_for_testing();
  using Kind = w::dwm::ThemeCall::Kind;
  // Light when the bar was built, dark once after.
  EXPECT_EQ(calls, (std::vector<w::dwm::ThemeCall>{{Kind::preferred_app_mode, 3}, {Kind::flush_menu_themes, 0},
                                                   {Kind::preferred_app_mode, 2}, {Kind::flush_menu_themes, 0}}));
  EXPECT_EQ(wm::get_menu(hwnd), bar) << "without icons the bar is only redrawn";
  bool dark_frame = false;
  // All records are searched and one match is enough, as the list also holds other attributes and
  // may hold other windows.
  for (const auto& record : w::dwm::recorded_attributes_for_testing()) {
    if (record.hwnd == hwnd && record.attribute == 20 && !record.value.empty() && record.value[0] == 1) dark_frame = true;
  }
  EXPECT_TRUE(dark_frame);

  services::MenuItems with_icon{sub("File", {item("Open")})};
  // The icon is on the bar's own row, where it is not even loaded. The menu still counts as one
  // with icons, because uses_icons looks at the whole tree, and so the bar is built again.
  std::get<services::Submenu>(with_icon[0].item).icon = std::make_shared<const std::string>("asset:/f.png");
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, menu_request(std::move(with_icon))));
  const os::Hmenu iconic = wm::get_menu(hwnd);
  surface::apply_appearance(*surface);
  EXPECT_NE(wm::get_menu(hwnd), iconic) << "a menu with icons is built again";
}


TEST_F(MenuTest, RequestedItemsShowTheirRolesShortcutsAndAPickRunsTheItemsAction) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  std::vector<std::uint32_t> ran;
  auto record = [&ran](surface::Surface&, std::uint32_t n) { ran.push_back(n); };
  // The separator takes no number, so Copy is 1, Take 2 and Plain 3, and the pick of id 2 below
  // runs the action of Take with 2. Plain has no role and therefore shows no shortcut.
  request_popup(*surface,
                {{.role = kRoleCopy, .action = record},
                 {.separator = true},
                 {.label = "Take", .role = kRoleCut, .action = record},
                 {.label = "Plain", .action = record, .enabled = false}},
                std::array{10.0f, 20.0f}, false, false);
  // Looked at before the messages are pumped, since showing the popup takes the request out of the
  // state. The reference must not be read through after that.
  const auto& pending = menu_state(*surface).pending;
  ASSERT_TRUE(pending);
  EXPECT_EQ(built(*pending->items), "Copy\\tCtrl+C, -, Take\\tCtrl+X, Plain");
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 2});
  w::testing::pump_until_idle();
  EXPECT_EQ(ran, (std::vector<std::uint32_t>{2}));
  // The point is the main window's client point (10, 20) on the screen.
  const auto records = wm::testing::popup_records();
  ASSERT_EQ(records.size(), 1u);
  // The sums below hold where a logical pixel is one screen pixel; at a higher DPI the offsets 10
  // and 20 would be scaled first.
  const w::Point origin = w::client_to_screen(hwnd, {0, 0});
  EXPECT_EQ(records[0].point.x, origin.x + 10);
  EXPECT_EQ(records[0].point.y, origin.y + 20);
}

TEST_F(MenuTest, AnEditMenuListsEachActionOnceInOrderAndItsActionsReachTheView) {
  auto surface = surface_with_window();
  testing::EngineEnd engine(*surface);
  view::ViewRef v = view::new_view(9, view::ViewKind::Plain);
  // Select All comes twice and ahead of Cut, so the expected menu shows both that repeats are
  // dropped and that the order is that of the codes, not of the request.
  const std::uint8_t codes[] = {3, 0, 3};
  show_edit_menu(*surface, *v, 5, 5, codes);
  const auto& pending = menu_state(*surface).pending;
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->edit_menu);
  EXPECT_EQ(built(*pending->items), "Cut\\tCtrl+X, Select All\\tCtrl+A");
  // An empty list returns before anything is touched: the menu requested above is still the
  // pending one.
  show_edit_menu(*surface, *v, 5, 5, {});
  EXPECT_EQ(built(*menu_state(*surface).pending->items), "Cut\\tCtrl+X, Select All\\tCtrl+A") << "no codes, no menu";

  // Copy and a paste without a text field tell the script.
  run_edit_action(*surface, *v, 1);
  run_edit_action(*surface, *v, 2);
  run_edit_action(*surface, *v, 4);  // no such action
  const auto events = engine.element_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::EditAction);
  EXPECT_EQ(events[0].target, 9u);
  EXPECT_EQ(*std::get<FieldList>(events[0].payload).find<std::string>("action"), "copy");
  EXPECT_EQ(*std::get<FieldList>(events[1].payload).find<std::string>("action"), "paste");
}


// The application's labels (SetMenuLabels) name the roles of every menu,
// the context menus' too.
TEST_F(MenuTest, TheApplicationsLabelsNameTheRolesOfItsMenus) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  auto labels = std::make_shared<qel_core::i18n::MenuStrings>();
  // Only Copy is given a label. Paste has no entry among the overrides and must fall back to its
  // built-in name rather than come out empty.
  labels->roles[kRoleCopy] = "Kopieren";
  ASSERT_TRUE(handle_desktop_request(*surface, hwnd, {.form = messages::kMenuStringsForm, .menu_strings = labels}));
  const os::Hmenu menu = *wm::create_popup_menu();
  CommandTable table;
  build_menu(menu, {role(kRoleCopy), role(kRolePaste)}, role_labels(*surface), table);
  EXPECT_EQ(menu_text(menu), "Kopieren, Paste");
  (void)wm::destroy_menu(menu);
}

TEST_F(MenuTest, PasteInATextFieldsEditMenuPastesWithoutTellingTheScript) {
  auto surface = surface_with_window();
  surface->root_view->frame = {0, 0, 400, 300};
  {
    // The inner scope ends the engine end and the field reference before the surface is reset
    // below, as both were made on that surface.
    testing::EngineEnd engine(*surface);
    view::ViewRef field = view::new_view(11, view::ViewKind::Input);
    field->frame = {10, 10, 200, 40};
    view::insert_child(*surface->root_view, *field, nullptr);
    text_input::create_field(*field, surface->key);
    ASSERT_TRUE(os::clipboard::open({}).has_value());
    (void)os::clipboard::empty();
    (void)os::clipboard::set_data(os::clipboard::CF_UNICODETEXT, os::clipboard::unicode_text_bytes(u"pasted"));
    (void)os::clipboard::close();
    run_edit_action(*surface, *field, 2);
    EXPECT_EQ(text_input::read_text_lf(*field->text_field), u"pasted");
    // A paste may send events of its own for the changed text, so the test rules out one kind of
    // event and does not ask for an empty list.
    for (const auto& event : engine.element_events()) EXPECT_NE(event.kind, EventKind::EditAction);
    view::remove_children(*surface->root_view);
  }
  // The surface goes first, so that nothing of it still uses the field services when they are
  // reset.
  surface.reset();
  reset_field_services();
}

// The bar's Undo and Redo act on the field that has the focus.
TEST_F(MenuTest, TheMenuBarsUndoAndRedoEditTheFocusedField) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  surface->root_view->frame = {0, 0, 400, 300};
  {
    view::ViewRef field = view::new_view(11, view::ViewKind::Input);
    field->frame = {10, 10, 200, 40};
    view::insert_child(*surface->root_view, *field, nullptr);
    text_input::create_field(*field, surface->key);
    ASSERT_TRUE(field->text_field && field->text_field->pair);
    // perform_menu_item is given no view; Undo and Redo find their field through this entry of the
    // window tables.
    surface->window_tables.borrow_mut()->focused_field = field;
    // The characters go in as typed keys and not as a set text, because typing is what fills the
    // control's undo list. The two make one undo step, so a single Undo below empties the field
    // and a single Redo brings back both.
    for (const char16_t c : std::u16string_view(u"ab")) {
      (void)field->text_field->pair.services->send_message(w::WM_CHAR, c, 0);
    }
    ASSERT_EQ(text_input::read_text_lf(*field->text_field), u"ab");
    chrome::perform_menu_item(*surface, hwnd, 0, kRoleUndo);
    EXPECT_EQ(text_input::read_text_lf(*field->text_field), u"");
    chrome::perform_menu_item(*surface, hwnd, 0, kRoleRedo);
    EXPECT_EQ(text_input::read_text_lf(*field->text_field), u"ab");
    // The entry is cleared before the field leaves the tree, so that the tables do not name a
    // field that is gone while the surface is taken down.
    surface->window_tables.borrow_mut()->focused_field = {};
    view::remove_children(*surface->root_view);
  }
  surface.reset();
  reset_field_services();
}

}  // namespace
}  // namespace qel_platform_windows::menu

/*
 * Drives the menu paths against a real window with test doubles for the clipboard and the text
 * field's services, and checks two results: what happened to the window, the clipboard or the
 * keys, and which `onMenu` ids were reported. Picks enter as WM_COMMAND, as direct calls of
 * `perform_menu_item`, as key records sent to the key dispatch and as platform commands. The
 * fixture builds menus through the desktop request that sets a menu, then collects what the event
 * record heard. Reading the ids empties that record, so a check sees just what happened since the
 * one before it.
 */
#include "qel_platform_windows/chrome/menu_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/testing.h"
#include "os/textedit/textedit_values.h"
#include "os/window/menu.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/input/keystroke.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/input/pointer_test_support.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/system/platform_commands.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/window_state/full_screen.h"

namespace qel_platform_windows::chrome {
namespace {

namespace w = os::window;
namespace services = qel_core::services;
namespace messages = qel_core::messages;
using qel_core::records::EventKind;
using qel_core::records::FieldList;
using qel_core::records::kRootNode;

// Builds one item. An id of 0 stands for an item that reports nothing, and without a shortcut no
// accelerator can match it. The wrapping braces turn the entry into the menu's item type.
services::MenuItem entry(std::string label, std::uint32_t id, std::uint8_t role = services::kNoMenuRole,
                         std::string_view shortcut = {}, bool enabled = true) {
  services::Entry e{.title = std::make_shared<const std::string>(std::move(label)), .role = role, .command = id,
                    .enabled = enabled};
  // The parse result is dereferenced unchecked, so a shortcut passed here must be one the parser
  // accepts.
  if (!shortcut.empty()) e.shortcut = *qel_core::input::parse_keystroke(shortcut, false);
  return {e};
}
// Nests items under a label, and the result can itself be an item of another submenu, as "More" is
// inside "File" below.
services::MenuItem submenu(std::string label, services::MenuItems items) {
  return {services::Submenu{.title = std::make_shared<const std::string>(std::move(label)), .items = std::move(items)}};
}

// The fixture adds a menu, a clipboard and the main window's handle to the pointer dispatch
// fixture, whose `surface` and `heard()` it builds on.
class MenuCommandsTest : public input::PointerDispatch {
 protected:
  // The base goes first because it provides the `surface` whose window handle is read at the end.
  void SetUp() override {
    PointerDispatch::SetUp();
    // Shown windows that change size render at once and wait for their
    // frame: on the real clock.
    os::clock::install(nullptr);
    os::clipboard::testing::reset_for_testing();
    hwnd = surface->window_cell->get();
  }
  // The selection owner is cleared before the base is torn down, so no selection made by one test
  // is still owned when the next begins.
  void TearDown() override {
    selectable_view::set_selection_owner(nullptr);
    PointerDispatch::TearDown();
    reset_field_services();
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper and not the
  // calling test, which then goes on with the menu it had.
  void set_menu(services::MenuItems items) {
    ASSERT_TRUE(menu::handle_desktop_request(
        *surface, hwnd,
        {.form = messages::kSetMenuForm, .menu = std::make_shared<const services::MenuItems>(std::move(items))}));
  }
  // The ids of the `onMenu` events heard since the last call.
  std::vector<double> menu_ids() {
    // Events of other kinds are dropped on the way, so a test that also wants key events has to
    // read `heard()` itself instead of calling this.
    std::vector<double> out;
    for (const Heard& h : heard()) {
      if (h.kind != EventKind::Menu) continue;
      EXPECT_EQ(h.node, kRootNode);
      out.push_back(*std::get<FieldList>(h.payload).find<double>("id"));
    }
    return out;
  }
  // Looks for the Unicode text format among those on the clipboard and yields an empty string when
  // it is absent, so a copy that did nothing fails the comparison instead of crashing.
  std::u16string clipboard_text() {
    for (const auto& [format, bytes] : os::clipboard::testing::contents_for_testing()) {
      if (format == os::clipboard::CF_UNICODETEXT) return os::clipboard::unicode_text(bytes);
    }
    return {};
  }
  // Fields not named here keep the record's defaults. `modifiers` is the state during the key, so
  // a release of Alt may still carry the Alt bit.
  static keys::KeyRecord key(std::int32_t vk, std::uint32_t modifiers, bool down = true) {
    return {.modifiers = modifiers, .virtual_key = vk, .down = down};
  }
  w::Hwnd hwnd;
};

// The number sent is the item's position in the bar and the number reported is the item's own id:
// sending 2 finds "Minimize" and reports 42.
TEST_F(MenuCommandsTest, AMenuBarPickPerformsItsRoleThenReportsItsId) {
  (void)w::show_window(hwnd, w::SW_SHOW);
  // Ids from 1, depth first: New 1, Minimize 2, About 3.
  set_menu({submenu("File", {entry("New", 41), entry("Minimize", 42, menu::kRoleMinimize),
                             entry("About", 0, 0)})});
  struct Case {
    const char* what;
    w::WParam wparam;
    w::LParam lparam;
    std::vector<double> reported;
    bool minimised;
  };
  // The high word of wParam is 0 for a menu, so 65537 (1 in both words) must not pick item 1; a
  // nonzero lParam likewise marks a control. The minimising case stays last, since the window
  // remains minimised and a later case expecting false would fail.
  const Case cases[] = {
      {"id 0 is no item", 0, 0, {}, false},
      {"an id past the table is ignored", 999, 0, {}, false},
      {"an accelerator table's pick is not a menu's", (1u << 16) | 1u, 0, {}, false},
      {"a control's notification is not a menu's", 1, 77, {}, false},
      {"a role without an id reports nothing", 3, 0, {}, false},
      {"an item with an id only reports it", 1, 0, {41}, false},
      {"an item with a role and an id performs, then reports", 2, 0, {42}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)w::send_message(hwnd, w::WM_COMMAND, c.wparam, c.lparam);
    EXPECT_EQ(menu_ids(), c.reported);
    EXPECT_EQ(w::is_iconic(hwnd), c.minimised);
  }
}

// Zoom toggles on the window's present state, so the same call is made twice. Item id 0 keeps the
// menu event out of it.
TEST_F(MenuCommandsTest, ZoomMaximisesAndRestoresButLeavesFullScreenAlone) {
  (void)w::show_window(hwnd, w::SW_SHOW);
  perform_menu_item(*surface, hwnd, 0, menu::kRoleZoom);
  EXPECT_TRUE(w::is_zoomed(hwnd));
  perform_menu_item(*surface, hwnd, 0, menu::kRoleZoom);
  EXPECT_FALSE(w::is_zoomed(hwnd));
  window_state::toggle_full_screen(hwnd);
  ASSERT_TRUE(is_fullscreen(hwnd));
  // Taken in full screen and compared after the role has run, which also catches a window that
  // moved or shrank without becoming maximised.
  const w::Rect covered = w::get_window_rect(hwnd);
  perform_menu_item(*surface, hwnd, 0, menu::kRoleZoom);
  EXPECT_FALSE(w::is_zoomed(hwnd));
  EXPECT_TRUE(is_fullscreen(hwnd));
  EXPECT_EQ(w::get_window_rect(hwnd), covered);
  // The full-screen role leaves it again.
  perform_menu_item(*surface, hwnd, 0, menu::kRoleToggleFullScreen);
  EXPECT_FALSE(is_fullscreen(hwnd));
}

// Copy from the menu bar copies what Ctrl+C would: the field's selection
// when a field has the focus, else the window's selected text.
TEST_F(MenuCommandsTest, CopyActsAsItsKeyInTheWindow) {
  // Characters 6 up to but not including 11 of "hello world" are "world", the text expected on the
  // clipboard.
  view::ViewRef text = add_text(*surface->root_view, 3, {10, 100, 200, 20}, "hello world", {}, true);
  selectable_view::set_selection(*text, std::pair<std::uint32_t, std::uint32_t>{6, 11});
  perform_menu_item(*surface, hwnd, 0, menu::kRoleCopy);
  EXPECT_EQ(clipboard_text(), u"world");

  view::ViewRef field = add(*surface->root_view, 11, {10, 10, 200, 40}, 0, view::ViewKind::Input);
  text_input::create_field(*field, surface->key);
  ASSERT_TRUE(field->text_field && field->text_field->pair);
  // The focus is written straight into the window tables, so the key dispatch finds the field
  // without a click on it.
  surface->window_tables.borrow_mut()->focused_field = field;
  for (const char16_t c : std::u16string_view(u"field")) {
    (void)field->text_field->pair.services->send_message(w::WM_CHAR, c, 0);
  }
  (void)field->text_field->pair.services->send_message(os::textedit::EM_SETSEL, 0, 3);
  // The first half's selection is given up, so "world" is no longer a selection that the next copy
  // could take.
  selectable_view::set_selection_owner(nullptr);
  perform_menu_item(*surface, hwnd, 0, menu::kRoleCopy);
  EXPECT_EQ(clipboard_text(), u"fie");
  // Ctrl was held for the key only.
  EXPECT_EQ(w::get_key_state(static_cast<int>(w::VK_CONTROL)) & 0x8000, 0);
  // The table's reference to the field is dropped before the test ends.
  surface->window_tables.borrow_mut()->focused_field = {};
}

// A further window's editing role types its key in that window: its root,
// which listens to keys, hears Ctrl+Z; the main window hears nothing.
TEST_F(MenuCommandsTest, AFurtherWindowsEditRoleTypesItsKeyThere) {
  // The flags are two 64-bit words, and KeyDown's number lies in the second, hence the
  // subtraction: a kind numbered 70 would be bit 6 there. The next line checks that the bit landed
  // where `has` looks.
  const view::EventFlags key_downs{0, std::uint64_t{1} << (static_cast<unsigned>(EventKind::KeyDown) - 64)};
  ASSERT_TRUE(key_downs.has(EventKind::KeyDown));
  // The main root listens too; otherwise its silence would prove nothing about where the key went.
  surface->root_view->side.edit().event_flags = key_downs;
  const auto [root, further] = testing::open_app_window(*surface, 20, 300, 200);
  ASSERT_TRUE(further);
  root->side.edit().event_flags = key_downs;
  perform_menu_item(*surface, further, 0, menu::kRoleUndo);
  std::vector<Heard> keys_heard;
  for (Heard& h : heard()) {
    if (h.kind == EventKind::KeyDown) keys_heard.push_back(std::move(h));
  }
  // Exactly one event from both roots together: one from node 20 means that the main window heard
  // none.
  ASSERT_EQ(keys_heard.size(), 1u);
  EXPECT_EQ(keys_heard[0].node, 20u);
  const auto& fields = std::get<FieldList>(keys_heard[0].payload);
  // The role types the virtual key 'Z', but with Shift up the event names the key in lower case.
  EXPECT_EQ(*fields.find<std::string>("key"), "z");
  EXPECT_EQ(*fields.find<bool>("ctrl"), true);
  EXPECT_EQ(*fields.find<bool>("shift"), false);
  EXPECT_EQ(*fields.find<bool>("repeat"), false);
  surface->root_view->side.edit().event_flags = {};
  // The further window goes while its surface lives.
  (void)w::destroy_window(further);
}

TEST_F(MenuCommandsTest, MenuAcceleratorsPerformTheirItemsFromTheKeyDispatch) {
  (void)w::show_window(hwnd, w::SW_SHOW);
  // The menu mixes items the accelerator may perform with ones it must refuse: an editing role, a
  // disabled item and a role that is left out on this platform. "Deep" sits two levels down to
  // show that the search enters submenus.
  set_menu({submenu("File", {entry("Save", 5, services::kNoMenuRole, "ctrl+s"),
                             entry("Copy", 6, menu::kRoleCopy, "ctrl+shift+c"),
                             entry("Off", 7, services::kNoMenuRole, "ctrl+d", false),
                             submenu("More", {entry("Deep", 11, services::kNoMenuRole, "ctrl+k")})}),
            submenu("View", {entry("Others", 8, menu::kRoleHideOthers, "ctrl+h")})});
  const std::uint32_t ctrl = keys::kCtrlBit;
  struct Case {
    const char* what;
    keys::KeyRecord record;
    bool taken;
    std::vector<double> reported;
  };
  const Case cases[] = {
      {"an item's shortcut", key('S', ctrl), true, {5}},
      {"an item in a submenu", key('K', ctrl), true, {11}},
      {"other modifiers are another key", key('S', ctrl | keys::kShiftBit), false, {}},
      {"the key without its modifier", key('S', 0), false, {}},
      {"a key-up", key('S', ctrl, false), false, {}},
      {"a disabled item", key('D', ctrl), false, {}},
      {"an editing role's key belongs to the text", key('C', ctrl | keys::kShiftBit), false, {}},
      {"a role without a counterpart here", key('H', ctrl), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A key not taken goes on to the rest of the dispatch, so the return value matters as much as
    // the report: a refused key must give false and no id.
    EXPECT_EQ(input::dispatch_key(*surface, kRootNode, c.record), c.taken);
    EXPECT_EQ(menu_ids(), c.reported);
  }
}

TEST_F(MenuCommandsTest, TheFullScreenAcceleratorNeedsAWindowThatCanChange) {
  // The same record is tried while the window is hidden, then shown, so the window's state alone
  // decides the outcome.
  set_menu({submenu("View", {entry("Full", 9, menu::kRoleToggleFullScreen, "ctrl+shift+f")})});
  const keys::KeyRecord record = key('F', keys::kCtrlBit | keys::kShiftBit);
  // Hidden: the window cannot change its mode.
  EXPECT_FALSE(perform_accelerator(*surface, kRootNode, record));
  // A refused accelerator reports nothing either, because the check comes before the item is
  // performed.
  EXPECT_TRUE(menu_ids().empty());
  (void)w::show_window(hwnd, w::SW_SHOW);
  EXPECT_TRUE(perform_accelerator(*surface, kRootNode, record));
  EXPECT_TRUE(is_fullscreen(hwnd));
  EXPECT_EQ(menu_ids(), (std::vector<double>{9}));
  // A window id that names no window takes nothing.
  EXPECT_FALSE(perform_accelerator(*surface, 40, record));
}

// PerformMenuRole reaches the main window through the platform commands
// and runs the role as its item would, reporting no item.
TEST_F(MenuCommandsTest, APerformedRoleActsOnTheMainWindowAndReportsNothing) {
  (void)w::show_window(hwnd, w::SW_SHOW);
  // Wraps a role as the boxed window command that a script's request arrives as; the role travels
  // in the `mode` field.
  const auto perform = [&](std::uint8_t role) {
    auto command = std::make_shared<const messages::WindowCommand>(
        messages::WindowCommand{.form = messages::kPerformMenuRoleForm, .mode = role});
    system::run_platform_command(*surface,
                                 qel_core::records::ViewCommand{messages::to_byte(messages::ViewCommandKind::Desktop),
                                                                qel_core::records::ViewCommand::Boxed(command)});
  };
  perform(menu::kRoleToggleFullScreen);
  EXPECT_TRUE(is_fullscreen(hwnd));
  perform(menu::kRoleToggleFullScreen);
  EXPECT_FALSE(is_fullscreen(hwnd));
  // Minimising comes after full screen has been left, so the iconic state is reached from an
  // ordinary window.
  perform(menu::kRoleMinimize);
  EXPECT_TRUE(w::is_iconic(hwnd));
  EXPECT_TRUE(menu_ids().empty());
}

// An auto-hidden menu bar leaves the window; each lone Alt press shows it or
// hides it again; Alt used with another key does neither; "shown" brings
// it back for good.
TEST_F(MenuCommandsTest, AnAutoHiddenMenuBarComesAndGoesWithALoneAlt) {
  (void)w::show_window(hwnd, w::SW_SHOW);
  // A bar needs a menu to show; the assertion makes sure that a missing bar later means hidden and
  // not never built.
  set_menu({submenu("File", {entry("Save", 5)})});
  ASSERT_TRUE(os::window::menu::get_menu(hwnd));
  const auto bar_mode = [&](std::uint8_t mode) {
    ASSERT_TRUE(menu::handle_desktop_request(*surface, hwnd, {.form = messages::kSetMenuBarForm, .mode = mode}));
  };
  // Returns whether the key was taken. Only the release can show or hide the bar, since until then
  // another key may still join Alt.
  const auto alt = [&](bool down) { return input::dispatch_key(*surface, kRootNode, key(w::VK_MENU, keys::kAltBit, down)); };
  bar_mode(1);
  EXPECT_FALSE(os::window::menu::get_menu(hwnd));
  alt(true);
  EXPECT_TRUE(alt(false)) << "the lone press is taken";
  EXPECT_TRUE(os::window::menu::get_menu(hwnd));
  alt(true);
  (void)input::dispatch_key(*surface, kRootNode, key('X', keys::kAltBit));
  // X came between press and release, so the press was not a lone one: the release is not taken
  // and the bar, shown at this moment, stays.
  EXPECT_FALSE(alt(false));
  EXPECT_TRUE(os::window::menu::get_menu(hwnd)) << "Alt+X leaves the bar as it was";
  alt(true);
  alt(false);
  EXPECT_FALSE(os::window::menu::get_menu(hwnd));
  // Mode 0 brings the bar back from the hidden state the last lone press left it in.
  bar_mode(0);
  EXPECT_TRUE(os::window::menu::get_menu(hwnd));
  alt(true);
  EXPECT_FALSE(alt(false)) << "a shown bar ignores Alt here";
  EXPECT_TRUE(os::window::menu::get_menu(hwnd));
}

}  // namespace
}  // namespace qel_platform_windows::chrome

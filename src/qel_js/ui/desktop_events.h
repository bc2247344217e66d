// The desktop services' events: menu choices, menu closes, tray presses and
// global shortcuts reach the script as `onMenu` events (kind 50) on the root
// node, whose one handler is `on_menu` below.
//
// The desktop module files each callback under a u32 id in one of the
// registries here (application menus, the popup menu, the tray, global
// shortcuts), or, for menus that nodes carry, in the node menu map of
// menus.h. An event names the id; the handler searches the registries in a
// fixed order and calls the first callback filed under it. A global-shortcut
// registration is answered by an event with `registered`, which hands the
// outcome to the registration's answer function (and withdraws a refused
// shortcut); a menu that closes is reported with `closed`, which runs the
// close callback once.
//
// Each registry is borrowed only while it is searched or changed, never
// while a callback runs, so callbacks may register or withdraw entries.
// Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qel_core/input/keystroke.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::inline ui::desktop_events {

// A callback filed under an id.
struct MenuEntry {
  uint32_t id = 0;
  handles::HeldValue callback;
};
using MenuList = std::vector<MenuEntry>;

// A registered global shortcut: its callback, the function that learns
// whether the registration succeeded (empty once answered), its id and its
// keystroke.
struct ShortcutEntry {
  handles::HeldValue callback;
  handles::HeldValue answer;
  uint32_t id = 0;
  qel_core::input::Keystroke key;
};

// The per-context registries, in the order the handler searches them (the
// node menu map comes between the tray and the shortcuts).
struct DesktopRegistries {
  std::array<borrow::BorrowCell<MenuList>, 2> application_menus;
  borrow::BorrowCell<MenuList> popup_menu;
  std::array<borrow::BorrowCell<MenuList>, 2> tray;
  borrow::BorrowCell<std::vector<ShortcutEntry>> shortcuts;
  // Ids whose callbacks receive the tray icon's bounds; 0 is none.
  std::array<uint32_t, 2> bounds_ids{};
  // What runs when the open menu closes; empty when nothing waits.
  handles::HeldValue close_callback;
};

// The id of an event: a number converted to u32, saturating (negative and
// NaN give 0, above 4294967295 gives 4294967295).
uint32_t event_id(double value);

// The root node's "onMenu" handler (length 1): undefined, or the exception
// that the callback it ran threw.
JSValue on_menu(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// Releases the registries' callbacks (context teardown).
void release_registries(DesktopRegistries& registries);

}  // namespace qel_js::ui::desktop_events

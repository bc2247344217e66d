// What a chosen menu item does: the menu bars' WM_COMMAND picks, the
// popup menus' picks and the menu bar's keyboard accelerators all end in
// `perform_menu_item`, which carries out the item's role natively and
// then tells the script which item was chosen (`onMenu` {id} on node 1,
// for an item id other than 0).
//
// Roles: hide and minimize minimise the window; zoom maximises or
// restores it, except in full screen; toggleFullScreen enters or leaves
// full screen when the window may; close closes it; quit asks the
// application when it decides about quitting itself, else quits. The
// editing roles (undo, redo, cut, copy, paste, selectAll) act as their
// keys typed in the window (Ctrl with Z, Y, X, C, V, A), except that copy
// and selectAll of a menu opened for a selectable view act on that view's
// text. about, hideOthers and showAll do nothing here.
//
// UI thread only. The menu records are read and let go before a role runs,
// because a role may come back into the window procedure.
#pragma once

#include <cstdint>

#include "os/window/types.h"
#include "qel_core/records/node_id.h"
#include "qel_core/services/menu.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::chrome {

// WM_COMMAND of a menu (lParam 0, high word 0) with the low word `command`:
// the entry of the window's menu bar at that position from 1. A window
// without a bar, id 0 and ids past the bar's table do nothing.
void on_menu_command(surface::Surface& surface, os::window::Hwnd hwnd, std::uint32_t command);

// Carries out `role` on `hwnd` (the window whose menu it is), then reports
// `item_id`. `view` is the view a popup menu was opened for, if any.
void perform_menu_item(surface::Surface& surface, os::window::Hwnd hwnd, std::uint32_t item_id, std::uint8_t role,
                       const view::ViewRef& view = {});

// WM_DPICHANGED: a menu bar whose menu shows icons anywhere is built again,
// so its pictures are made at the new DPI; a bar of text keeps its menu.
void refresh_menu_icons(surface::Surface& surface, os::window::Hwnd hwnd);

// The key dispatch's menu accelerators: a key-down whose keystroke is the
// shortcut of an enabled item of the application menu (editing roles
// excepted: their keys belong to the focused text) performs that item on
// `window` (1 the main window, else a further window's id) and is taken.
// Not taken: hideOthers and showAll (warned of once per role), and
// toggleFullScreen for a window that cannot change its mode.
bool perform_accelerator(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& record);

}  // namespace qel_platform_windows::chrome

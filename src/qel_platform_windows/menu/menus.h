// The surface's menus on the UI thread: the application menu and its
// labels as the script last set them, the assembled menu that the windows
// show as their menu bars, one menu-bar record per window with a bar, and
// the popup menu waiting to be shown or being tracked.
//
// Menu bars: the main window and normal further windows show the assembled
// menu while they draw the system's frame (not frameless, not transparent,
// the default title bar) and are not full screen; every change of the
// menu, of the labels or of full screen builds a window's bar again. A pick
// on a bar comes as WM_COMMAND; its id names the command table's entry,
// which chrome/menu_commands.h performs. The menu bar's mode (SetMenuBar)
// is shown or autoHide: an auto-hidden bar is taken off the windows and
// comes back while a lone Alt press shows it, until the next one.
//
// Popup menus: a request is kept as the pending popup and shown when
// MSG_SHOW_CONTEXT_MENU reaches the window: at once without icons, else
// after 100 ms at the latest. A newer request replaces one still waiting;
// showing takes the request out first, so a request made while a menu is
// tracked waits for its own message. A script's menu (report-close) tells
// the script when it closes with `onMenu` {id: 0, closed: true}, unless
// the script closed it itself.
//
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/handles.h"
#include "os/window/types.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/menu/app_menu.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::menu {

inline constexpr std::string_view kIconFailed = "menu icon {}: {}";
inline constexpr std::string_view kIconNoBitmap = "menu icon {}: cannot make a bitmap";
inline constexpr std::string_view kTimerFailed = "image: cannot start a timer";
inline constexpr std::string_view kImageLogTarget = "qel_platform_windows::image";
// How long a popup menu with icons waits for them at most.
inline constexpr std::uint32_t kIconWaitMs = 100;

// The action of a popup item that the window shell made (selected text,
// text fields): run with the surface and the item's number.
using PopupCallback = std::function<void(surface::Surface&, std::uint32_t)>;

// Tells node 1 that the application's item `id` was chosen: engine event
// Menu {"id": id}. Id 0 names no item and sends nothing.
void send_item_event(std::uint32_t id, surface::Surface& surface);
// The action of an application's item in a menu the window shell makes:
// `send_item_event` with the item's id, as often as it is chosen.
PopupCallback item_action(std::uint32_t id);

struct PendingPopup {
  SharedMenu items;
  // By item number (the model's command id) from 1; empty for a script's
  // menu, whose picks go to the script.
  std::vector<PopupCallback> callbacks;
  // Logical pixels of the window's client area; none: at the cursor.
  std::optional<std::array<float, 2>> position;
  bool right_align = false;
  bool report_close = false;
  bool edit_menu = false;
};

// A running icon load; releasing it cancels the load.
using IconLoad = std::shared_ptr<void>;

struct MenuBar {
  os::window::Hwnd hwnd;
  os::Hmenu menu;
  CommandTable commands;
  std::vector<IconLoad> icon_loads;
};

struct MenuState {
  SharedMenu app_menu;
  std::shared_ptr<const qel_core::i18n::MenuStrings> labels;
  SharedMenu effective;
  std::vector<MenuBar> bars;
  std::optional<PendingPopup> pending;
  // The loads that warm the cache with the pending popup's icons.
  std::vector<IconLoad> popup_icon_loads;
  bool popup_open = false;
  bool edit_menu_open = false;
  bool closed_by_request = false;
  // SetMenuBar's autoHide, and whether Alt shows the hidden bar now.
  bool bar_auto_hide = false;
  bool bar_revealed = false;
  // Alt is down and no other key was pressed since.
  bool lone_alt = false;
};

// The surface's menu state, made on first use.
MenuState& menu_state(surface::Surface& surface);

// The role labels the surface's menus use (empty before the labels came).
const qel_core::i18n::RoleLabelOverrides& role_labels(surface::Surface& surface);

// A point of the window's client area in logical pixels as a screen point
// (scaled by the window's DPI, rounded; NaN counts as 0).
os::window::Point client_point_on_screen(os::window::Hwnd hwnd, const std::array<float, 2>& at);

// Starts the loads of a built menu's icons, `SM_CXSMICON` pixels a side
// at the window's DPI; each draws its item's picture when it completes
// while the menu still exists. A failed load is warned of and its item
// stays without icon.
std::vector<IconLoad> load_menu_icons(surface::Surface& surface, os::window::Hwnd hwnd,
                                      std::vector<PendingIcon> icons);

// Assembles the effective menu from the application menu and its labels.
void rebuild_app_menu(surface::Surface& surface);
// Installs the menu bar of every window again: the main window first, then
// the further windows in their order.
void refresh_menu_bars(surface::Surface& surface);
// (Re)builds one window's menu bar, or takes it away (see the file
// comment).
void install_menu_bar(surface::Surface& surface, os::window::Hwnd hwnd);
// WM_DESTROY: the window's bar record goes.
void remove_menu_bar(surface::Surface& surface, os::window::Hwnd hwnd);
// The windows with a menu bar, in the order their bars were installed.
std::vector<os::window::Hwnd> menu_bar_windows(surface::Surface& surface);


// A key pressed: Alt starts a lone Alt press, any other key ends it.
void note_key_down(surface::Surface& surface, bool alt);
// Alt released: after a lone Alt press an auto-hidden menu bar is shown,
// or hidden again. False (nothing done) otherwise, or when the bar is not
// auto-hidden.
bool toggle_auto_hidden_bar(surface::Surface& surface);

// The desktop requests served here: SetMenu, SetMenuLabels, SetMenuBar,
// PopupMenu (for the window `hwnd`) and ClosePopupMenu. False for other
// forms.
bool handle_desktop_request(surface::Surface& surface, os::window::Hwnd hwnd,
                            const qel_core::messages::WindowCommand& request);

// An item of a menu the window shell makes itself (selected text, text
// fields, edit menus): a separator, or an action with its label (empty:
// the role's label) and role.
struct PopupRequestItem {
  bool separator = false;
  std::string label;
  std::uint8_t role = qel_core::services::kNoMenuRole;
  PopupCallback action;
  bool enabled = true;
};

// The shortcut a role's item shows (Ctrl+C for copy, Alt+F4 for quit,
// F11 for toggleFullScreen ...); none for the roles without one.
std::optional<qel_core::input::Keystroke> role_shortcut(std::uint8_t role);

// Requests a popup menu of such items over the main window: each action
// item gets the next number (its command id) and its role's shortcut.
void request_popup(surface::Surface& surface, std::vector<PopupRequestItem> items,
                   std::optional<std::array<float, 2>> position, bool right_align, bool report_close,
                   bool edit_menu = false);

// The edit actions of a text edit menu: cut 0, copy 1, paste 2, selectAll 3.
inline constexpr std::array<std::string_view, 4> kEditActionNames = {"cut", "copy", "paste", "selectAll"};
// A chosen edit action: Paste into a text field pastes (and tells the
// script nothing); any other action is the view's `onEditAction` event
// {"action": name}.
void run_edit_action(surface::Surface& surface, view::View& view, std::uint8_t action);
// Opens the edit menu of `view` at its window's logical point (x, y) with
// the actions present in `actions` (each once, in code order); an edit
// menu still open is closed first.
void show_edit_menu(surface::Surface& surface, view::View& view, float x, float y,
                    std::span<const std::uint8_t> actions);
// The script's CloseEditMenu: drops an edit menu still waiting to show
// (with its actions and the loads of its icons), or ends the one being
// tracked. A menu that is no edit menu stays.
void close_edit_menu(surface::Surface& surface);
// The view an edit menu is opened for: the view when it is a text field
// (an input view with its field), else none.
view::View* text_field_for_edit_menu(view::View* view);
// The batch's edit-menu requests of text fields (mount's
// `WindowTables::edit_menu_requests`), in order.
void serve_edit_menu_requests(surface::Surface& surface);

// Stores the request as the pending popup (replacing one still waiting)
// and arranges MSG_SHOW_CONTEXT_MENU to `hwnd`.
void queue_popup(surface::Surface& surface, os::window::Hwnd hwnd, PendingPopup pending);
// MSG_SHOW_CONTEXT_MENU: shows the pending popup, if any, modally.
void show_pending_popup(surface::Surface& surface, os::window::Hwnd hwnd);
// ClosePopupMenu: drops a waiting request, or ends the open menu.
void close_popup_menu(surface::Surface& surface);

}  // namespace qel_platform_windows::menu

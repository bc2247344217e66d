// The menu store's records, and the window system's hooks into menus.
// Internal to os/window; callers use os/window/menu.h.
//
// Locking: the store's one mutex guards the menu table, the system menus,
// the responder and the records. It is never held while a procedure runs
// and never taken together with the desktop's or a queue's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/handle_table.h"
#include "os/window/menu.h"
#include "os/window/menu_drawing.h"

namespace os::window::detail {

struct Window;

struct MenuItemRecord {
  uint32_t type = menu::MFT_STRING;  // MFT_STRING or MFT_SEPARATOR
  uint32_t state = 0;                // MF_GRAYED | MF_DISABLED | MF_CHECKED bits
  uint32_t id = 0;
  Hmenu submenu;
  std::u16string text;
  Ref<menu::MenuBitmap> bitmap;
};

struct MenuRecord {
  bool popup = false;
  bool system = false;  // a window's system menu
  Hwnd window;          // the window whose bar or system menu it is
  Hmenu parent;         // the menu one of whose items holds it
  std::vector<MenuItemRecord> items;
};

// A window's bar as last painted: its steps and a generation that changes
// with them (0: the bar was not painted since it was set, and the steps
// are the system's own from the bar's items).
struct BarPicture {
  uint64_t generation = 0;
  int32_t width = 0, height = 0;
  std::vector<menu_drawing::BarOp> ops;
};

struct MenuStore {
  std::mutex mutex;
  HandleTable<MenuRecord> menus;
  std::unordered_map<uint64_t, Hmenu> system_menus;  // by window handle
  menu::testing::PopupResponse responder;
  std::vector<menu::testing::PopupRecord> popups;
  std::vector<Hwnd> bar_draws;
  std::unordered_map<uint64_t, BarPicture> bar_pictures;  // by window handle
  uint64_t bar_generation = 0;
};

MenuStore& menu_store();
// The lock held.
MenuRecord* find_menu_locked(MenuStore& s, Hmenu menu);
// Removes the menu and, depth first, its submenus.
void destroy_menu_locked(MenuStore& s, Hmenu menu);
// Whether `id` names an enabled command item of the menu or of a submenu
// reached through enabled items.
bool menu_can_choose_locked(MenuStore& s, Hmenu menu, uint32_t id);
// Whether the menu is a system menu or sits in one.
bool in_system_menu_locked(MenuStore& s, Hmenu menu);
// An armed fault for a handle subject ("0x" and the value in hexadecimal),
// formatted only while some fault is armed.
std::optional<uint32_t> menu_handle_fault(os::testing::FaultPoint point, uint64_t value);
// The label's visible characters: up to a tab, "&" marks left out, "&&" one.
uint32_t menu_label_width_units(std::u16string_view text);
// The label's mnemonic: the character after a single "&", its ASCII
// letters lower-cased (fold_mnemonic), as a typed key is compared.
std::optional<char16_t> menu_label_mnemonic(std::u16string_view text);
char16_t fold_mnemonic(char16_t c);
// After a bar item's menu tracked by run_menu_tracking: the step along the
// bar the person asked for with Left (-1) or Right (+1), 0 for none; read
// once.
int32_t take_menu_bar_step();

// Menu bars (menu_bar.cpp). A top-level window whose menu is set has a bar.
bool has_menu_bar(const Window& w);
// The bar in screen pixels: SM_CYMENU above the client area.
Rect menu_bar_rect(const Window& w);
// Whether a menu can become the bar of a window being made
// (ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_PARAMETER as set_menu);
// attaching links it to the window.
Result<void> menu_check_bar(Hmenu menu);
void menu_attach_bar(Hmenu menu, Hwnd hwnd);
// The frame is to repaint: the bar paints at the next WM_NCPAINT.
void menu_invalidate_bar(Window& w);
// def_window_proc of WM_NCPAINT: WM_UAHDRAWMENU, then WM_UAHDRAWMENUITEM per
// item.
void menu_paint_bar(Window& w);
// def_window_proc of WM_NCLBUTTONDOWN over the bar.
void menu_track_bar(Window& w, Point screen);
// The window's bar as a backend shows it (width and height 0 without a
// bar). The bar's paint (menu_paint_bar) starts its steps afresh; its
// steps stay until the next paint, the bar's change or the window's end.
BarPicture menu_bar_picture(Hwnd hwnd);
// A fill or a label on the window's DC (`op.rect` in window coordinates):
// a step of the bar's picture where it meets the bar. A fill over the
// whole bar stands for every step before it.
void menu_bar_drawn(Hwnd hwnd, menu_drawing::BarOp op);
// def_window_proc of WM_SYSCOMMAND SC_KEYMENU: the bar item whose mnemonic
// is `key` opens, the first usable one for 0 (Alt alone, F10).
void menu_key_bar(Window& w, char16_t key);

// System menus (system_menu.cpp). Tracking a system menu first sets its
// sizing items' states from its window (on the window's thread).
void menu_refresh_system_states(Hmenu menu);
// def_window_proc of WM_CONTEXTMENU on the caption.
void menu_track_system(Window& w, Point screen);
// Whether SC_CLOSE may close the window: no system menu, or its close item
// enabled.
bool menu_system_close_enabled(Hwnd hwnd);

// Tracking (popup_menu.cpp): the loop behind track_popup_menu, and the bar
// item whose submenu it tracks (-1 for none).
Result<uint32_t> run_menu_tracking(Hmenu menu, uint32_t flags, Point point, Hwnd owner, Hwnd bar_window,
                                   int32_t bar_item);
int32_t menu_bar_tracked_item(Hwnd hwnd);

// The window is being destroyed: its bar and its system menu go.
void menu_window_destroyed(Hwnd hwnd, Hmenu bar);
// Every menu, the responder and the records as at start; the calling
// thread's tracking ends.
void reset_menus();

}  // namespace os::window::detail

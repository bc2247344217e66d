// Menus: a process-wide store of menus, the menu bars of windows, the
// system menu of each window and the modal tracking of popup menus.
//
// A menu is a list of items: strings with a command id, separators, and
// submenus (an MF_POPUP item names another menu, which belongs to that item
// from then on and is destroyed with its parent). The menus form trees: a
// menu is a submenu of at most one item, never of its own descendants, and
// trees nest at most kMaxMenuDepth levels. Menus are named by
// generation-stamped handles, so a call on a destroyed menu fails with
// ERROR_INVALID_MENU_HANDLE (1401) and changes nothing. Items are named by
// position (from 0) or by command id (MF_BYCOMMAND: the first item with that
// id, depth first through the submenus); an item that is not there is
// ERROR_MENU_ITEM_NOT_FOUND (1456). The store's calls may be made from any
// thread, and its reads are table lookups that allocate nothing; the window
// calls (set_menu, draw_menu_bar, get_menu_bar_info, get_system_menu,
// track_popup_menu) belong to the window's thread.
//
// Menu bars: a top-level window shows at most one menu as its bar, a strip
// SM_CYMENU tall at the window's DPI just above the client area (the frame
// arithmetic of os/window/metrics.h counts it). Attaching or removing one
// runs the frame-changed sequence, so the client area shrinks or grows and
// the procedure gets WM_NCCALCSIZE, WM_SIZE and WM_MOVE. Items sit on the
// bar left to right on one row, each as wide as 7 pixels per visible
// character of its label (the part before a tab, "&" marks not counted,
// "&&" one character) plus 7 on each side, a separator 7, all at 96 DPI and
// scaled to the window's; items past the right edge stay past it. The
// window's DPI here is the one its frame is computed with.
//
// The bar paints when the window's frame does: after the bar was attached,
// the window shown or sized, draw_menu_bar, and a WM_NCACTIVATE that lets
// the frame repaint (lParam other than -1). The queue then sends WM_NCPAINT
// (wParam 1) to the window when it would hand out its WM_PAINT (visible
// windows only), and def_window_proc of WM_NCPAINT sends WM_UAHDRAWMENU once
// and WM_UAHDRAWMENUITEM for each item, in order, with the records below.
// A procedure that paints the bar (or an item) itself, with fill_rect and
// draw_text on the window DC, answers the message with a value other than
// 0; for an answer of 0 the system paints it, in the light theme. The
// bar's pixels are that paint (os/window/menu_drawing.h), which the
// backends show.
//
// Tracking: track_popup_menu runs a modal loop on the owner's thread that
// dispatches posted and sent messages (paints and timers too), while the
// scripted responder (testing::set_popup_responder) stands for the person:
// after its number of turns it chooses an item by id, or nothing, or it
// waits until end_menu ends the loop. A grayed or disabled item, or one
// inside a grayed or disabled submenu, cannot be chosen (the answer is
// nothing). No responder set: nothing is chosen after one turn. A backend
// that shows menus (the SDL one) takes the person's answer instead.
// A press on a menu-bar item tracks that item's submenu the same way (a
// command item on the bar is chosen at once), and a right click on the
// caption tracks the system menu at the point.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/menu_values.h"
#include "os/window/types.h"

namespace os::window::menu {

// Subjects: "menu" for create_menu, "popup" for create_popup_menu.
inline constexpr os::testing::FaultPoint kFaultCreateMenu{"os::window::menu::create_menu"};
// Subject: the menu's handle in hexadecimal ("0x...").
inline constexpr os::testing::FaultPoint kFaultAppendMenu{"os::window::menu::append_menu"};
// Subject: the window's handle in hexadecimal.
inline constexpr os::testing::FaultPoint kFaultSetMenu{"os::window::menu::set_menu"};
// Subject: the owner's handle in hexadecimal.
inline constexpr os::testing::FaultPoint kFaultTrackPopupMenu{"os::window::menu::track_popup_menu"};

inline constexpr uint32_t kMaxMenuDepth = 128;

// An item's picture (MIIM_BITMAP): premultiplied BGRA pixels, top row
// first, width × 4 bytes a row. The store keeps a reference while an item
// shows it.
class MenuBitmap final : public RefCounted {
 public:
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  std::span<const uint8_t> pixels() const { return pixels_; }

 private:
  friend Result<Ref<MenuBitmap>> create_menu_bitmap(uint32_t, uint32_t, std::span<const uint8_t>);
  MenuBitmap(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
  uint32_t width_, height_;
  std::vector<uint8_t> pixels_;
};
inline constexpr uint32_t kMaxMenuBitmapSize = 256;
// ERROR_INVALID_PARAMETER for a side of 0 or above kMaxMenuBitmapSize, or
// pixels that are not width × height × 4 bytes.
Result<Ref<MenuBitmap>> create_menu_bitmap(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);

// What an item is. get_menu_item_info answers every field; set_menu_item_info
// changes those in `mask`.
struct MenuItemInfo {
  uint32_t mask = 0;           // set: MIIM_STATE, MIIM_ID, MIIM_STRING, MIIM_BITMAP, MIIM_FTYPE
  uint32_t type = MFT_STRING;  // MFT_STRING or MFT_SEPARATOR
  uint32_t state = 0;          // MF_GRAYED, MF_DISABLED and MF_CHECKED bits (MFS_GRAYED is both of the first)
  uint32_t id = 0;             // 0 for submenu items and separators unless set
  Hmenu submenu;               // get: the item's submenu (MF_POPUP)
  Ref<MenuBitmap> bitmap;
  // set: the new label; get: the label as copied into the caller's buffer
  // (at most its size - 1 units, then a NUL; nothing without a buffer).
  std::u16string_view text;
  uint32_t text_length = 0;    // get: the whole label's length in UTF-16 units
};

// An empty menu bar / popup menu.
Result<Hmenu> create_menu();
Result<Hmenu> create_popup_menu();
// With its submenus; a window whose bar it was keeps the bar's space (and
// paints nothing there) until set_menu.
Result<void> destroy_menu(Hmenu menu);
bool is_menu(Hmenu menu);

// Appends an item: a string with command id `id_or_submenu` (MF_STRING),
// a separator (MF_SEPARATOR: id and text ignored), or a submenu (MF_POPUP:
// `id_or_submenu` is the submenu's handle value). MF_GRAYED, MF_DISABLED and
// MF_CHECKED set the item's state. ERROR_INVALID_MENU_HANDLE for a menu or
// submenu that is gone; ERROR_INVALID_PARAMETER for a submenu that is
// already some item's, a window's bar or system menu, the menu itself or
// one of its ancestors, or that would nest deeper than kMaxMenuDepth.
Result<void> append_menu(Hmenu menu, uint32_t flags, uint64_t id_or_submenu, std::u16string_view text = {});
Result<uint32_t> get_menu_item_count(Hmenu menu);
// flags: MF_ENABLED, MF_GRAYED and/or MF_DISABLED, with MF_BYCOMMAND or
// MF_BYPOSITION. Answers the item's previous MF_GRAYED | MF_DISABLED bits.
Result<uint32_t> enable_menu_item(Hmenu menu, uint32_t item, uint32_t flags);
Result<MenuItemInfo> get_menu_item_info(Hmenu menu, uint32_t item, bool by_position, std::span<char16_t> text = {});
// ERROR_INVALID_PARAMETER for a mask bit other than those listed above.
Result<void> set_menu_item_info(Hmenu menu, uint32_t item, bool by_position, const MenuItemInfo& info);

// Attaches `menu` as the window's bar (null removes the bar) and runs the
// frame-changed sequence. The previous bar is detached, not destroyed.
// ERROR_INVALID_WINDOW_HANDLE; ERROR_CHILD_WINDOW_MENU (1436) for a child
// or message-only window; ERROR_INVALID_MENU_HANDLE for a menu that is
// gone; ERROR_INVALID_PARAMETER for a menu that is a submenu, a system menu
// or another window's bar. On failure nothing changes.
Result<void> set_menu(Hwnd hwnd, Hmenu menu);
// The window's bar (null for none, and for child windows).
Hmenu get_menu(Hwnd hwnd);
// Records the call and repaints the bar with the frame.
Result<void> draw_menu_bar(Hwnd hwnd);

struct MenuBarInfo {
  Rect bar;                  // screen pixels: the bar (item 0) or the item
  Hmenu menu;
  bool bar_focused = false;  // one of the bar's items is being tracked
  bool focused = false;      // this item is being tracked
};
// object OBJID_MENU; item 0 for the whole bar, n for its n-th item (from 1).
// ERROR_INVALID_MENU_HANDLE for a window without a (living) bar;
// ERROR_INVALID_PARAMETER for another object or an item past the last.
Result<MenuBarInfo> get_menu_bar_info(Hwnd hwnd, int32_t object, int32_t item);

// What lParam of WM_UAHDRAWMENU points at (for the call).
struct UahMenu {
  Hmenu menu;
  // The window's device context: window coordinates, the window
  // rectangle's top-left at (0, 0). A window's device context handle
  // carries the window's handle value.
  Hdc dc;
};
// What lParam of WM_UAHDRAWMENUITEM points at (for the call).
struct UahDrawMenuItem {
  UahMenu menu;
  uint32_t position = 0;  // the item's position on the bar
  uint32_t id = 0;        // its command id
  // ODS_GRAYED, ODS_DISABLED and ODS_CHECKED from the item's state,
  // ODS_SELECTED while its submenu is tracked, ODS_INACTIVE while the
  // window is not active, ODS_NOACCEL always (keyboard cues stay hidden).
  // No hot tracking: ODS_HOTLIGHT is never set.
  uint32_t state = 0;
  Rect rect;              // window coordinates
};

// The window's system menu ("&Restore" SC_RESTORE, "&Move" SC_MOVE, "&Size"
// SC_SIZE, "Mi&nimize" SC_MINIMIZE, "Ma&ximize" SC_MAXIMIZE, a separator,
// "&Close\tAlt+F4" SC_CLOSE), made on the first call. The sizing items'
// states follow the style and the window's state when it is made and each
// time it is tracked; the close item's is the caller's. While the close item
// is grayed or disabled, def_window_proc ignores SC_CLOSE (Alt+F4 does
// nothing). Chosen items come as WM_SYSCOMMAND. revert destroys the menu
// (a later call makes a fresh one) and answers null. Null for a window
// without WS_SYSMENU, a child or a message-only window. The menu is
// destroyed with the window.
Hmenu get_system_menu(Hwnd hwnd, bool revert);

// Tracks `menu` at the screen point for `owner` (a window of this thread).
// With TPM_RETURNCMD answers the chosen id (0 for none) and posts nothing;
// otherwise answers 1 and, when an item was chosen and TPM_NONOTIFY is not
// given, posts WM_COMMAND (wParam the id's low 16 bits, lParam 0) to the
// owner, or WM_SYSCOMMAND (wParam the id, lParam the point) for a system
// menu. WM_QUIT during the loop ends it with nothing chosen and stays
// queued. ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_WINDOW_HANDLE;
// ERROR_POPUP_ALREADY_ACTIVE (1446) while this thread tracks a menu.
Result<uint32_t> track_popup_menu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner);
// Ends the calling thread's tracking with nothing chosen; false when it
// tracks none.
bool end_menu();

namespace testing {

// What the person does with the next tracked menus.
struct PopupResponse {
  enum class Kind : uint8_t { none, choose, wait_for_end_menu };
  Kind kind = Kind::none;
  uint32_t id = 0;     // choose: the command id
  // none and choose: how many times the loop dispatches what is
  // deliverable before the answer.
  uint32_t turns = 1;
};
// Applies to every later tracking (of any thread) until changed;
// reset_for_testing puts {none, 1 turn} back.
void set_popup_responder(const PopupResponse& response);

struct PopupRecord {
  Hmenu menu;
  uint32_t flags = 0;
  Point point;
  Hwnd owner;
  uint32_t chosen = 0;  // 0 for none
};
// Every tracking in order (popups, bar items, system menus).
std::vector<PopupRecord> popup_records();
// Every draw_menu_bar call's window in order.
std::vector<Hwnd> menu_bar_draws();

}  // namespace testing

}  // namespace os::window::menu

// The Windows numbers of menus: item flags and states, the item-information
// masks, popup tracking flags, the owner-draw states of menu-bar items and
// the two undocumented messages a window gets while its menu bar paints.
#pragma once

#include <cstdint>

namespace os::window::menu {

// append_menu and enable_menu_item flags. MF_GRAYED and MF_DISABLED are
// states, MF_POPUP and MF_SEPARATOR kinds, MF_BYPOSITION says how an item
// is named (by command id otherwise).
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;

// Item types and states as item information reads and writes them.
inline constexpr uint32_t MFT_STRING = 0x0000;
inline constexpr uint32_t MFT_SEPARATOR = 0x0800;
inline constexpr uint32_t MFS_ENABLED = 0x0000;
inline constexpr uint32_t MFS_GRAYED = 0x0003;
inline constexpr uint32_t MFS_DISABLED = 0x0003;
inline constexpr uint32_t MFS_CHECKED = 0x0008;

// Which fields set_menu_item_info changes.
inline constexpr uint32_t MIIM_STATE = 0x0001;
inline constexpr uint32_t MIIM_ID = 0x0002;
inline constexpr uint32_t MIIM_SUBMENU = 0x0004;
inline constexpr uint32_t MIIM_STRING = 0x0040;
inline constexpr uint32_t MIIM_BITMAP = 0x0080;
inline constexpr uint32_t MIIM_FTYPE = 0x0100;

// track_popup_menu flags.
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0000;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
inline constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
inline constexpr uint32_t TPM_NONOTIFY = 0x0080;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;

// The messages a window's procedure gets while its menu bar paints: the
// bar's background (lParam a UahMenu), then each item (lParam a
// UahDrawMenuItem).
inline constexpr uint32_t WM_UAHDRAWMENU = 0x0091;
inline constexpr uint32_t WM_UAHDRAWMENUITEM = 0x0092;

// The state bits of a menu-bar item being drawn.
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_GRAYED = 0x0002;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_CHECKED = 0x0008;
inline constexpr uint32_t ODS_HOTLIGHT = 0x0040;
inline constexpr uint32_t ODS_INACTIVE = 0x0080;
inline constexpr uint32_t ODS_NOACCEL = 0x0100;

// get_menu_bar_info's object: the window's menu bar.
inline constexpr int32_t OBJID_MENU = -3;

}  // namespace os::window::menu

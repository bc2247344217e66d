// Native menus: the application's menu model (separators, items with a
// command id and a standard role, submenus) built into the window system's
// menus for the menu bars and the popup menus.
//
// Building appends the items in order: a separator only after something it
// separates (leading and doubled ones are dropped, a trailing one stays);
// an item's label is its own, or its role's label when it has none, with
// every "&" doubled so that it shows as written, and its shortcut as text
// after a tab ("Ctrl+Shift+S"); a submenu's label is taken as it is, so
// its "&" marks the mnemonic. The roles hideOthers and showAll have no
// counterpart here: such items are left out (warned once per role).
//
// Each item takes the next entry of the caller's command table, depth
// first; its window-system id is the entry's position from 1. Those ids
// are 16 bits wide, so a table stops at 65,535 entries: further items are
// left out with one warning per build, rather than taking ids that would
// wrap onto earlier items and run the wrong command when picked.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/handles.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/services/menu.h"

namespace qel_platform_windows::menu {

using MenuItems = qel_core::services::MenuItems;

inline constexpr std::string_view kMenuLogTarget = "qel_platform_windows::chrome";
inline constexpr std::string_view kRoleLeftOut = "qel: menu role {} has no Windows equivalent; the item is left out";
inline constexpr std::string_view kTooManyItems =
    "qel: a menu holds more than {} items; the items after that are left out";
inline constexpr std::uint32_t kMaxMenuCommands = 65535;

// The role bytes this code acts on.
inline constexpr std::uint8_t kRoleHideOthers = 2;
inline constexpr std::uint8_t kRoleShowAll = 3;
inline constexpr std::uint8_t kRoleQuit = 4;
inline constexpr std::uint8_t kRoleUndo = 5;
inline constexpr std::uint8_t kRoleRedo = 6;
inline constexpr std::uint8_t kRoleCut = 7;
inline constexpr std::uint8_t kRoleCopy = 8;
inline constexpr std::uint8_t kRolePaste = 9;
inline constexpr std::uint8_t kRoleSelectAll = 10;
inline constexpr std::uint8_t kRoleMinimize = 11;
inline constexpr std::uint8_t kRoleZoom = 12;
inline constexpr std::uint8_t kRoleToggleFullScreen = 13;
inline constexpr std::uint8_t kRoleClose = 14;

// The script's name of a role ("hideOthers"); empty past the last.
std::string_view role_name(std::uint8_t role);

// Warns once per role for the process that the role has no counterpart
// here (kRoleLeftOut).
void warn_role_left_out(std::uint8_t role);

// What a picked item runs: its command id and its role.
struct MenuCommand {
  std::uint32_t command = 0;
  std::uint8_t role = qel_core::services::kNoMenuRole;
  friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

// The command table of one built menu; entry n - 1 belongs to id n.
struct CommandTable {
  std::vector<MenuCommand> entries;
  // The id's entry; none for 0 and for ids past the table.
  std::optional<MenuCommand> lookup(std::uint64_t id) const;
};

// The shortcut as a menu shows it: "Ctrl+", "Alt+", "Shift+", "Win+" for
// the flags set, then the key ("Enter", "Esc", "Tab", "Backspace", "Del",
// "Ins", "Space", "Up", "Down", "Left", "Right", "Home", "End", "PgUp",
// "PgDn", "F5", or the character in upper case by the full mapping, so
// "ß" shows as "SS").
std::string shortcut_text(const qel_core::input::Keystroke& shortcut);

// The label an item shows (UTF-8): its own, else its role's label from
// `roles`; "&" doubled; the shortcut after a tab.
std::string item_label(const qel_core::services::Entry& entry, const qel_core::i18n::RoleLabelOverrides& roles);

// An icon to draw into a built menu once it has loaded: the menu, the
// item's position in it, the source, and how to tint it.
struct PendingIcon {
  os::Hmenu menu;
  std::uint32_t position = 0;
  std::string source;
  bool template_icon = false;
  bool enabled = true;
};

// Appends `items` to `menu` (see the file comment), adding to `commands`.
// With `icons`, the icons of submenus' items are queued there, and those
// of `menu`'s own items too when `top_level_icons` (a menu bar's top row
// shows none).
void build_menu(os::Hmenu menu, const MenuItems& items, const qel_core::i18n::RoleLabelOverrides& roles,
                CommandTable& commands, std::vector<PendingIcon>* icons = nullptr, bool top_level_icons = true);

// An icon as a menu item or the tray shows it, `side` pixels square,
// premultiplied BGRA top row first, from the decoded image (premultiplied
// BGRA, `width` x `height`): scaled to fit by area averaging, its aspect
// ratio kept, centred, transparent around (qel_core::image::fit_square). A template icon is a shape: each
// pixel takes `template_colour` (0x00BBGGRR) at its own alpha. Other
// icons of disabled items are faded to 0.4.
std::vector<std::uint8_t> icon_pixels(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t side, bool template_icon, bool enabled,
                                      std::uint32_t template_colour);
// The tint of a template icon: white or grey in the dark, the system's
// menu text colours in the light.
std::uint32_t template_colour(bool dark, bool enabled);

// What a built menu holds, read back from the window system, as one line:
// "&File(New\tCtrl+N, -, Quit) &Help(About)" (a tab shown as "\t").
std::string menu_text(os::Hmenu menu);

// Switches the menus of the process to the dark or the light theme, when
// that differs from what this thread applied last.
void set_menu_theme(bool dark);
// Forgets what this thread applied (tests).
void reset_menu_theme_for_testing();

}  // namespace qel_platform_windows::menu

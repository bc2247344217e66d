// Popup menus of the window shell: a list of command items and separators
// shown at a point of the surface's main window; the chosen item's action
// runs once the menu has closed. An item with a standard role shows that
// role's label (Undo, Cut, Copy, Paste, Select All ...); any other item
// shows its own. A disabled item is shown grayed and cannot be chosen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::menu {

// The role byte of an item that shows its own label.
inline constexpr std::uint8_t kNoRole = 255;

struct PopupItem {
  bool separator = false;
  std::string label;  // empty for an item with a role
  std::uint8_t role = kNoRole;
  bool enabled = true;
  std::function<void()> action;
};

// The label an item shows: its role's label (the application's, from
// `roles`, else the standard one), else its own.
std::string popup_label(const PopupItem& item, const std::unordered_map<std::uint8_t, std::string>& roles = {});

// Shows the items at `position` (window DIPs of the main window; none: at
// the cursor) and runs the chosen item's action. Answers whether an item
// was chosen; a menu that cannot be made or tracked is logged and chooses
// nothing.
bool show_popup(surface::Surface& surface, std::vector<PopupItem> items,
                std::optional<std::array<float, 2>> position);

}  // namespace qel_platform_windows::menu

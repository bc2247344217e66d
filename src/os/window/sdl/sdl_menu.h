// The menus the SDL backend draws itself, since the desktop has none of
// the window system's: a window's menu bar, in a strip of its SDL window
// above the client area, and the popup menus of track_popup_menu and of
// the bar's items, each in a borderless SDL window over its owner. Labels
// are laid out in the system's menu font by the text layer and rasterised
// by the drawing layer, as every other text of the runner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/window/backend.h"
#include "os/window/types.h"

namespace os::window::sdl {

// Premultiplied BGRA pixels, rows of width * 4 bytes.
struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// A label as the menu shows it: up to its tab, "&" marks left out ("&&"
// is one "&"); the shortcut text after the tab.
std::u16string visible_label(std::u16string_view text);
std::u16string shortcut_text(std::u16string_view text);

// One item of a window's bar: its rectangle in the bar's pixels.
struct BarItem {
  Rect rect;
  std::u16string text;
  bool grayed = false;
  bool selected = false;  // its menu is open
};
Canvas draw_menu_bar(int32_t width, int32_t height, std::span<const BarItem> items);

// Where a popup menu's rows lie (one per item), and its size.
struct PopupLayout {
  int32_t width = 0, height = 0;
  std::vector<Rect> rows;
};
PopupLayout layout_popup(std::span<const MenuItemView> items);
Canvas draw_popup(const PopupLayout& layout, std::span<const MenuItemView> items, std::optional<size_t> hover);

// The row under a point of the popup (its own pixels), when it can be
// chosen.
std::optional<size_t> choosable_row_at(const PopupLayout& layout, std::span<const MenuItemView> items, Point p);
// The next row that can be chosen from `from` (none: from the edge) in the
// direction (+1 down, -1 up), wrapping around.
std::optional<size_t> next_choosable(std::span<const MenuItemView> items, std::optional<size_t> from, int step);

}  // namespace os::window::sdl

// The menus' pictures, as the window system draws them for a backend that
// shows them: a window's menu bar, a strip as wide as the client area
// above it, and popup menus (those of track_popup_menu and of the bar's
// items), each one an image of its own. Labels are laid out in the
// system's menu font by the text layer and rasterised by the drawing
// layer, as every other text of the runner. The SDL backend shows the
// pictures in its windows; the headless one writes them beside the
// windows' frames (headless/backend.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/window/backend.h"
#include "os/window/types.h"

namespace os::window::menu_drawing {

// Premultiplied BGRA pixels, rows of width * 4 bytes.
struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // 0xAARRGGBB of the pixel at (x, y) (premultiplied).
  uint32_t pixel(int32_t x, int32_t y) const;
};

// A label as the menu shows it: up to its tab, "&" marks left out ("&&"
// is one "&"); the shortcut text after the tab.
std::u16string visible_label(std::u16string_view text);
std::u16string shortcut_text(std::u16string_view text);

// One step of a bar's painting, in the bar's pixels (its top-left at
// (0, 0)), in the order painted. The system's own steps come where the
// window's procedure left the bar (WM_UAHDRAWMENU) or an item
// (WM_UAHDRAWMENUITEM) to it: the bar in the light theme's fill, an item
// with its label (filled while its menu is open). A fill or a label on the
// window's DC (fill_rect, draw_text) paints where it meets the bar.
struct BarOp {
  enum class Kind : uint8_t { system_bar, system_item, fill, text };
  Kind kind = Kind::system_bar;
  Rect rect;
  std::u16string text;     // system_item, text: the label
  uint32_t color = 0;      // fill, text: 0x00BBGGRR
  uint32_t format = 0;     // text: DT_CENTER, DT_VCENTER, DT_SINGLELINE, DT_HIDEPREFIX
  bool grayed = false;     // system_item
  bool selected = false;   // system_item: its menu is open
};
Canvas draw_menu_bar(int32_t width, int32_t height, std::span<const BarOp> ops);

// Where a popup menu's rows lie (one per item), its size, and where its
// labels start in their rows (past the check mark's column, which is as
// wide as the widest item bitmap needs).
struct PopupLayout {
  int32_t width = 0, height = 0;
  std::vector<Rect> rows;
  int32_t label_left = 0;
};
PopupLayout layout_popup(std::span<const MenuItemView> items);
// In the light theme's colours, or the dark one's while the preferred app
// mode is 2 (force dark: dwm::set_preferred_app_mode). An item's bitmap
// sits at the row's left, in the check mark's column, centred on the row
// (over the selection's fill when the item is checked, instead of the
// mark), blended over the menu.
Canvas draw_popup(const PopupLayout& layout, std::span<const MenuItemView> items, std::optional<size_t> hover);

// The row under a point of the popup (its own pixels), when it can be
// chosen.
std::optional<size_t> choosable_row_at(const PopupLayout& layout, std::span<const MenuItemView> items, Point p);
// The next row that can be chosen from `from` (none: from the edge) in the
// direction (+1 down, -1 up), wrapping around.
std::optional<size_t> next_choosable(std::span<const MenuItemView> items, std::optional<size_t> from, int step);

}  // namespace os::window::menu_drawing

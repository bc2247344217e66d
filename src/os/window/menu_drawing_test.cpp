#include "os/window/menu_drawing.h"

#include <vector>

#include <gtest/gtest.h>

#include "os/window/appearance.h"
#include "os/window/dwm.h"

namespace os::window::menu_drawing {
namespace {

TEST(MenuDrawingLabels, ShowTheLabelWithoutMarksAndTheShortcutApart) {
  struct Case {
    std::u16string_view text, label, shortcut;
  };
  const Case cases[] = {
      {u"&File", u"File", u""},
      {u"Save &As...\tCtrl+Shift+S", u"Save As...", u"Ctrl+Shift+S"},
      {u"Fish && Chips", u"Fish & Chips", u""},
      {u"Trailing &", u"Trailing ", u""},
      {u"\tF1", u"", u"F1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_label(c.text), c.label);
    EXPECT_EQ(shortcut_text(c.text), c.shortcut);
  }
}

// New, a separator, Cut (grayed), a submenu, Paste: the rows stack in
// order inside the border, and only New and Paste can be chosen, by the
// pointer or stepping with the keys (around the ends).
TEST(MenuDrawingRows, StackInOrderAndOnlyEnabledCommandsAreChosen) {
  const std::vector<MenuItemView> items{
      {u"&New", false, false, false, false},
      {u"", true, false, false, false},
      {u"Cu&t", false, true, false, false},
      {u"&Recent", false, false, false, true},
      {u"&Paste\tCtrl+V", false, false, false, false},
  };
  const PopupLayout layout = layout_popup(items);
  ASSERT_EQ(layout.rows.size(), items.size());
  EXPECT_EQ(layout.rows[0].top, 1);
  for (size_t i = 1; i < layout.rows.size(); ++i) EXPECT_EQ(layout.rows[i].top, layout.rows[i - 1].bottom);
  EXPECT_EQ(layout.rows[1].height(), 9);
  EXPECT_EQ(layout.rows[0].height(), 22);
  EXPECT_EQ(layout.height, layout.rows.back().bottom + 1);
  EXPECT_GE(layout.width, 120);

  const auto at = [&](size_t row) {
    return choosable_row_at(layout, items, Point{layout.rows[row].left + 5, layout.rows[row].top + 3});
  };
  EXPECT_EQ(at(0), std::optional<size_t>(0));
  EXPECT_EQ(at(1), std::nullopt);
  EXPECT_EQ(at(2), std::nullopt);
  EXPECT_EQ(at(3), std::nullopt);
  EXPECT_EQ(at(4), std::optional<size_t>(4));
  EXPECT_EQ(choosable_row_at(layout, items, Point{layout.width + 4, 5}), std::nullopt);

  EXPECT_EQ(next_choosable(items, std::nullopt, 1), std::optional<size_t>(0));
  EXPECT_EQ(next_choosable(items, std::nullopt, -1), std::optional<size_t>(4));
  EXPECT_EQ(next_choosable(items, 0, 1), std::optional<size_t>(4));
  EXPECT_EQ(next_choosable(items, 4, 1), std::optional<size_t>(0));
  EXPECT_EQ(next_choosable(items, 0, -1), std::optional<size_t>(4));
  const std::vector<MenuItemView> none{{u"", true, false, false, false}, {u"Gone", false, true, false, false}};
  EXPECT_EQ(next_choosable(none, std::nullopt, 1), std::nullopt);
}

// Opaque colours of a canvas as 0xRRGGBB.
uint32_t rgb(const Canvas& canvas, int32_t x, int32_t y) { return canvas.pixel(x, y) & 0xFFFFFF; }

// A bitmap of one premultiplied colour (0xAARRGGBB), side × side.
Ref<menu::MenuBitmap> square(uint32_t side, uint32_t argb) {
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < side * side; ++i) {
    pixels.insert(pixels.end(), {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                                 static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)});
  }
  return menu::create_menu_bitmap(side, side, pixels).value();
}

class MenuDrawingTheme : public ::testing::Test {
 protected:
  void TearDown() override { dwm::testing::reset(); }
};

// Open (an opaque red icon), Save (a half-covering blue one, checked),
// Close (none): each icon lies centred in its row's check column, the
// translucent one blended over the selection's fill that stands for the
// check mark of a checked item with an icon; a row without an icon has
// the menu's fill there.
TEST_F(MenuDrawingTheme, AnItemsBitmapIsDrawnInItsRowsCheckColumn) {
  std::vector<MenuItemView> items{
      {u"&Open", false, false, false, false, square(16, 0xFFFF0000)},
      {u"&Save", false, false, true, false, square(16, 0x80000080)},
      {u"&Close", false, false, false, false},
  };
  const PopupLayout layout = layout_popup(items);
  const Canvas canvas = draw_popup(layout, items, std::nullopt);
  ASSERT_EQ(canvas.width, layout.width);
  // The 16 pixels in the column's 28 start at 6, in the row's 22 at 3.
  const Rect open = layout.rows[0];
  EXPECT_EQ(rgb(canvas, open.left + 6, open.top + 3), 0xFF0000u);
  EXPECT_EQ(rgb(canvas, open.left + 21, open.top + 18), 0xFF0000u);
  EXPECT_EQ(rgb(canvas, open.left + 5, open.top + 11), 0xF9F9F9u) << "left of the icon";
  EXPECT_EQ(rgb(canvas, open.left + 14, open.top + 2), 0xF9F9F9u) << "above the icon";
  EXPECT_EQ(rgb(canvas, open.left + 22, open.top + 11), 0xF9F9F9u) << "right of the icon";
  // Premultiplied blue 0x80 at alpha 0x80 over 0xCCE8FA: 0x80 + 127/255 of it.
  const Rect save = layout.rows[1];
  EXPECT_EQ(rgb(canvas, save.left + 14, save.top + 11), 0x6674FDu) << std::hex << rgb(canvas, save.left + 14, save.top + 11);
  EXPECT_EQ(rgb(canvas, save.left + 5, save.top + 11), 0xCCE8FAu) << "the checked icon's frame";
  const Rect close = layout.rows[2];
  EXPECT_EQ(rgb(canvas, close.left + 14, close.top + 11), 0xF9F9F9u);
}

// A bitmap larger than a 16-pixel one (a window at 192 DPI gives 32-pixel
// ones) is drawn whole: its row grows to hold it with the same margins (3
// above and below), and every row's check column with it (6 on each side),
// so that no label starts over it; a row without a bitmap keeps its 22.
TEST_F(MenuDrawingTheme, ALargerBitmapWidensTheColumnAndHeightensItsRow) {
  std::vector<MenuItemView> items{
      {u"&Open", false, false, false, false, square(32, 0xFFFF0000)},
      {u"&Close", false, false, false, false},
  };
  const PopupLayout layout = layout_popup(items);
  ASSERT_EQ(layout.rows.size(), 2u);
  const Rect open = layout.rows[0], close = layout.rows[1];
  EXPECT_EQ(open.height(), 38);
  EXPECT_EQ(close.height(), 22);
  EXPECT_EQ(layout.label_left, 44);
  const Canvas canvas = draw_popup(layout, items, std::nullopt);
  EXPECT_EQ(rgb(canvas, open.left + 6, open.top + 3), 0xFF0000u) << "the icon's top left";
  EXPECT_EQ(rgb(canvas, open.left + 37, open.top + 34), 0xFF0000u) << "the icon's bottom right";
  EXPECT_EQ(rgb(canvas, open.left + 14, open.top + 2), 0xF9F9F9u) << "above the icon";
  EXPECT_EQ(rgb(canvas, open.left + 14, open.top + 35), 0xF9F9F9u) << "below the icon";
  EXPECT_EQ(rgb(canvas, open.left + 38, open.top + 19), 0xF9F9F9u) << "right of the icon";
  // The label starts past the column, in either row: no ink of it left
  // of the column's end.
  for (const Rect& row : {open, close}) {
    for (int32_t y = row.top; y < row.bottom; ++y) {
      for (int32_t x = row.left + 38; x < row.left + layout.label_left; ++x) {
        ASSERT_EQ(rgb(canvas, x, y), 0xF9F9F9u) << "ink at (" << x << ", " << y << ")";
      }
    }
  }
}

// The preferred app mode 2 (force dark) draws the popups dark; any other
// mode, and none set, light.
TEST_F(MenuDrawingTheme, PopupsAreDarkWhileTheAppModeForcesDark) {
  const std::vector<MenuItemView> items{{u"&New", false, false, false, false}, {u"", true, false, false, false}};
  const PopupLayout layout = layout_popup(items);
  const Point blank{layout.width - 5, layout.rows[0].top + 2};
  struct Case {
    std::optional<uint32_t> mode;
    uint32_t fill, border;
  };
  for (const Case& c : {Case{std::nullopt, 0xF9F9F9, 0xCCCCCC}, Case{2, 0x2B2B2B, 0x454545},
                        Case{3, 0xF9F9F9, 0xCCCCCC}, Case{1, 0xF9F9F9, 0xCCCCCC}}) {
    dwm::testing::reset();
    if (c.mode) ASSERT_TRUE(dwm::set_preferred_app_mode(*c.mode));
    const Canvas canvas = draw_popup(layout, items, 0);
    const uint32_t mode = c.mode.value_or(0);
    EXPECT_EQ(rgb(canvas, 0, 0), c.border) << "mode " << mode;
    EXPECT_EQ(rgb(canvas, blank.x, layout.rows[1].top + 1), c.fill) << "mode " << mode;
    // The hovered row is filled with the selection's colour.
    EXPECT_EQ(rgb(canvas, blank.x, blank.y), c.mode == 2u ? 0x414141u : 0xCCE8FAu) << "mode " << mode;
  }
}

// A bar's steps in order: the system's fill and items (the open one
// filled), then the procedure's own fill over half the bar and a label
// centred on it.
TEST(MenuDrawingBar, StepsPaintInOrderOverTheSystemsFill) {
  using Kind = BarOp::Kind;
  const std::vector<BarOp> ops{
      {.kind = Kind::system_bar},
      {.kind = Kind::system_item, .rect = {0, 0, 42, 20}, .text = u"&File", .selected = true},
      {.kind = Kind::system_item, .rect = {42, 0, 84, 20}, .text = u"&Edit"},
      {.kind = Kind::fill, .rect = {100, 0, 200, 20}, .color = 0x002B2B2B},
      {.kind = Kind::text, .rect = {100, 0, 200, 20}, .text = u"&Help", .color = 0x00FFFFFF,
       .format = DT_CENTER | DT_VCENTER | DT_SINGLELINE},
  };
  const Canvas canvas = draw_menu_bar(300, 20, ops);
  ASSERT_EQ(canvas.width, 300);
  ASSERT_EQ(canvas.height, 20);
  EXPECT_EQ(rgb(canvas, 2, 1), 0xCCE8FAu) << "the open item";
  EXPECT_EQ(rgb(canvas, 44, 1), 0xFAFAFAu) << "the bar's fill";
  EXPECT_EQ(rgb(canvas, 101, 1), 0x2B2B2Bu) << "the procedure's fill";
  EXPECT_EQ(rgb(canvas, 250, 1), 0xFAFAFAu);
  // The label is white on the dark fill, centred: its ink lies in the
  // middle of the rectangle, none near its ends.
  int32_t ink_left = 300, ink_right = -1;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 100; x < 200; ++x) {
      if (((canvas.pixel(x, y) >> 16) & 0xFF) > 0xC0) {
        ink_left = std::min(ink_left, x);
        ink_right = std::max(ink_right, x);
      }
    }
  }
  ASSERT_LT(ink_left, ink_right) << "no label";
  EXPECT_NEAR((ink_left + ink_right) / 2.0, 150, 4);
  // Nothing painted yet: the system's fill.
  EXPECT_EQ(rgb(draw_menu_bar(10, 20, {}), 5, 5), 0xFAFAFAu);
}

}  // namespace
}  // namespace os::window::menu_drawing

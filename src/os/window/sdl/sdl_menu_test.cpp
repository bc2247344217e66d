/*
 * Checks how an item's text splits into label and shortcut, and how popup rows are placed, hit by
 * a point and stepped through. The second test lays out one item list and passes that layout back
 * with the same items, because row and item indexes must match.
 */
#include "os/window/sdl/sdl_menu.h"

#include <vector>

#include <gtest/gtest.h>

namespace os::window::sdl {
namespace {

TEST(SdlMenuLabels, ShowTheLabelWithoutMarksAndTheShortcutApart) {
  struct Case {
    std::u16string_view text, label, shortcut;
  };
  // A doubled mark leaves one "&"; a lone mark at the end goes but the space before it stays; a
  // leading tab leaves an empty label.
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
TEST(SdlMenuRows, StackInOrderAndOnlyEnabledCommandsAreChosen) {
  // Of the flags after the text, the first makes a separator, the second a grayed item and the
  // last a submenu.
  const std::vector<MenuItemView> items{
      {u"&New", false, false, false, false},
      {u"", true, false, false, false},
      {u"Cu&t", false, true, false, false},
      {u"&Recent", false, false, false, true},
      {u"&Paste\tCtrl+V", false, false, false, false},
  };
  const PopupLayout layout = layout_popup(items);
  ASSERT_EQ(layout.rows.size(), items.size());
  // The border is one pixel: rows start at 1, and the popup ends one pixel below the last row.
  EXPECT_EQ(layout.rows[0].top, 1);
  for (size_t i = 1; i < layout.rows.size(); ++i) EXPECT_EQ(layout.rows[i].top, layout.rows[i - 1].bottom);
  EXPECT_EQ(layout.rows[1].height(), 9);
  EXPECT_EQ(layout.rows[0].height(), 22);
  EXPECT_EQ(layout.height, layout.rows.back().bottom + 1);
  EXPECT_GE(layout.width, 120);

  // Three pixels down is still inside the 9-pixel separator, so a null answer comes from the
  // item's kind and not from a missed row.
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
  // Down from 0 passes the separator (1), the grayed item (2) and the submenu (3), and lands on 4.
  EXPECT_EQ(next_choosable(items, 0, 1), std::optional<size_t>(4));
  EXPECT_EQ(next_choosable(items, 4, 1), std::optional<size_t>(0));
  EXPECT_EQ(next_choosable(items, 0, -1), std::optional<size_t>(4));
  // With no item to choose, the search has to end instead of wrapping for ever.
  const std::vector<MenuItemView> none{{u"", true, false, false, false}, {u"Gone", false, true, false, false}};
  EXPECT_EQ(next_choosable(none, std::nullopt, 1), std::nullopt);
}

}  // namespace
}  // namespace os::window::sdl

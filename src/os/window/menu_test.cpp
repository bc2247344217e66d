/*
 * Drives menus through the public calls of menu.h on real handles, and checks what is stored, what
 * is refused and what a refusal leaves as it was. The first group builds small trees of popup
 * menus and reads them back by position or by command. The second group takes the system menu from
 * windows the fixture creates and compares its items with the window's style and show state.
 * Failure checks are mostly paired with an item count or a second call that works, so that a call
 * which fails but still changes something is caught.
 */
#include "os/window/menu.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window::menu {
namespace {

using namespace test_support;

class MenuStore : public WindowFixture {};

// A popup menu: "&Open\tCtrl+O" (id 1), a separator, a checked "&Wrap"
// (id 2) and the submenu "&Recent" holding "a && b" (id 3).
struct SmallMenu {
  // `recent` hangs in `menu`, so destroying `menu` takes both handles.
  Hmenu menu, recent;
};
// Positions run from 0 (Open) to 3 (Recent). The steps use EXPECT because gtest's ASSERT macros
// return without a value and do not compile in a function that returns one.
SmallMenu make_small_menu() {
  SmallMenu m{create_popup_menu().value(), create_popup_menu().value()};
  EXPECT_TRUE(append_menu(m.menu, MF_STRING, 1, u"&Open\tCtrl+O"));
  EXPECT_TRUE(append_menu(m.menu, MF_SEPARATOR, 0));
  EXPECT_TRUE(append_menu(m.menu, MF_STRING | MF_CHECKED, 2, u"&Wrap"));
  EXPECT_TRUE(append_menu(m.recent, MF_STRING, 3, u"a && b"));
  // With MF_POPUP the id argument carries the submenu's handle value instead of a command id.
  EXPECT_TRUE(append_menu(m.menu, MF_POPUP, m.recent.value, u"&Recent"));
  return m;
}

TEST_F(MenuStore, ItemsReadBackByPositionAndByCommand) {
  const SmallMenu m = make_small_menu();
  EXPECT_EQ(get_menu_item_count(m.menu).value(), 4u);

  std::array<char16_t, 256> buffer{};
  auto open = get_menu_item_info(m.menu, 0, true, buffer);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->text, u"&Open\tCtrl+O");
  // The length counts the raw label, mark and tab included: 5 for "&Open", 1 for the tab, 6 for
  // "Ctrl+O".
  EXPECT_EQ(open->text_length, 12u);
  EXPECT_EQ(buffer[12], u'\0');
  EXPECT_EQ(open->id, 1u);
  EXPECT_EQ(open->type, MFT_STRING);
  EXPECT_EQ(open->state, 0u);

  // A short buffer takes what fits and a NUL; the length is the label's.
  std::array<char16_t, 4> small{};
  auto cut = get_menu_item_info(m.menu, 0, true, small);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text, u"&Op");
  EXPECT_EQ(small[3], u'\0');
  EXPECT_EQ(cut->text_length, 12u);
  // No buffer: the length alone.
  EXPECT_EQ(get_menu_item_info(m.menu, 0, true)->text_length, 12u);
  EXPECT_TRUE(get_menu_item_info(m.menu, 0, true)->text.empty());

  EXPECT_EQ(get_menu_item_info(m.menu, 1, true)->type, MFT_SEPARATOR);
  EXPECT_EQ(get_menu_item_info(m.menu, 2, true)->state, MF_CHECKED);
  const auto recent = get_menu_item_info(m.menu, 3, true, buffer);
  EXPECT_EQ(recent->submenu, m.recent);
  EXPECT_EQ(recent->text, u"&Recent");
  // By command the submenus are searched too.
  EXPECT_EQ(get_menu_item_info(m.menu, 3, false, buffer)->text, u"a && b");
  // The four items have positions 0 to 3, so 4 is the first one past the end; 99 is an id in
  // neither the menu nor its submenu.
  EXPECT_EQ(get_menu_item_info(m.menu, 4, true).error().code, ERROR_MENU_ITEM_NOT_FOUND);
  EXPECT_EQ(get_menu_item_info(m.menu, 99, false).error().code, ERROR_MENU_ITEM_NOT_FOUND);
}

TEST_F(MenuStore, SetItemInfoChangesTheMaskedFieldsAndHoldsTheBitmap) {
  const SmallMenu m = make_small_menu();
  const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
  Ref<MenuBitmap> bitmap = create_menu_bitmap(16, 16, pixels).value();
  // Only the test's own reference exists so far; the counts below are measured against this 1.
  ASSERT_EQ(bitmap->ref_count_for_testing(), 1u);

  MenuItemInfo change;
  change.mask = MIIM_BITMAP | MIIM_STRING;
  change.bitmap = bitmap;
  change.text = u"&Open file";
  ASSERT_TRUE(set_menu_item_info(m.menu, 0, true, change));
  // The request's reference has to go before counting, or the 2 below would be 3.
  change.bitmap.reset();
  EXPECT_EQ(bitmap->ref_count_for_testing(), 2u);  // the item's

  std::array<char16_t, 32> buffer{};
  // Looking the item up by its old command id also shows that the id outlived a change whose mask
  // left MIIM_ID out.
  auto info = get_menu_item_info(m.menu, 1, false, buffer);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bitmap.get(), bitmap.get());
  EXPECT_EQ(info->bitmap->width(), 16u);
  EXPECT_EQ(info->bitmap->pixels().size(), pixels.size());
  EXPECT_EQ(info->text, u"&Open file");
  EXPECT_EQ(info->id, 1u);  // unmasked fields stay
  // The answer holds a reference to the bitmap too; it is dropped here so that the count after
  // destroy_menu is the test's alone.
  info = {};

  MenuItemInfo state;
  state.mask = MIIM_STATE | MIIM_ID;
  state.state = MFS_GRAYED | MFS_CHECKED;
  state.id = 5;
  ASSERT_TRUE(set_menu_item_info(m.menu, 0, true, state));
  EXPECT_EQ(get_menu_item_info(m.menu, 5, false)->state, MFS_GRAYED | MFS_CHECKED);

  MenuItemInfo submenu;
  submenu.mask = MIIM_SUBMENU;
  // A mask of MIIM_SUBMENU is refused, here with the submenu handle left at its default.
  EXPECT_EQ(set_menu_item_info(m.menu, 0, true, submenu).error().code, ERROR_INVALID_PARAMETER);

  // Destroying the menu releases its items' bitmaps: the count falls from 2 to 1.
  ASSERT_TRUE(destroy_menu(m.menu));
  EXPECT_EQ(bitmap->ref_count_for_testing(), 1u);
}

TEST_F(MenuStore, BitmapsAreCheckedBeforeTheyAreMade) {
  const std::vector<uint8_t> four(4 * 4 * 4);
  struct Case {
    uint32_t width, height;
    size_t bytes;
  };
  // A side of 0 fails even with a matching empty buffer. A 4 x 4 bitmap needs exactly 64 bytes, so
  // 63 and 65 both fail. The 257 cases bring the right byte count, which leaves the side, one over
  // the largest accepted, as the only reason to refuse.
  const Case bad[] = {{0, 4, 0}, {4, 0, 0}, {4, 4, 63}, {4, 4, 65}, {257, 1, 257 * 4}, {1, 257, 257 * 4}};
  for (const Case& c : bad) {
    const std::vector<uint8_t> pixels(c.bytes);
    auto r = create_menu_bitmap(c.width, c.height, pixels);
    ASSERT_FALSE(r.has_value()) << c.width << "x" << c.height << " " << c.bytes;
    EXPECT_EQ(r.error().code, ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(create_menu_bitmap(4, 4, four).has_value());
  EXPECT_TRUE(create_menu_bitmap(256, 1, std::vector<uint8_t>(256 * 4)).has_value());
}

TEST_F(MenuStore, EnableMenuItemAnswersThePreviousState) {
  const SmallMenu m = make_small_menu();
  EXPECT_EQ(enable_menu_item(m.menu, 1, MF_BYCOMMAND | MF_GRAYED).value(), MF_ENABLED);
  // Position 0 is the item with id 1, so the answer is the MF_GRAYED set by the call before,
  // without the MF_DISABLED that this call adds.
  EXPECT_EQ(enable_menu_item(m.menu, 0, MF_BYPOSITION | MF_GRAYED | MF_DISABLED).value(), MF_GRAYED);
  EXPECT_EQ(get_menu_item_info(m.menu, 0, true)->state, MFS_GRAYED);
  EXPECT_EQ(enable_menu_item(m.menu, 3, MF_BYCOMMAND | MF_DISABLED).value(), MF_ENABLED);  // in the submenu
  EXPECT_EQ(get_menu_item_info(m.recent, 0, true)->state, MF_DISABLED);
  // The check mark is not an enable state.
  EXPECT_EQ(enable_menu_item(m.menu, 2, MF_BYPOSITION | MF_ENABLED).value(), MF_ENABLED);
  EXPECT_EQ(get_menu_item_info(m.menu, 2, true)->state, MF_CHECKED);
  EXPECT_EQ(enable_menu_item(m.menu, 9, MF_BYPOSITION).error().code, ERROR_MENU_ITEM_NOT_FOUND);
}

TEST_F(MenuStore, DestroyingAMenuTakesItsSubmenusAndLaterCallsFailChangingNothing) {
  const SmallMenu m = make_small_menu();
  const Hmenu inner = create_popup_menu().value();
  // A third level, so that the destruction has to go deeper than the direct submenus.
  ASSERT_TRUE(append_menu(m.recent, MF_POPUP, inner.value, u"inner"));
  ASSERT_TRUE(destroy_menu(m.menu));
  for (Hmenu gone : {m.menu, m.recent, inner}) EXPECT_FALSE(is_menu(gone));

  MenuItemInfo info;
  info.mask = MIIM_ID;
  // A menu that stays alive: its count of 1 is compared at the end to show that the refused
  // submenu was not added to it.
  const Hmenu live = create_popup_menu().value();
  ASSERT_TRUE(append_menu(live, MF_STRING, 1, u"x"));
  struct Case {
    const char* name;
    uint32_t code;
  };
  // The calls run while the table is built, in the order written, and the loop below only compares
  // their codes.
  const Case cases[] = {
      {"append", append_menu(m.menu, MF_STRING, 1, u"x").error().code},
      {"append it as a submenu", append_menu(live, MF_POPUP, m.recent.value, u"x").error().code},
      {"count", get_menu_item_count(m.menu).error().code},
      {"enable", enable_menu_item(m.menu, 0, MF_BYPOSITION).error().code},
      {"get info", get_menu_item_info(m.menu, 0, true).error().code},
      {"set info", set_menu_item_info(m.menu, 0, true, info).error().code},
      {"destroy", destroy_menu(m.menu).error().code},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, ERROR_INVALID_MENU_HANDLE) << c.name;
  EXPECT_EQ(get_menu_item_count(live).value(), 1u);
  // A handle of a destroyed menu never names a new one.
  const Hmenu reused = create_menu().value();
  EXPECT_NE(reused, m.menu);
  EXPECT_NE(reused, inner);
}

TEST_F(MenuStore, MenusStayTrees) {
  const Hmenu a = create_popup_menu().value();
  const Hmenu b = create_popup_menu().value();
  const Hmenu c = create_popup_menu().value();
  const Hmenu d = create_popup_menu().value();
  ASSERT_TRUE(append_menu(a, MF_POPUP, b.value, u"b"));
  ASSERT_TRUE(append_menu(b, MF_POPUP, c.value, u"c"));
  struct Case {
    const char* name;
    Hmenu menu, submenu;
  };
  // Each case would break the tree: d in itself is a loop, a below c closes the ring a, b, c, a,
  // and c already has b as its parent.
  const Case cases[] = {
      {"itself", d, d},
      {"its root below a leaf", c, a},
      {"a submenu a second time", a, c},
  };
  for (const Case& k : cases) {
    auto r = append_menu(k.menu, MF_POPUP, k.submenu.value, u"x");
    ASSERT_FALSE(r.has_value()) << k.name;
    EXPECT_EQ(r.error().code, ERROR_INVALID_PARAMETER) << k.name;
  }
  // The counts are those from before the refused calls: c is still empty and a holds only b.
  EXPECT_EQ(get_menu_item_count(c).value(), 0u);
  EXPECT_EQ(get_menu_item_count(a).value(), 1u);

  // A chain of kMaxMenuDepth menus is the deepest; one more is refused,
  // whether the deep part is added at the bottom or at the top.
  std::vector<Hmenu> chain{create_popup_menu().value()};
  // The chain starts with one menu and each turn hangs a new one in the last, so it ends with
  // exactly kMaxMenuDepth levels.
  while (chain.size() < kMaxMenuDepth) {
    const Hmenu next = create_popup_menu().value();
    ASSERT_TRUE(append_menu(chain.back(), MF_POPUP, next.value, u"next"));
    chain.push_back(next);
  }
  EXPECT_EQ(append_menu(chain.back(), MF_POPUP, create_popup_menu().value().value, u"x").error().code,
            ERROR_INVALID_PARAMETER);
  // The new menu has nothing above it, so counting only the levels over the receiving menu would
  // let this pass; the height of the added part has to count too.
  EXPECT_EQ(append_menu(create_menu().value(), MF_POPUP, chain.front().value, u"x").error().code,
            ERROR_INVALID_PARAMETER);
  // The bottom menu goes as well, so destruction reaches through the full permitted depth.
  ASSERT_TRUE(destroy_menu(chain.front()));
  EXPECT_FALSE(is_menu(chain.back()));
}

TEST_F(MenuStore, FaultPointsFailTheirCallAndChangeNothing) {
  // One failure is armed for the subject "popup". create_menu does not use it up, the first
  // create_popup_menu does, and the second one works again.
  os::testing::fail_next(kFaultCreateMenu, 1, ERROR_NOT_ENOUGH_MEMORY, {"popup"});
  EXPECT_TRUE(create_menu().has_value());  // the subject says which kind fails
  EXPECT_EQ(create_popup_menu().error().code, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(create_popup_menu().has_value());

  const Hmenu menu = create_popup_menu().value();
  const Hmenu other = create_popup_menu().value();
  // The subject is the handle in lower-case hexadecimal, for instance "0x1a" for 26; the append to
  // the other menu therefore passes and leaves the fault armed.
  os::testing::fail_next(kFaultAppendMenu, 1, ERROR_NOT_ENOUGH_MEMORY, {fmt::format("0x{:x}", menu.value)});
  EXPECT_TRUE(append_menu(other, MF_STRING, 1, u"x"));
  EXPECT_EQ(append_menu(menu, MF_STRING, 1, u"x").error().code, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(get_menu_item_count(menu).value(), 0u);
}

// The system menu.

struct SystemItem {
  uint32_t id;
  std::u16string text;
  bool grayed;
};
// Reads the items by position, since the separator has no command to find it by. Every turn reuses
// the one buffer, so each label is copied into a string of its own.
std::vector<SystemItem> system_items(Hmenu menu) {
  std::vector<SystemItem> out;
  std::array<char16_t, 64> buffer{};
  for (uint32_t i = 0; i < get_menu_item_count(menu).value(); ++i) {
    const auto info = get_menu_item_info(menu, i, true, buffer).value();
    out.push_back({info.id, std::u16string(info.text), (info.state & MFS_GRAYED) != 0});
  }
  return out;
}

class SystemMenu : public WindowFixture {};

TEST_F(SystemMenu, HoldsTheSizingItemsAndCloseWithStatesFromTheWindow) {
  struct Case {
    const char* name;
    uint32_t style;
    int show;
    // Grayed: restore, move, size, minimize, maximize.
    std::array<bool, 5> grayed;
  };
  const Case cases[] = {
      {"normal", WS_OVERLAPPEDWINDOW, SW_SHOW, {true, false, false, false, false}},
      {"maximised", WS_OVERLAPPEDWINDOW, SW_MAXIMIZE, {false, true, true, false, true}},
      {"minimised", WS_OVERLAPPEDWINDOW, SW_MINIMIZE, {false, false, true, true, false}},
      {"fixed size without boxes", WS_CAPTION | WS_SYSMENU, SW_SHOW, {true, false, true, true, true}},
  };
  for (const Case& c : cases) {
    const Hwnd h = create(c.style);
    // The window is shown before its menu is fetched, because the expected states are those of the
    // window as it then stands.
    show_window(h, c.show);
    const Hmenu menu = get_system_menu(h, false);
    ASSERT_TRUE(menu) << c.name;
    const auto items = system_items(menu);
    ASSERT_EQ(items.size(), 7u) << c.name;
    const uint32_t ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
    const char16_t* texts[] = {u"&Restore", u"&Move", u"&Size", u"Mi&nimize", u"Ma&ximize", u"", u"&Close\tAlt+F4"};
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(items[i].id, ids[i]) << c.name << " " << i;
      EXPECT_EQ(items[i].text, texts[i]) << c.name << " " << i;
      // Only the first five items have an entry in `grayed`; the separator and Close come after
      // them.
      if (i < 5) {
        EXPECT_EQ(items[i].grayed, c.grayed[i]) << c.name << " " << i;
      }
    }
    EXPECT_FALSE(items[6].grayed) << c.name;
    EXPECT_EQ(get_menu_item_info(menu, 5, true)->type, MFT_SEPARATOR);
  }
}

TEST_F(SystemMenu, OneMenuPerWindowUntilRevertedAndGoneWithTheWindow) {
  const Hwnd h = create();
  const Hmenu menu = get_system_menu(h, false);
  EXPECT_EQ(get_system_menu(h, false), menu);
  // Reverting answers a null handle and destroys the menu; the next plain request makes a new one
  // under a different handle.
  EXPECT_FALSE(get_system_menu(h, true));
  EXPECT_FALSE(is_menu(menu));
  const Hmenu fresh = get_system_menu(h, false);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, menu);
  // Not something to hang elsewhere.
  EXPECT_EQ(append_menu(create_menu().value(), MF_POPUP, fresh.value, u"x").error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set_menu(h, fresh).error().code, ERROR_INVALID_PARAMETER);

  // No system menu comes for a window without WS_SYSMENU, for a child even with it, or for a
  // handle that names no window.
  EXPECT_FALSE(get_system_menu(create(WS_POPUP), false));
  EXPECT_FALSE(get_system_menu(create(WS_CHILD | WS_SYSMENU, h, Rect{0, 0, 10, 10}), false));
  EXPECT_FALSE(get_system_menu(Hwnd{0x1234}, false));

  ASSERT_TRUE(destroy_window(h));
  EXPECT_FALSE(is_menu(fresh));
}

TEST_F(SystemMenu, AGrayedCloseItemReadsBackAndKeepsTheWindowOpen) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const Hmenu menu = get_system_menu(h, false);
  // The answer is the state before the call, so Close starts out enabled.
  EXPECT_EQ(enable_menu_item(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED).value(), MF_ENABLED);
  EXPECT_EQ(get_menu_item_info(menu, SC_CLOSE, false)->state, MFS_GRAYED);

  send_message(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  // Bit 29 of a key message's lParam says that Alt is held. This tries the keyboard's way to
  // close, after the direct command above.
  send_message(h, WM_SYSKEYDOWN, VK_F4, 1 << 29);  // Alt+F4
  EXPECT_TRUE(is_window(h));

  EXPECT_EQ(enable_menu_item(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED).value(), MFS_GRAYED);
  // The same command now closes the window, which shows that the grayed item alone had kept it
  // open.
  send_message(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(is_window(h));
}

}  // namespace
}  // namespace os::window::menu

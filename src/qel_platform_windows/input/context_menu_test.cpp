// What a right press shows: the script's ContextMenu, or the built-in menu
// of selected text with the entries the element declared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/testing.h"
#include "os/window/menu.h"
#include "os/window/testing.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_platform_windows/input/pointer_test_support.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"

namespace qel_platform_windows::input {
namespace {

using vu::EventKind;
namespace wm = os::window::menu;

class ContextMenuTest : public PointerDispatch {
 protected:
  void SetUp() override {
    PointerDispatch::SetUp();
    os::clipboard::testing::reset_for_testing();
  }
  void TearDown() override {
    selectable_view::end_selection_gesture();
    selectable_view::set_selection_owner(nullptr);
    wm::testing::set_popup_responder({});
    PointerDispatch::TearDown();
  }
  // The press, then the menu it asked for shown.
  void right_press(float x, float y) {
    mouse(PointerPhase::Down, x, y, kRightButton);
    mouse(PointerPhase::Up, x, y, kRightButton);
    os::window::testing::pump_until_idle();
  }
  std::size_t popups() const { return wm::testing::popup_records().size(); }
  // Declares a selection menu on the view (empty: the built-in entries
  // only).
  static void declare_menu(view::View& v, std::vector<vu::SelectionMenuEntry> entries) {
    auto info = std::make_shared<vu::AccessibilityInfo>();
    info->selection_menu = std::make_shared<vu::SelectionMenuEntries>(std::move(entries));
    set_side(v, &view::ViewSideRecord::accessibility, std::move(info));
  }
  std::u16string clipboard_text() {
    for (const auto& [format, bytes] : os::clipboard::testing::contents_for_testing()) {
      if (format == os::clipboard::CF_UNICODETEXT) return os::clipboard::unicode_text(bytes);
    }
    return {};
  }
};

TEST_F(ContextMenuTest, TheViewsOnThePathDecideWhatARightPressShows) {
  const std::uint64_t context = testing::handler_bit(EventKind::ContextMenu);
  struct Case {
    const char* what;
    bool declares_menu;  // the text declares a selection menu
    bool outside_on_root;
    std::uint64_t box_handlers;
    bool menu_shown;
    Kinds expected;
  };
  const Case cases[] = {
      {"selected text under a handler shows the built-in menu", false, false, context, true, {}},
      {"a declared menu leaves the menu to the handler further out", true, false, context, false,
       {{2, EventKind::ContextMenu}}},
      {"a declared menu without a handler shows the built-in menu", true, false, 0, true, {}},
      {"only the root listens for presses outside: it hears the menu", false, true, 0, false,
       {{1, EventKind::ContextMenu}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef box = add(*surface->root_view, 2, {20, 20, 300, 200}, c.box_handlers);
    view::ViewRef text = add_text(*box, 3, {10, 10, 200, 20}, "hello world", {}, true);
    if (c.declares_menu) declare_menu(*text, {});
    if (c.outside_on_root) {
      surface->root_view->side.edit().event_flags.low = testing::handler_bit(EventKind::PressOutside);
      view::remove_from_parent(*text);
    }
    const std::size_t before = popups();
    right_press(60, 35);
    EXPECT_EQ(popups(), before + (c.menu_shown ? 1 : 0));
    const std::vector<Heard> got = heard();
    Kinds kinds_got;
    for (const Heard& h : got) kinds_got.emplace_back(h.node, h.kind);
    EXPECT_EQ(kinds_got, c.expected);
    if (!got.empty()) {
      const auto& point = std::get<vu::Point>(got[0].payload);
      EXPECT_EQ(point.page_position, (vu::PointF{60, 35}));
      // The root hears the window point as both positions; a view its own.
      EXPECT_EQ(point.position, c.outside_on_root ? (vu::PointF{60, 35}) : (vu::PointF{40, 15}));
    }
    surface->root_view->side.edit().event_flags = {};
    view::remove_from_parent(*box);
  }
}

TEST_F(ContextMenuTest, CopyNeedsASelectionAndSelectAllAlwaysActs) {
  view::ViewRef text = add_text(*surface->root_view, 3, {10, 10, 200, 20}, "hello world", {}, true);
  // Nothing selected: the copy entry (item 1) cannot be chosen.
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 1});
  right_press(30, 15);
  ASSERT_FALSE(wm::testing::popup_records().empty());
  EXPECT_EQ(wm::testing::popup_records().back().chosen, 0u);
  EXPECT_TRUE(clipboard_text().empty());
  // Select all (item 2) selects the whole text; copy then copies it.
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 2});
  right_press(30, 15);
  ASSERT_TRUE(text->text->selection->range);
  EXPECT_EQ(*text->text->selection->range, (std::pair<std::uint32_t, std::uint32_t>{0, 11}));
  selectable_view::set_selection(*text, std::pair<std::uint32_t, std::uint32_t>{6, 11});
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 1});
  right_press(30, 15);
  EXPECT_EQ(wm::testing::popup_records().back().chosen, 1u);
  EXPECT_EQ(clipboard_text(), u"world");
  // As Unicode text, ended by a 0 unit.
  const std::vector<std::uint8_t> terminated = {'w', 0, 'o', 0, 'r', 0, 'l', 0, 'd', 0, 0, 0};
  bool found = false;
  for (const auto& [format, bytes] : os::clipboard::testing::contents_for_testing()) {
    if (format == os::clipboard::CF_UNICODETEXT) found = bytes == terminated;
  }
  EXPECT_TRUE(found);
}

// A right press leaves the selection as it is, so selecting all in a
// container from its menu must end a single text's selection itself.
TEST_F(ContextMenuTest, SelectAllInAContainerEndsATextsOwnSelection) {
  view::ViewRef single = add_text(*surface->root_view, 3, {10, 10, 200, 20}, "hello world", {}, true);
  view::ViewRef container = add(*surface->root_view, 4, {10, 50, 200, 60}, 0);
  container->side.edit().semantics.edit().selectable = 1;
  view::ViewRef piece = add_text(*container, 5, {0, 0, 200, 20}, "inside", {}, true);
  selectable_view::set_selection(*single, std::pair<std::uint32_t, std::uint32_t>{0, 5});
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 2});
  right_press(30, 55);
  ASSERT_TRUE(piece->text->selection && piece->text->selection->active);
  EXPECT_EQ(piece->text->selection->range, (std::pair<std::uint32_t, std::uint32_t>{0, 6}));
  EXPECT_FALSE(single->text->selection->active);
  EXPECT_FALSE(selectable_view::selection_owner());
}

TEST_F(ContextMenuTest, ADeclaredEntryTellsNodeOneItsId) {
  view::ViewRef text = add_text(*surface->root_view, 3, {10, 10, 200, 20}, "hello world", {}, true);
  // Items: copy 1, select all 2, then the declared entries (separators
  // take no number).
  declare_menu(*text, {{.label = "Pin", .id = 7}, {.separator = true}, {.label = "Nothing", .id = 0},
                       {.label = "Off", .id = 8, .enabled = false}});
  struct Case {
    std::uint32_t item;
    bool sends;
  };
  for (const Case c : {Case{3, true}, Case{4, false}, Case{5, false}}) {
    SCOPED_TRACE(c.item);
    wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = c.item});
    right_press(30, 15);
    const std::vector<Heard> got = heard();
    if (!c.sends) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].node, vu::kRootNode);
    EXPECT_EQ(got[0].kind, EventKind::Menu);
    const auto& fields = std::get<vu::FieldList>(got[0].payload);
    EXPECT_EQ(fields, (vu::FieldList{{{"id", 7.0}}}));
  }
}

TEST_F(ContextMenuTest, TheSelectionAMenuConcernsLastsUntilTheNextPress) {
  view::ViewRef box = add(*surface->root_view, 2, {0, 0, 300, 200}, testing::handler_bit(EventKind::ContextMenu));
  view::ViewRef container = add(*box, 4, {0, 0, 300, 200}, 0);
  container->side.edit().semantics.edit().selectable = 1;
  // The container's texts select as one: the text itself is no
  // selectable text of its own.
  (void)add_text(*container, 3, {10, 10, 200, 20}, "hello world");
  right_press(30, 15);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::ContextMenu}}));
  EXPECT_EQ(surface->pending_target.borrow()->get(), container.get());
  click(250, 150);
  EXPECT_FALSE(*surface->pending_target.borrow());
}

}  // namespace
}  // namespace qel_platform_windows::input

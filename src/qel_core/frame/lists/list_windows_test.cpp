#include "qel_core/frame/lists/list_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::lists {
namespace {

using commands::testing::pv;
using messages::PropKind;

constexpr records::NodeId kList = 50;

struct ListWindowsTest : ::testing::Test, testing::CoreFixture {
  void scroll_view(records::NodeId id, records::NodeId parent, bool horizontal, float width, float height) {
    create(id, messages::element_kind::kScroll);
    style(id, {{"width", style::StyleInput::num(width)}, {"height", style::StyleInput::num(height)}});
    insert(parent, id);
    core.tree().element_mut(key(id)).scroll_view()->horizontal = horizontal;
  }
  void block(records::NodeId id, records::NodeId parent, float height) {
    create(id);
    style(id, {{"height", style::StyleInput::num(height)}});
    insert(parent, id);
  }
  // A list of 50 items of 40 points laid out in its parent's viewport.
  void nested_list(records::NodeId parent) {
    create(kList, messages::element_kind::kList);
    apply({messages::SetNativeProp{kList, pv(PropKind::Viewport, std::int64_t{1})}});
    apply({messages::SetNativeProp{kList, pv(PropKind::EstimatedItemSize, 40.0)}});
    apply({messages::SetNativeProp{kList, pv(PropKind::Count, std::int64_t{50})}});
    insert(parent, kList);
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }
  const std::vector<std::uint32_t>& nested_of(records::NodeId id) {
    return core.tree().element(key(id)).scroll_view()->nested_lists;
  }
};

// A list below a 200-point header in a 500-point scroll view sees that
// view's viewport: its content starts 200 down, and a scroll of the view
// moves its window.
TEST_F(ListWindowsTest, ANestedListWindowsAlongItsScrollView) {
  scroll_view(2, 1, false, 300, 500);
  block(4, 2, 200);
  nested_list(2);
  (void)step();
  EXPECT_EQ(list().scroller, key(2));
  EXPECT_EQ(list().scroller_depth, 1u);
  EXPECT_EQ(list().scroller_mode, commands::kScrollingViewport);
  EXPECT_EQ(nested_of(2), (std::vector<std::uint32_t>{key(kList)}));
  EXPECT_FLOAT_EQ(list().viewport, 500);
  EXPECT_FLOAT_EQ(list().window.origin, 200);
  ASSERT_TRUE(list().pass.window);
  EXPECT_EQ(list().pass.window->first, 0u);

  core.tree().element_mut(key(2)).scroll_view()->reported_y = 1200;
  core.tree().element_mut(key(2)).scroll_view()->position_valid = true;
  (void)step();
  EXPECT_FLOAT_EQ(list().scroll_offset, 1000) << "the view's offset less where the list starts";
  ASSERT_TRUE(list().pass.window);
  EXPECT_GT(list().pass.window->last, 30u);
}

// The scroll requests of a list in its parent's viewport are served by the
// list's pass: a scroll to 500 of a list 200 into its view's content
// scrolls the view to 700, once; an index scroll lands the item where it
// asks in the view. Nothing waits in the queues afterwards.
TEST_F(ListWindowsTest, ANestedListsScrollRequestsScrollItsViewOnce) {
  scroll_view(2, 1, false, 300, 500);
  block(4, 2, 200);
  nested_list(2);
  style(kList, {{"height", style::StyleInput::num(2000)}});
  (void)step();
  using messages::ViewCommand;
  using Kind = messages::ViewCommandKind;
  struct Case {
    const char* what;
    ViewCommand command;
    std::string scrolled;
  };
  const Case cases[] = {
      {"to an offset", {Kind::ScrollTo, kList, messages::ScrollCommand{0, 500, false}}, "Command 14 2 to 0 700"},
      {"to an item, centred",
       {Kind::ScrollToIndex, kList, messages::ScrollIndexCommand{20, 0.5f, std::nullopt, false}},
       "Command 14 2 to 0 770"},
      {"to the end", {Kind::ScrollToEnd, kList, messages::ScrollCommand{0, 0, false}}, "Command 14 2 to 0 1700"},
  };
  for (const Case& c : cases) {
    apply({c.command});
    const std::vector<std::string> lines = only(step(), "Command 14 2");
    EXPECT_EQ(lines, std::vector<std::string>{c.scrolled}) << c.what;
    EXPECT_TRUE(list().window.requests.empty()) << c.what;
    EXPECT_TRUE(core.dispatcher.view_commands().empty()) << c.what;
    EXPECT_TRUE(only(step(), "Command 14").empty()) << c.what << ": served once";
  }
}

// The scroller is the nearest scroll view on the list's axis, however many
// views on the other axis lie between; a modal holds a list without
// scrolling it, with its own height as the viewport.
TEST_F(ListWindowsTest, TheScrollerIsTheNearestViewportOnTheListsAxis) {
  scroll_view(2, 1, false, 300, 500);
  scroll_view(4, 2, true, 300, 450);
  nested_list(4);
  (void)step();
  EXPECT_EQ(list().scroller, key(2));
  EXPECT_EQ(list().scroller_depth, 2u);
  EXPECT_TRUE(nested_of(4).empty());
  EXPECT_EQ(nested_of(2), (std::vector<std::uint32_t>{key(kList)}));

  testing::CoreFixture modal_core;
  modal_core.create(6, messages::element_kind::kModal);
  modal_core.style(6, {{"height", style::StyleInput::num(320)}});
  modal_core.insert(1, 6);
  modal_core.create(kList, messages::element_kind::kList);
  modal_core.apply({messages::SetNativeProp{kList, pv(PropKind::Viewport, std::int64_t{1})}});
  modal_core.insert(6, kList);
  (void)modal_core.step();
  const commands::ListState& held = *modal_core.core.dispatcher.list_state(kList);
  EXPECT_EQ(held.scroller, modal_core.key(6));
  EXPECT_EQ(held.scroller_mode, commands::kFixedViewport);
  const float modal_height =
      modal_core.core.tree().layout_tree().node(*modal_core.core.tree().element(modal_core.key(6)).layout).layout.size.height;
  EXPECT_FLOAT_EQ(held.viewport, modal_height);
}

// A nested list moved into another scroll view leaves the first one's
// nested lists, and that view's sticky list is sent again when the list
// had sticky rows there.
TEST_F(ListWindowsTest, AMovedNestedListChangesScroller) {
  scroll_view(2, 1, false, 300, 500);
  scroll_view(4, 1, false, 300, 500);
  nested_list(2);
  (void)step();
  list().window.sticky.push_back(list::StickyRecord{});
  remove(2, kList);
  insert(4, kList);
  (void)step();
  EXPECT_EQ(list().scroller, key(4));
  EXPECT_TRUE(nested_of(2).empty());
  EXPECT_EQ(nested_of(4), (std::vector<std::uint32_t>{key(kList)}));
  // The list pass named the first view for its sticky list, and the
  // sticky phase of the same frame update took it.
  EXPECT_TRUE(core.sticky_changed.empty());

  // A nested list that goes leaves its scroller too.
  remove(4, kList);
  release(kList);
  (void)step();
  EXPECT_TRUE(nested_of(4).empty());
}

// The row that holds the top provider of a slot with nothing placed stays
// in its list's window; once another provider is on top it no longer does.
TEST_F(ListWindowsTest, RowsHoldingATopSlotProviderArePinned) {
  create(kList, messages::element_kind::kList);
  style(kList, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
  insert(1, kList);
  apply({messages::SetNativeProp{kList, pv(PropKind::Count, std::int64_t{100})}});
  create(60);
  insert(kList, 60);
  create(62);
  insert(60, 62);
  list().set_slot(list::SlotKind::Cell, 7, 60);
  list().slots[7].bound_item = list().slots[7].content_item = 40;
  state::ProvidedSlot& slot = core.slot_table.slots[state::SlotKey{1, "title"}];
  slot.providers = {62};
  (void)step();
  EXPECT_EQ(core.pinned_rows, (std::vector<std::uint32_t>{key(60)}));
  EXPECT_EQ(list().window.pinned, (std::vector<std::uint32_t>{40}));

  create(64);
  insert(1, 64);
  slot.providers.push_back(64);
  (void)step();
  EXPECT_TRUE(core.pinned_rows.empty());
  EXPECT_TRUE(list().window.pinned.empty());
}

}  // namespace
}  // namespace qel_core::frame::lists

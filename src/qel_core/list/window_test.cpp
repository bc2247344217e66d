#include "qel_core/list/window.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qel_core::list {
namespace {

class ListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.count = 1000;
    list.estimated_size = 50;
    list.viewport = 500;
  }

  void pass(bool viewability = false) { update_window(list, window, true, viewability, out); }

  // The script renders every binding it was sent.
  void render_bindings() {
    for (const RowBinding& b : out.bindings) {
      list.slots[b.slot].content_item = b.item;
      list.slots[b.slot].ready_item = b.item;
    }
  }

  std::uint32_t last_bound() const {
    std::uint32_t last = 0;
    for (const RowBinding& b : out.bindings) last = std::max(last, b.item);
    return last;
  }

  ListState list;
  ListWindow window;
  WindowResult out;
};

TEST_F(ListWindowTest, FirstPassAssignsThreeViewportsAndBindsTheVisibleRows) {
  pass();
  // The 500 above the content start are added below: rows down to 1,500.
  ASSERT_TRUE(out.window);
  EXPECT_EQ(*out.window, (ItemRange{0, 30}));
  EXPECT_EQ(list.slot_of_item.size(), 31u);
  // The ten visible rows and the two that a wheel step of two notches
  // (96 px) brings in below them.
  constexpr std::uint32_t bound = 12;
  ASSERT_EQ(out.bindings.size(), bound);
  for (std::uint32_t i = 0; i < bound; ++i) EXPECT_EQ(out.bindings[i].item, i);
  EXPECT_TRUE(out.unbound_rows);
  EXPECT_FALSE(list.dirty);

  // A second pass without movement sends nothing again.
  render_bindings();
  pass();
  EXPECT_TRUE(out.bindings.empty());
}

TEST_F(ListWindowTest, BindingsReachFurtherAheadWhileScrollingSlowly) {
  struct Case {
    float step;
    float beyond;  // how far past the visible end bindings may reach
  };
  for (Case c : {Case{40, 160}, Case{600, 0}}) {
    SetUp();
    list.slots.clear();
    list.free_slots.clear();
    list.slot_of_item.clear();
    list.scroll_offset = 0;
    list.scroll_velocity = 0;
    pass();
    render_bindings();
    for (int i = 0; i < 5; ++i) {
      list.set_scroll_offset(list.scroll_offset + c.step, true);
      pass();
      float visible_end = list.scroll_offset + list.viewport;
      ASSERT_FALSE(out.bindings.empty()) << c.step;
      EXPECT_LT(list.row_start(last_bound()).start, visible_end + c.beyond) << c.step;
      EXPECT_GE(list.row_start(last_bound()).start + 50, visible_end + c.beyond) << c.step;
      // Nothing above the visible part is bound while moving forward.
      for (const RowBinding& b : out.bindings) {
        EXPECT_GT(list.row_start(b.item).start + 50, list.scroll_offset) << c.step;
      }
      render_bindings();
    }
  }
}

// A list that is not moving binds the rows within a wheel step of both
// edges of its visible part, so that a wheel turn, which moves the shown
// part before the pass hears of it, first shows rows already rendered.
TEST_F(ListWindowTest, AStillListBindsTheRowsWithinAWheelStepOfItsVisiblePart) {
  struct Case {
    const char* name;
    float estimated, viewport, header, offset;
    std::uint32_t first, last;  // the items bound
  };
  for (Case c : {
           // Rows of 50 in 500: 0 to 9 shown, 10 and 11 start within 96 below.
           Case{"at the start", 50, 500, 0, 0, 0, 11},
           // Shown 100 to 109; 98 ends past 4,904 and 111 starts before 5,596.
           Case{"in the middle", 50, 500, 0, 5000, 98, 111},
           // A header of 24 and rows of 24 in 240: 0 to 8 shown, 9 to 12 ahead.
           Case{"below a header", 24, 240, 24, 0, 0, 12},
       }) {
    ListState fresh;
    list = fresh;
    window = ListWindow{};
    list.count = 1000;
    list.estimated_size = c.estimated;
    list.viewport = c.viewport;
    if (c.header > 0) {
      list.header_slot = 0;
      list.header_size = c.header;
    }
    list.scroll_offset = c.offset;
    pass();
    ASSERT_FALSE(out.bindings.empty()) << c.name;
    EXPECT_EQ(out.bindings.front().item, c.first) << c.name;
    EXPECT_EQ(out.bindings.back().item, c.last) << c.name;
    EXPECT_EQ(out.bindings.size(), c.last - c.first + 1) << c.name;
  }
}

TEST_F(ListWindowTest, ComponentRenderedRowsBindAtOnceAndCarriedOnesComeFirst) {
  window.script_bound = false;
  window.carried = {{99, 7}};
  pass();
  ASSERT_EQ(out.bindings.size(), 32u);
  EXPECT_EQ(out.bindings.front(), (RowBinding{99, 7}));
  EXPECT_EQ(out.bindings.back().item, 30u);
  EXPECT_TRUE(window.carried.empty());
  EXPECT_FALSE(out.unbound_rows);
}

TEST_F(ListWindowTest, SlotsLeavingTheWindowAreReusedForShownItems) {
  pass();
  render_bindings();
  list.set_scroll_offset(5000, true);
  pass();
  // Only the window's items hold slots; none was added.
  EXPECT_EQ(list.slots.size(), 31u);
  EXPECT_EQ(list.slot_of_item.size(), 31u);
  for (const auto& [item, slot] : list.slot_of_item) {
    EXPECT_GE(item, out.window->first);
    EXPECT_LE(item, out.window->last);
  }
  // Pinned items keep their slot wherever the window is.
  window.pinned = {3};
  pass();
  EXPECT_TRUE(list.slot_of_item.contains(3));
  EXPECT_EQ(window.pinned, (std::vector<std::uint32_t>{3}));
}

TEST_F(ListWindowTest, EmptyListsReleaseEverySlot) {
  pass();
  list.set_count(0);
  pass();
  EXPECT_TRUE(list.slot_of_item.empty());
  EXPECT_FALSE(out.window);
  EXPECT_FALSE(out.load_more);
}

TEST_F(ListWindowTest, LoadMoreOncePerCount) {
  list.count = 30;  // content 1,500
  list.load_more_threshold = 0.5f;
  list.load_more_at_start_threshold = 0.1f;
  pass();
  EXPECT_FALSE(out.load_more);
  // Not scrolled yet: the start report waits.
  EXPECT_FALSE(out.load_more_at_start);
  list.set_scroll_offset(800, true);
  pass();
  EXPECT_TRUE(out.load_more);
  list.set_scroll_offset(1000, true);
  pass();
  EXPECT_FALSE(out.load_more);
  list.set_count(40);
  list.set_scroll_offset(1300, true);
  pass();
  EXPECT_TRUE(out.load_more);
  // Back at the start it fires, and again only after leaving the start.
  list.set_scroll_offset(0, true);
  pass();
  EXPECT_TRUE(out.load_more_at_start);
  pass();
  EXPECT_FALSE(out.load_more_at_start);
  list.set_scroll_offset(400, true);
  pass();
  list.set_scroll_offset(0, true);
  pass();
  EXPECT_TRUE(out.load_more_at_start);
}

TEST_F(ListWindowTest, ViewableRangeReportsChangesAndNoneOnce) {
  list.count = 5;
  list.set_slot(SlotKind::Footer, 0, 77);
  list.footer_size = 3000;
  pass(true);
  ASSERT_TRUE(out.viewable_changed);
  EXPECT_EQ(out.viewable, (ItemRange{0, 4}));
  pass(true);
  EXPECT_FALSE(out.viewable_changed);
  list.set_scroll_offset(1000, true);
  pass(true);
  EXPECT_TRUE(out.viewable_changed);
  EXPECT_FALSE(out.viewable);
  pass(true);
  EXPECT_FALSE(out.viewable_changed);
}

TEST_F(ListWindowTest, ViewabilityThresholds) {
  list.estimated_size = 100;
  struct Case {
    std::optional<float> coverage, visible;
    float offset;
    std::uint32_t first;
  };
  // Row 0 (0 to 100) shows its last `100 - offset` pixels.
  const Case cases[] = {
      {std::nullopt, 0.5f, 60, 1},  // shows 40 of 100: not viewable
      {std::nullopt, 0.5f, 40, 0},  // shows 60
      {0.5f, std::nullopt, 40, 1},  // 60 of a 500 viewport is too little
      {std::nullopt, std::nullopt, 99, 0},
  };
  for (const Case& c : cases) {
    window = ListWindow{};
    window.view_area_coverage = c.coverage;
    window.item_visible = c.visible;
    list.scroll_offset = c.offset;
    pass(true);
    ASSERT_TRUE(out.viewable) << c.offset;
    EXPECT_EQ(out.viewable->first, c.first) << c.offset;
  }
}

TEST_F(ListWindowTest, SizeChangesAboveTheViewportKeepTheContentStill) {
  struct Case {
    const char* name;
    float offset;
    std::uint32_t item;
    float size;
    float compensation;
  };
  const Case cases[] = {
      {"wholly above", 1000, 5, 80, 30},
      {"below the viewport start", 1000, 25, 80, 0},
      {"straddling by 1", 1001, 20, 80, 0},
      {"straddling by 3", 1003, 20, 80, 30},
  };
  for (const Case& c : cases) {
    SetUp();
    list.measured.clear();
    list.row_deltas.clear();
    list.scroll_offset = c.offset;
    float got = take_row_sizes(list, window, {{c.item, c.size}});
    EXPECT_FLOAT_EQ(got, c.compensation) << c.name;
    EXPECT_FLOAT_EQ(list.scroll_offset, c.offset + c.compensation) << c.name;
    EXPECT_FLOAT_EQ(list.measured.at(c.item), c.size) << c.name;
  }
  // The same size again changes nothing; a NaN size forgets the item.
  list.scroll_offset = 1000;
  EXPECT_FLOAT_EQ(take_row_sizes(list, window, {{20, 80}}), 0);
  take_row_sizes(list, window, {{20, std::numeric_limits<float>::quiet_NaN()}});
  EXPECT_FALSE(list.measured.contains(20));
  EXPECT_TRUE(list.row_deltas.empty());
}

TEST_F(ListWindowTest, StickyHeadersKeepTheirRows) {
  list.set_sticky_headers({0, 10, 40});
  list.scroll_offset = 2600;  // item 40 starts at 2000, 10 at 500
  pass();
  EXPECT_EQ(out.sticky_current, 40u);
  EXPECT_EQ(out.sticky_previous, 10u);
  EXPECT_TRUE(list.slot_of_item.contains(10));
  EXPECT_TRUE(list.slot_of_item.contains(40));
  bool bound_10 = false;
  for (const RowBinding& b : out.bindings) bound_10 |= b.item == 10;
  EXPECT_TRUE(bound_10);
}

}  // namespace
}  // namespace qel_core::list

#include "qel_core/commands/list_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/commands/dispatcher.h"

namespace qel_core::commands {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// 100 items of 10 in one column, a viewport of 50 at offset 200: the window
// shows items 20 to 24.
ListState scrolled_list(float delta) {
  ListState list;
  list.item_count = 100;
  list.estimated_item_size = 10;
  list.viewport_length = 50;
  list.scroll_offset = 200;
  list.last_scroll_delta = delta;
  return list;
}

ListCell wants(std::uint32_t item) { return ListCell{item, std::nullopt, 1}; }

// Settles every pending cell, one pass each, and answers the items in the
// order they were settled.
std::vector<std::uint32_t> settle_all(ListState& list) {
  std::vector<std::uint32_t> order;
  for (int guard = 0; guard < 100; ++guard) {
    SettlePass pass{.budget = 1};
    bool more = settle_cells(list, pass, 8);
    for (const SettledCells& r : pass.output) {
      for (auto [cell, item] : r.cells) order.push_back(item);
    }
    if (!more) break;
  }
  return order;
}

TEST(ListCellSettling, TheScrollDirectionChoosesWhichSideComesFirst) {
  // Cells wanting items below the window (27, 25), inside it (22) and above
  // it (15, 18).
  const std::uint32_t items[] = {27, 15, 22, 25, 18};
  struct Case {
    const char* name;
    float delta;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {"towards the end", 5.0f, {25, 27, 22, 18, 15}},
      {"no movement counts as towards the end", 0.0f, {25, 27, 22, 18, 15}},
      {"towards the start", -5.0f, {22, 18, 15, 25, 27}},
      {"NaN counts as towards the start", std::numeric_limits<float>::quiet_NaN(), {22, 18, 15, 25, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState list = scrolled_list(c.delta);
    for (std::uint32_t item : items) list.cells.push_back(wants(item));
    EXPECT_EQ(settle_all(list), c.order);
    for (const ListCell& cell : list.cells) {
      EXPECT_EQ(cell.rendered, cell.requested);
      EXPECT_EQ(cell.mark, 0);
    }
  }
}

TEST(ListCellSettling, EqualDistancesOnOneSideKeepCellOrder) {
  ListState list = scrolled_list(1);
  // Items 23 and 21 both reach into the window: distance 0; the earlier
  // cell goes first whatever its item.
  list.cells = {wants(23), wants(21)};
  EXPECT_EQ(settle_all(list), (std::vector<std::uint32_t>{23, 21}));
}

TEST(ListCellSettling, OnlyCellsWithARequestedItemThatTheyDoNotShowArePending) {
  ListState list = scrolled_list(1);
  list.cells = {ListCell{std::nullopt, 4, 1}, ListCell{21, 21, 1}};
  SettlePass pass{.budget = 1};
  EXPECT_FALSE(settle_cells(list, pass, 8));
  EXPECT_TRUE(pass.output.empty());
  EXPECT_EQ(pass.budget, 1u);
}

TEST(ListCellSettling, WithoutBudgetNothingChanges) {
  ListState list = scrolled_list(1);
  list.cells = {wants(21)};
  SettlePass pass{.budget = 0};
  EXPECT_TRUE(settle_cells(list, pass, 8));
  EXPECT_FALSE(list.cells[0].rendered);
  EXPECT_EQ(pass.served, 0u);
}

TEST(ListCellSettling, AnEndAnchoredListMeasuresItsWindowFromTheEnd) {
  ListState list = scrolled_list(1);
  list.end_anchored = true;
  list.scroll_offset = 0;
  // Content 1,000 long: the window is its last 50, items 95 to 99.
  EXPECT_EQ(visible_window(list), (std::pair{950.0f, 1000.0f}));
  list.content_end = true;
  list.end_anchored = false;
  list.item_count = 2;
  // 20 of content at the end of a 50 viewport: the window starts 30 before it.
  EXPECT_EQ(visible_window(list), (std::pair{-30.0f, 20.0f}));
}

TEST(ListGeometry, RowsUseMeasuredSizesOnceAnyIsMeasured) {
  ListState list;
  list.item_count = 6;
  list.estimated_item_size = 10;
  EXPECT_EQ(item_offset(list, 3), 30.0f);
  list.measured = {std::nullopt, 25.0f, -4.0f};
  EXPECT_EQ(row_size(list, 0), 10.0f);
  EXPECT_EQ(row_size(list, 1), 25.0f);
  EXPECT_EQ(row_size(list, 2), 0.0f);
  list.columns = 2;
  EXPECT_EQ(row_size(list, 0), 25.0f);
  EXPECT_EQ(row_size(list, 2), 10.0f);
  EXPECT_EQ(row_size(list, 1), 0.0f);
  EXPECT_EQ(row_extent(list), 25.0f + 0.0f + 10.0f);
}

TEST(ListGeometry, ScrollDeltasFollowTheSettersRules) {
  ListState list = scrolled_list(0);
  set_scroll_offset(list, 201);  // within 2: kept
  EXPECT_EQ(list.scroll_offset, 200.0f);
  set_scroll_offset(list, 240);
  EXPECT_EQ(list.last_scroll_delta, 40.0f);
  set_scroll_offset(list, 250);  // 10 is below three quarters of 40
  EXPECT_EQ(list.last_scroll_delta, 30.0f);
  set_scroll_offset(list, 200);
  EXPECT_EQ(list.last_scroll_delta, -50.0f);
  list.end_anchored = true;
  set_scroll_offset(list, 300);
  EXPECT_EQ(list.last_scroll_delta, -100.0f);
}

TEST(ListCellPasses, AListWithPendingCellsIsServedOncePerPassAndGoesBehind) {
  Dispatcher d;
  for (NodeId id : {2, 4, 6}) ASSERT_TRUE(d.apply_op({op_record::CreateElement{id, 4}}));  // lists
  for (NodeId id : {2, 4}) {
    ListState* list = d.list_state(id);
    ASSERT_TRUE(list);
    *list = scrolled_list(1);
    list->cells = {wants(21), wants(22)};
  }
  d.list_state(6)->cells = {ListCell{5, 5, 0}};
  for (NodeId id : {2, 4, 6, 2}) d.queue_list(id);
  EXPECT_EQ(d.pending_lists(), (std::vector<NodeId>{2, 4, 6}));

  SettlePass pass;
  d.settle_pass(pass);
  ASSERT_EQ(pass.output.size(), 1u);
  EXPECT_EQ(pass.output[0].list, 2u);
  EXPECT_EQ(pass.output[0].cells, (Pairs{{0, 21}}));
  // 6 had nothing pending and left; 2 goes behind 4.
  EXPECT_EQ(d.pending_lists(), (std::vector<NodeId>{4, 2}));

  d.settle_pass(pass);
  EXPECT_EQ(pass.output.back().list, 4u);
  EXPECT_EQ(d.pending_lists(), (std::vector<NodeId>{2, 4}));
  d.settle_pass(pass);
  d.settle_pass(pass);
  EXPECT_TRUE(d.pending_lists().empty());
  EXPECT_EQ(pass.output.size(), 4u);
  for (const SettledCells& r : pass.output) EXPECT_EQ(r.cells.size(), 1u);

  // A released list leaves the queue.
  d.list_state(2)->cells[0].rendered.reset();
  d.queue_list(2);
  ASSERT_TRUE(d.apply_op({op_record::ReleaseNodeRecord{2}}));
  d.settle_pass(pass);
  EXPECT_TRUE(d.pending_lists().empty());
}

}  // namespace
}  // namespace qel_core::commands

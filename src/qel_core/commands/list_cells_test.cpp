#include "qel_core/commands/list_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/list/window.h"

namespace qel_core::commands {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// 100 items of 10 in one column, a viewport of 50 at offset 200: the window
// shows items 20 to 24.
ListState scrolled_list(float delta) {
  ListState list;
  list.count = 100;
  list.estimated_size = 10;
  list.viewport = 50;
  list.scroll_offset = 200;
  list.scroll_velocity = delta;
  return list;
}

list::CellSlot wants(std::uint32_t item) { return list::CellSlot{.bound_item = item, .marked_item = item}; }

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
    for (std::uint32_t item : items) list.slots.push_back(wants(item));
    EXPECT_EQ(settle_all(list), c.order);
    for (const list::CellSlot& cell : list.slots) {
      EXPECT_EQ(cell.content_item, cell.bound_item);
    }
  }
}

// A pending cell is a hole in a frame before the next commit when a wheel
// turn can bring its row into view: its row overlaps the window widened by
// the wheel lead, at most a viewport. 100 rows of 10, a viewport of 200 at
// offset 300: the window shows 300 to 500, the lead reaches 204 to 596; a
// viewport of 50 at 200 reaches only 150 to 300; moving faster than a
// viewport a step, the list keeps no lead.
TEST(ListCellSettling, ACellIsPendingInViewOnlyForARowAWheelTurnCanReach) {
  struct Case {
    const char* name;
    float viewport, offset, delta;
    list::CellSlot cell;
    bool pending;
  } cases[] = {
      {"inside the window", 200, 300, 0, wants(42), true},
      {"below the window, within the lead", 200, 300, 0, wants(55), true},
      {"the last row the lead reaches", 200, 300, 0, wants(59), true},
      {"starting at the lead's end", 200, 300, 0, wants(60), false},
      {"the first row the lead reaches", 200, 300, 0, wants(20), true},
      {"ending before the lead's start", 200, 300, 0, wants(19), false},
      {"far ahead", 200, 300, 0, wants(90), false},
      {"a short list's lead is a viewport: its last row", 50, 200, 0, wants(29), true},
      {"a short list's lead is a viewport: past it", 50, 200, 0, wants(30), false},
      {"a short list's lead is a viewport: before it", 50, 200, 0, wants(14), false},
      {"moving slowly keeps the lead", 200, 300, 150, wants(55), true},
      {"moving fast keeps none: below the window", 200, 300, 250, wants(55), false},
      {"moving fast keeps none: inside the window", 200, 300, -250, wants(42), true},
      {"inside but already shown", 200, 300, 0, list::CellSlot{.bound_item = 42, .content_item = 42, .marked_item = 42},
       false},
      {"inside but its binding not sent", 200, 300, 0, list::CellSlot{.bound_item = 42}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState list = scrolled_list(c.delta);
    list.viewport = c.viewport;
    list.scroll_offset = c.offset;
    list.slots = {wants(95), c.cell};
    list.slots[0].content_item = 95;
    EXPECT_EQ(visible_cell_pending(list), c.pending);
  }
}

// Past the row budget a pass takes only the cells a wheel turn can reach
// (items 15 to 29 around the window of 20 to 24), nearest first, and
// leaves the others pending.
TEST(ListCellSettling, PastTheBudgetOnlyCellsAWheelTurnCanReachAreTaken) {
  ListState list = scrolled_list(0);
  for (std::uint32_t item : {40u, 22u, 14u, 27u, 15u, 30u}) list.slots.push_back(wants(item));
  std::vector<std::uint32_t> order;
  for (int guard = 0; guard < 10; ++guard) {
    SettlePass pass{.budget = 1, .visible_only = true};
    settle_cells(list, pass, 8);
    if (pass.output.empty()) break;
    for (auto [cell, item] : pass.output[0].cells) order.push_back(item);
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{27, 22, 15}));
  EXPECT_FALSE(visible_cell_pending(list));
  for (std::uint32_t slot : {0u, 2u, 5u}) EXPECT_FALSE(list.slots[slot].content_item) << slot;
}

TEST(ListCellSettling, EqualDistancesOnOneSideKeepCellOrder) {
  ListState list = scrolled_list(1);
  // Items 23 and 21 both reach into the window: distance 0; the earlier
  // cell goes first whatever its item.
  list.slots = {wants(23), wants(21)};
  EXPECT_EQ(settle_all(list), (std::vector<std::uint32_t>{23, 21}));
}

TEST(ListCellSettling, OnlyCellsWithARequestedItemThatTheyDoNotShowArePending) {
  ListState list = scrolled_list(1);
  // A slot whose binding was not sent yet waits too.
  list.slots = {list::CellSlot{.content_item = 4}, list::CellSlot{.bound_item = 21, .content_item = 21},
                list::CellSlot{.bound_item = 22}};
  SettlePass pass{.budget = 1};
  EXPECT_FALSE(settle_cells(list, pass, 8));
  EXPECT_TRUE(pass.output.empty());
  EXPECT_EQ(pass.budget, 1u);
}

TEST(ListCellSettling, WithoutBudgetNothingChanges) {
  ListState list = scrolled_list(1);
  list.slots = {wants(21)};
  SettlePass pass{.budget = 0};
  EXPECT_TRUE(settle_cells(list, pass, 8));
  EXPECT_FALSE(list.slots[0].content_item);
  EXPECT_EQ(pass.served, 0u);
}

TEST(ListCellSettling, AnInvertedListMeasuresItsWindowFromTheEnd) {
  // Content 1,000 long, inverted at offset 0: the window is its last 50, so
  // a cell wanting item 90 (ahead of it towards the start) comes after one
  // wanting item 99 inside it when scrolling towards the start.
  ListState list = scrolled_list(-1);
  list.inverted = true;
  list.scroll_offset = 0;
  list.slots = {wants(90), wants(99)};
  EXPECT_EQ(settle_all(list), (std::vector<std::uint32_t>{99, 90}));
  EXPECT_FLOAT_EQ(list::visible_position(list), 950);
  // 20 of content at the end of a 50 viewport: the window starts 30 before it.
  list.inverted = false;
  list.end_aligned = true;
  list.count = 2;
  EXPECT_FLOAT_EQ(list::visible_position(list), -30);
}

TEST(ListCellPasses, AListWithPendingCellsIsServedOncePerPassAndGoesBehind) {
  Dispatcher d;
  for (NodeId id : {2, 4, 6}) ASSERT_TRUE(d.apply_op({messages::CreateElement{id, 4}}));  // lists
  for (NodeId id : {2, 4}) {
    ListState* list = d.list_state(id);
    ASSERT_TRUE(list);
    *list = scrolled_list(1);
    list->slots = {wants(21), wants(22)};
  }
  d.list_state(6)->slots = {list::CellSlot{.bound_item = 5, .content_item = 5, .marked_item = 5}};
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
  d.list_state(2)->slots[0].content_item.reset();
  d.queue_list(2);
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{2}}));
  d.settle_pass(pass);
  EXPECT_TRUE(d.pending_lists().empty());
}

}  // namespace
}  // namespace qel_core::commands

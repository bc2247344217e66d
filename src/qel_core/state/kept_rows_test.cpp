#include "qel_core/state/kept_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::state {
namespace {

using Rows = std::vector<std::uint32_t>;

// Lists whose rows are given as the list pass leaves them: each row element
// is a child of its list, shown in the slot of its index.
struct KeptRows : ::testing::Test, frame::testing::CoreFixture {
  commands::ListState& list(records::NodeId id) { return *core.dispatcher.list_state(id); }
  void make_list(records::NodeId id, records::NodeId parent, std::uint32_t count) {
    create(id, messages::element_kind::kList);
    insert(parent, id);
    list(id).set_count(count);
  }
  // Row element `row` shows item `item` of list `list_id`.
  void row(records::NodeId list_id, records::NodeId row, std::uint32_t item) {
    create(row);
    insert(list_id, row);
    list::CellSlot slot;
    slot.bound_item = slot.content_item = item;
    slot.node = row;
    list(list_id).slots.push_back(slot);
  }
  void focus(records::NodeId id) {
    tree::classes::FocusRecord& f = core.tree().class_context().focus;
    f.focused_not_root = true;
    f.key = key(id);
    f.id = id;
  }
};

// The focused row keeps the rows either side of it, within the list.
TEST_F(KeptRows, TheFocusedRowKeepsItsNeighbours) {
  struct Case {
    std::uint32_t item;
    Rows kept;
  };
  const Case cases[] = {{0, {0, 1}}, {4, {3, 4, 5}}, {9, {8, 9}}};
  make_list(2, 1, 10);
  for (const Case& c : cases) {
    const records::NodeId row_id = 100 + c.item;
    row(2, row_id, c.item);
    create(200 + c.item);
    insert(row_id, 200 + c.item);
    focus(200 + c.item);
    keep_rows(core);
    EXPECT_EQ(list(2).kept_items, c.kept) << "focus in row " << c.item;
  }
}

// A held node nested in two lists keeps its row in each, without
// neighbours; when nothing is held or focused any more, each list is
// handed an empty set once.
TEST_F(KeptRows, HeldNodesKeepTheirRowsInEveryListAndLeavingReleasesThem) {
  make_list(2, 1, 10);
  row(2, 10, 3);
  make_list(3, 10, 5);
  row(3, 20, 2);
  create(30);
  insert(20, 30);
  core.reported_ids = {30, 999};  // an id of no node is skipped
  keep_rows(core);
  EXPECT_EQ(list(2).kept_items, (Rows{3}));
  EXPECT_EQ(list(3).kept_items, (Rows{2}));
  EXPECT_EQ(core.kept_row_lists, (std::vector<std::uint32_t>{key(2), key(3)}));

  core.reported_ids.clear();
  list(2).dirty = list(3).dirty = false;
  keep_rows(core);
  EXPECT_TRUE(list(2).kept_items.empty());
  EXPECT_TRUE(list(3).kept_items.empty());
  EXPECT_TRUE(list(2).dirty) << "the list lays its window out again";
  EXPECT_TRUE(core.kept_row_lists.empty());
}

// A row that is still being filled (its slot shows another item than the
// one it is bound to) keeps nothing.
TEST_F(KeptRows, ARowNotShowingItsItemKeepsNothing) {
  make_list(2, 1, 10);
  row(2, 10, 3);
  list(2).slots.back().content_item = 7;
  core.reported_ids = {10};
  keep_rows(core);
  EXPECT_TRUE(list(2).kept_items.empty());
}

}  // namespace
}  // namespace qel_core::state

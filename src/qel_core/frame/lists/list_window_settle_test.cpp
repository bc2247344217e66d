#include "qel_core/frame/lists/list_window_settle.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::frame::lists {
namespace {

namespace c = core::components;
namespace r = element::reactive;
using node_id::NodeId;

// A component list (its record made by a mount) under a host instance, in
// a core whose watch step settles list windows.
struct ListWindowSettle : ::testing::Test, testing::CoreFixture {
  void SetUp() override {
    r::set_current_runtime(&runtime);
    const std::uint32_t o = r::create_owner();
    owner = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
    entered = r::enter_owner(owner);
    create(c::testing::kHost);
    insert(1, c::testing::kHost);
    (void)core.components.put(c::testing::kHost, c::new_instance_record(c::NoObject{}, nullptr, {}, std::nullopt));
    list = core.components.take_node_id();
    create(list, c::element_kind::kList);
    insert(c::testing::kHost, list);
    c::ListSpec spec;
    spec.fixed_count = 20;
    spec.row_builder = c::make_row_builder([this](std::uint32_t row, r::ReactiveHandle) {
      built.push_back(row);
      return std::optional<c::ElementBuilder>(c::testing::element());
    });
    spec.owner = owner;
    c::mount_list(core.components, list, c::testing::kHost, std::move(spec));
    core.settle_list_window = settle_list_window;
  }
  void TearDown() override {
    r::restore_owner(entered);
    element::owner::dispose_owner_handle(owner);
    r::set_current_runtime(nullptr);
  }
  c::ListRecord& record() { return core.components.list_records.at(list); }
  bool settle(core::PendingListWindow entry, bool& rerun) { return settle_list_window(core, entry, rerun); }

  r::OptionalHandle owner;
  r::EnterOwnerGuard entered;
  NodeId list = 0;
  std::vector<std::uint32_t> built;
};

// A pair past the cells grows them with empty slots up to its position;
// two new cells take NodeIds 2 apart, and each tells the list its row.
TEST_F(ListWindowSettle, NewCellsFillTheirSlots) {
  bool rerun = false;
  EXPECT_FALSE(settle({list, 0, {{7, 3}}}, rerun));
  EXPECT_TRUE(rerun);
  ASSERT_EQ(record().slot_instances.size(), 8u);
  ASSERT_EQ(record().inner_instances.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(record().slot_instances[i], 0u) << i;
  const NodeId seventh = record().slot_instances[7];
  EXPECT_NE(seventh, 0u);
  EXPECT_EQ(core.dispatcher.list_state(list)->slots[7].content_item, 3u) << "the cell index reached the list";

  EXPECT_FALSE(settle({list, 0, {{0, 0}, {1, 1}}}, rerun));
  EXPECT_EQ(record().slot_instances[1], record().slot_instances[0] + 2);
  EXPECT_EQ(core.dispatcher.child_ids(list),
            (std::vector<NodeId>{seventh, record().slot_instances[0], record().slot_instances[1]}));
}

// A slot-named list's cell holds a view, which takes the id after the
// cell's.
TEST_F(ListWindowSettle, AWrappedCellsViewTakesTheNextId) {
  record().slot_named = true;
  bool rerun = false;
  EXPECT_FALSE(settle({list, 0, {{0, 4}}}, rerun));
  const NodeId cell = record().slot_instances[0];
  EXPECT_EQ(record().inner_instances[0], cell + 2);
  EXPECT_EQ(core.dispatcher.child_ids(cell), (std::vector<NodeId>{cell + 2}));
}

// Two pairs for one slot: the first makes the cell, the second hands it
// its row.
TEST_F(ListWindowSettle, ASecondPairForASlotReusesItsCell) {
  bool rerun = false;
  EXPECT_FALSE(settle({list, 0, {{2, 5}, {2, 9}}}, rerun));
  ASSERT_EQ(record().slot_instances.size(), 3u);
  EXPECT_EQ(core.dispatcher.child_ids(list).size(), 1u);
  const c::ComponentInstance* instance = core.components.find(record().slot_instances[2]);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(std::get<c::ListRowObject>(instance->object).second, 9u);
  EXPECT_EQ(core.dispatcher.list_state(list)->slots[2].content_item, 9u);
}

// Entries that cannot be settled: a list with no record yet stays pending
// without asking for a rerun; an empty entry is done and still asks; a
// list element that is gone takes its entry with it.
TEST_F(ListWindowSettle, EntriesWaitForTheirListOrAreDropped) {
  create(40, c::element_kind::kList);
  insert(c::testing::kHost, 40);
  struct Case {
    const char* name;
    core::PendingListWindow entry;
    bool pending;
    bool rerun;
  };
  const Case cases[] = {
      {"no record yet", {40, 0, {{0, 1}}}, true, false},
      {"no pairs", {list, 0, {}}, false, true},
      {"the list element is gone", {98, 0, {{0, 1}}}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    bool rerun = false;
    EXPECT_EQ(settle(k.entry, rerun), k.pending);
    EXPECT_EQ(rerun, k.rerun);
  }
  EXPECT_TRUE(core.dispatcher.child_ids(40).empty());
}

// Through the watch step: a queued window is settled in its cycles, and
// the rerun of the frame update builds the rows.
TEST_F(ListWindowSettle, TheWatchStepSettlesQueuedWindows) {
  queue_list_window(core, commands::SettledCells{{{0, 6}, {1, 7}}, list});
  (void)step();
  EXPECT_TRUE(core.pending_list_windows.empty());
  EXPECT_EQ(record().slot_instances.size(), 2u);
  std::sort(built.begin(), built.end());
  EXPECT_EQ(built, (std::vector<std::uint32_t>{6, 7}));
}

}  // namespace
}  // namespace qel_core::frame::lists

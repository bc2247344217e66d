/*
 * Drives a keyed flow from a children signal and checks what it puts in the view op queue. A test
 * mounts the flow, takes the first op, sets a new child list and takes the next op, then compares
 * the entries, the render count and the flow's own rows. The queue is shared by the whole test, so
 * an op left untaken would be counted by the next check.
 */
#include "qel_core/components/flow/keyed_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/reactive/owner.h"

namespace qel_core::components::inline flow {
namespace {

using components::Built;
using components::ChildList;
using components::Keep;
using testing::ComponentFixture;

// Passed to both sinks; the reorder test finds it again as the id of the queued op.
constexpr uint32_t kFlowId = 7;

// Every child gets version 0 and the default element kind, so two lists made from the same ids
// compare equal.
ChildRefs refs(std::initializer_list<NodeId> ids) {
  ChildRefs out;
  for (NodeId id : ids) out.push_back({id, 0});
  return out;
}

// Ids go up in steps of two: range(100, 3) gives 100, 102 and 104. A longer range from the same
// start begins with the shorter one, so growing or shrinking it keeps the leading rows.
ChildRefs range(NodeId first, size_t count) {
  ChildRefs out;
  for (size_t i = 0; i < count; ++i) out.push_back({static_cast<NodeId>(first + 2 * i), 0});
  return out;
}

// A keyed flow over a children signal, mounted under the fixture's owner,
// whose render function counts its calls and makes one view per child.
class KeyedFlowTest : public ComponentFixture {
 protected:
  void mount(ChildRefs initial, bool patch_sink) {
    children = r::create_signal(r::make_value<ChildRefs>(std::move(initial)), r::Equality::Always, nullptr);
    // The source captures a copy of the handle, so mounting again, which replaces the member,
    // leaves an earlier flow reading its own signal.
    const r::ReactiveHandle source = children;
    flow = KeyedFlowRef(new KeyedFlow(KeyedFlow::Source([source]() { return r::get<ChildRefs>(source); }),
                                      [this](r::ReactiveHandle item, r::ReactiveHandle) -> components::RenderResult {
                                        ++renders;
                                        std::vector<ElementBuilder> out;
                                        // One view per row, so each rendered row has a single key
                                        // ending in ".0".
                                        out.push_back(testing::element());
                                        out.back().text = StrRef::copy_of(
                                            std::to_string(r::get<ChildRef>(item, "a signal", false)->node));
                                        return out;
                                      }));
    ChildSinkRef sink = ChildSinkRef::make(state.view_ops, kFlowId);
    // The empty sink is what makes the flow render every new row at once; with a real one it may
    // defer rows and patch them in later.
    RowPatchSinkRef patches = patch_sink ? RowPatchSinkRef::make(state.view_ops, kFlowId) : RowPatchSinkRef();
    ASSERT_TRUE(flow->start(std::move(sink), std::move(patches)));
  }
  // The flow has run by the time this returns, so a test can take its op on the next line. Setting
  // an equal list still makes it run and queue an op.
  void set_children(ChildRefs next) { r::set_value(children, r::make_value<ChildRefs>(std::move(next))); }

  // The one op the flow queued since the last call.
  ViewOp only_op() {
    // Taking empties the queue. With no op the expectation fails and an empty op is returned, so
    // the front of an empty vector is never read.
    std::vector<ViewOp> ops = state.view_ops->take();
    EXPECT_EQ(ops.size(), 1u);
    return ops.empty() ? ViewOp{} : std::move(ops.front());
  }
  static size_t count_keep(const ChildList& list) {
    return std::count_if(list.begin(), list.end(), [](const auto& e) { return std::holds_alternative<Keep>(e); });
  }
  // A kept entry carries its key itself, while a built one has it in its builder.
  static std::string key_of(const components::ChildEntry& entry) {
    if (const auto* kept = std::get_if<Keep>(&entry)) return std::string(kept->key.view());
    return std::string(std::get<Built>(entry).builder->key.view());
  }
  // Takes a position in the flow's current rows, not a row id. The value is read untracked by
  // position, so after a correct run index_of(n) is n.
  uint64_t index_of(size_t row) { return *r::get<uint64_t>(flow->rows()[row].index_signal, "a signal", false); }

  r::ReactiveHandle children;
  KeyedFlowRef flow;
  int renders = 0;
};

// Going from 10, 12, 14 to 14, 10, 12 changes every position but no key, so the render count must
// stay at the 3 of the mount.
TEST_F(KeyedFlowTest, AReorderReusesEveryRowAndOnlyMovesTheirIndices) {
  mount(refs({10, 12, 14}), false);
  ViewOp first = only_op();
  EXPECT_EQ(std::get<ChildListOp>(first.payload).children.size(), 3u);
  EXPECT_EQ(first.id, kFlowId);
  ASSERT_EQ(renders, 3);

  set_children(refs({14, 10, 12}));
  ViewOp moved = only_op();
  const ChildList& list = std::get<ChildListOp>(moved.payload).children;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(count_keep(list), 3u) << "kept rows send keys, not builders";
  EXPECT_EQ(renders, 3) << "no row rendered again";
  // The keys are the rows' own: the row of 14 was made third (row id 2).
  EXPECT_EQ(key_of(list[0]), "\x01" "2.0");
  // The literal is split because a hex escape would also take the digits that follow it.
  EXPECT_EQ(key_of(list[1]), "\x01" "0.0");
  EXPECT_EQ(index_of(0), 0u);
  EXPECT_EQ(index_of(1), 1u);
  EXPECT_EQ(index_of(2), 2u);
  EXPECT_EQ(flow->rows()[0].key, 14u);

  // A new version of a child keeps its row; only its item changes.
  ChildRefs bumped = refs({14, 10, 12});
  // Row keys compare the node alone, but items compare the version too, so child 10 matches its
  // old row and only its item signal is written.
  bumped[1].version = 3;
  set_children(bumped);
  EXPECT_EQ(count_keep(std::get<ChildListOp>(only_op().payload).children), 3u);
  EXPECT_EQ(r::get<ChildRef>(flow->rows()[1].item_signal, "a signal", false)->version, 3);
  EXPECT_EQ(renders, 3);
}

TEST_F(KeyedFlowTest, ManyNewRowsWithAPatchSinkRenderTheFirst32AndDeferTheRest) {
  // Mounting empty lets the 40 rows arrive in a single later run, with row ids starting at 0.
  mount({}, true);
  (void)state.view_ops->take();
  set_children(range(100, 40));
  ViewOp op = only_op();
  const ChildList& list = std::get<ChildListOp>(op.payload).children;
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(renders, 32);
  for (size_t i = 0; i < 40; ++i) {
    // Rows 0 to 31 carry the key of their rendered child, "31.0" for the last; rows 32 to 39 carry
    // a placeholder key, "32p" for the first, each after the byte 1.
    const std::string want = i < 32 ? fmt::format("\x01{}.0", i) : fmt::format("\x01{}p", i);
    EXPECT_EQ(key_of(list[i]), want) << i;
  }
  // Asking one placeholder renders only its row and sends one patch.
  const ElementBuilder& placeholder = *std::get<Built>(list[35]).builder;
  ASSERT_TRUE(std::holds_alternative<HandlerPayload>(placeholder.payload));
  std::get<HandlerPayload>(placeholder.payload).handler->call(records::EventPayload{});
  ViewOp patched = only_op();
  ASSERT_EQ(patched.kind(), RowPatchesOp::kKind);
  const auto& patches = std::get<RowPatchesOp>(patched.payload).patches;
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].placeholder_key.view(), "\x01" "35p");
  EXPECT_EQ(patches[0].row_index, 35u);
  ASSERT_EQ(patches[0].entries.size(), 1u);
  EXPECT_EQ(key_of(patches[0].entries[0]), "\x01" "35.0");
  // The 32 rows of the first run plus the one asked for; row 36 stays deferred.
  EXPECT_EQ(renders, 33);
  EXPECT_EQ(flow->rows()[35].state, FlowRow::State::Rendered);
  EXPECT_EQ(flow->rows()[36].state, FlowRow::State::Deferred);
}

// A deferred row could only be filled in through a patch, so without that sink all 40 render in
// the mount run.
TEST_F(KeyedFlowTest, WithoutAPatchSinkEveryNewRowRendersAtOnce) {
  mount(range(100, 40), false);
  EXPECT_EQ(renders, 40);
  EXPECT_EQ(count_keep(std::get<ChildListOp>(only_op().payload).children), 0u);
  EXPECT_FALSE(flow->refresh_counter().has_value()) << "no refresh counter without a patch sink";
}

TEST_F(KeyedFlowTest, ARefreshOfARowRemovedMeanwhileRendersNothing) {
  mount({}, true);
  (void)state.view_ops->take();
  // Of 34 new rows the last two, 32 and 33, are deferred.
  set_children(range(100, 34));
  ViewOp op = only_op();
  const ElementBuilder& placeholder = *std::get<Built>(std::get<ChildListOp>(op.payload).children[33]).builder;
  // The handler is held on its own, so it can still be called once its row has left the flow.
  EventHandlerRef ask = std::get<HandlerPayload>(placeholder.payload).handler;
  // Shrinking to 32 keeps just the rendered rows and drops row 33 before it was asked for.
  set_children(range(100, 32));
  (void)only_op();
  const int before = renders;
  ask->call(records::EventPayload{});
  EXPECT_TRUE(state.view_ops->take().empty()) << "no patch for a row that is gone";
  EXPECT_EQ(renders, before);
}

// The key alone can't tell the two rows of 10 apart, so they are checked by row id. The flag
// follows the latest list: off with 10 twice, on again for 10, 12.
TEST_F(KeyedFlowTest, DuplicateKeysGetTheirOwnRowsAndTurnTheInOrderPassOff) {
  mount(refs({10, 10, 12}), false);
  (void)only_op();
  EXPECT_EQ(flow->rows().size(), 3u);
  EXPECT_NE(flow->rows()[0].row_id, flow->rows()[1].row_id);
  EXPECT_FALSE(flow->in_order());
  set_children(refs({10, 12}));
  (void)only_op();
  EXPECT_TRUE(flow->in_order()) << "keys are unique again";
}

TEST_F(KeyedFlowTest, MoreThanEightNewRowsInOneRunTurnTheInOrderPassOff) {
  struct Case {
    size_t added;
    bool in_order;
  };
  // The limit is on new rows, not on the length of the list: two rows are kept each time, so the
  // runs have 10 and 11 children with 8 and 9 of them new.
  for (const Case& k : {Case{8, true}, Case{9, false}}) {
    SCOPED_TRACE(k.added);
    mount(range(100, 2), false);
    (void)only_op();
    set_children(range(100, 2 + k.added));
    (void)only_op();
    EXPECT_EQ(flow->in_order(), k.in_order);
  }
}

TEST_F(KeyedFlowTest, AnUnchangedListWritesNoSignalAndBuildsNothing) {
  mount(refs({10, 12, 14}), false);
  (void)only_op();
  int item_runs = 0;
  for (const FlowRow& row : flow->rows()) {
    // One effect per row reads both signals, so a write to either counts as a run of that row.
    r::create_effect(r::NodeKind::Effect, r::make_compute([&, item = row.item_signal, index = row.index_signal](r::ValueRef) -> r::Computed {
                       (void)r::get<ChildRef>(item);
                       (void)r::get<uint64_t>(index);
                       ++item_runs;
                       return r::ValueRef();
                     }));
  }
  // Drops the runs made when the effects were created.
  item_runs = 0;
  set_children(refs({10, 12, 14}));
  EXPECT_EQ(count_keep(std::get<ChildListOp>(only_op().payload).children), 3u);
  EXPECT_EQ(renders, 3);
  EXPECT_EQ(item_runs, 0);
  set_children(refs({12, 10, 14}));
  (void)only_op();
  // Swapping 10 and 12 changes their two indices, while 14 stays at 2 and its effect doesn't run.
  EXPECT_EQ(item_runs, 2) << "only the two moved rows hear of it";
}

// Of two old rows with one key the later takes the key; the earlier goes
// like any unmatched row, its scope disposed at once rather than left
// running until the flow itself goes.
TEST_F(KeyedFlowTest, TheEarlierOfTwoOldRowsWithOneKeyIsDisposed) {
  mount(refs({10, 10, 12}), false);
  (void)only_op();
  // Both handles are copied before the change, since the earlier row is no longer in the list
  // afterwards.
  const r::OptionalHandle earlier = flow->rows()[0].owner;
  const r::OptionalHandle later = flow->rows()[1].owner;
  set_children(refs({12, 10}));
  (void)only_op();
  EXPECT_FALSE(reactive::is_live_handle(earlier));
  ASSERT_EQ(flow->rows().size(), 2u);
  // The row of 10 now stands second, and having the later owner proves it was reused and not made
  // anew.
  EXPECT_EQ(flow->rows()[1].owner, later);
  EXPECT_TRUE(reactive::is_live_handle(later));
  EXPECT_EQ(index_of(1), 1u);
}

TEST_F(KeyedFlowTest, ARemovedChildsScopeIsDisposedBeforeTheListIsQueued) {
  mount(refs({10, 12}), false);
  (void)only_op();
  // Read while the row still exists; the handle then tells whether its scope lives on.
  const r::OptionalHandle removed = flow->rows()[1].owner;
  ASSERT_TRUE(reactive::is_live_handle(removed));
  set_children(refs({10}));
  const ChildList list = std::move(std::get<ChildListOp>(only_op().payload).children);
  EXPECT_FALSE(reactive::is_live_handle(removed));
  EXPECT_EQ(list.size(), 1u);
  // Disposing the mount owner tears every row down.
  const r::OptionalHandle kept = flow->rows()[0].owner;
  // The flow was started under the fixture's owner, so its rows' scopes must go with that owner
  // even though the flow object is still referenced.
  reactive::dispose_owner_handle(owner);
  EXPECT_FALSE(reactive::is_live_handle(kept));
}

}  // namespace
}  // namespace qel_core::components::flow

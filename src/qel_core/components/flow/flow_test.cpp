/*
 * Tests flows from start to disposal against a real runtime and op queue. A test starts a flow
 * under the fixture's owner, writes signals or reports failures, and drains the queue with `sent`
 * to see which child lists came out and under which owners. Because writes run the effects at
 * once, an empty drain after a write proves that the flow did not re-run.
 */
#include "qel_core/components/flow/flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/flow/flow_table.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::flow {
namespace {

namespace r = reactive;
namespace c = core::components;

constexpr uint32_t kFlowId = 7;

c::ElementBuilder keyed(std::string key) {
  c::ElementBuilder b;
  b.key = c::StrRef::copy_of(key);
  return b;
}

std::vector<c::ElementBuilder> keyed_list(std::vector<std::string> keys) {
  std::vector<c::ElementBuilder> out;
  for (std::string& k : keys) out.push_back(keyed(std::move(k)));
  return out;
}

// One queued child list as the tests read it.
struct SentList {
  uint32_t flow = 0;
  std::vector<std::string> keys;
  // Runs parallel to `keys`: owners[i] is the scope under which the entry with keys[i] was built.
  std::vector<r::OptionalHandle> owners;
};

// Unlike a placement, the owner is not left entered: `start_flow` and `int_signal` enter it for
// their own work only. Each test body otherwise runs outside it, as later writes and reports do.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt_);
    uint32_t o = r::create_owner();
    owner_ = r::OptionalHandle::of({o, r::slot_generation(rt_, o)});
  }
  void TearDown() override {
    // Some tests have disposed this owner by now, in which case the handle is already dead here.
    // The runtime must still be current for the call.
    owner::dispose_owner_handle(owner_);
    r::set_current_runtime(nullptr);
  }

  // Starts a flow under the test's owner, as a placement does.
  void start_flow(FlowChild child) {
    r::EnterOwnerGuard g = r::enter_owner(owner_);
    // No patch sink is passed, as for a flow outside a culled subtree.
    ASSERT_TRUE(start(std::move(child), c::ChildSinkRef::make(queue_, kFlowId), nullptr));
    r::restore_owner(g);
  }

  // Every child list queued since the last call, in order.
  std::vector<SentList> sent() {
    std::vector<SentList> out;
    // `take` empties the queue, so each call covers only what was queued since the one before.
    for (c::ViewOp& op : queue_->take()) {
      auto* list = std::get_if<c::ChildListOp>(&op.payload);
      EXPECT_NE(list, nullptr) << "kind " << op.kind();
      // An op of another kind fails the expectation, then is skipped so that the remaining lists
      // can still be read.
      if (!list) continue;
      SentList s{op.id, {}, {}};
      for (ChildEntry& e : list->children) {
        Built& b = std::get<Built>(e);
        s.keys.emplace_back(b.builder->key.view());
        s.owners.push_back(b.owner);
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  r::ReactiveHandle int_signal(int v) {
    // Owned by the fixture's owner and not by a flow's run scope, so the signal survives re-runs.
    r::EnterOwnerGuard g = r::enter_owner(owner_);
    r::ReactiveHandle h = r::create_signal(r::make_value<int>(v), r::Equality::Custom, r::equal_as<int>);
    r::restore_owner(g);
    return h;
  }
  static void write(r::ReactiveHandle h, int v) { ASSERT_TRUE(r::write_typed<int>(h, v)); }

  r::ReactiveRuntime rt_;
  c::ViewOpQueueRef queue_ = c::ViewOpQueueRef::make();
  r::OptionalHandle owner_;
};

// Follows one flow through two runs and its disposal. The count goes from 2 to 3, so the lists are
// k0, k1 and then k0, k1, k2.
TEST_F(FlowTest, DynamicReRendersOnWhatItReadsUnderAFreshOwnerEachRun) {
  r::ReactiveHandle count = int_signal(2);
  std::vector<r::ReactiveHandle> made;  // one signal made by each run
  start_flow(Dynamic{make_render([&]() -> RenderResult {
    int n = r::get<int>(count).value();
    // Made while the run's scope is the current owner, so whether it is alive tells whether that
    // scope still is.
    made.push_back(r::create_signal(r::make_value<int>(n), r::Equality::Always, nullptr));
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back("k" + std::to_string(i));
    return keyed_list(keys);
  })});

  // The first run happens inside the start, so its list is waiting already.
  std::vector<SentList> first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].flow, kFlowId);
  EXPECT_EQ(first[0].keys, (std::vector<std::string>{"k0", "k1"}));
  r::OptionalHandle scope = first[0].owners[0];
  // Both entries carry the same handle: there is one scope per run, not one per entry.
  EXPECT_EQ(first[0].owners[1], scope);
  ASSERT_TRUE(owner::is_live_handle(scope));
  // The scope is a new owner below the effect, not the placement's owner itself.
  EXPECT_NE(scope, owner_);

  write(count, 3);
  std::vector<SentList> second = sent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].keys, (std::vector<std::string>{"k0", "k1", "k2"}));
  // The previous run's scope and what was made in it are gone.
  EXPECT_FALSE(owner::is_live_handle(scope));
  EXPECT_FALSE(rt_.live(made[0]));
  EXPECT_TRUE(owner::is_live_handle(second[0].owners[0]));
  EXPECT_TRUE(rt_.live(made[1]));

  // Disposing the placement's owner ends the flow and its last scope.
  r::OptionalHandle last = second[0].owners[0];
  // Disposal runs the effect's cleanup without running the effect again, so the last scope dies
  // and no further list is queued.
  owner::dispose_owner_handle(owner_);
  EXPECT_FALSE(owner::is_live_handle(last));
  EXPECT_FALSE(rt_.live(made[1]));
  EXPECT_TRUE(sent().empty());
}

TEST_F(FlowTest, AFailingRenderQueuesNothingAndIsRecorded) {
  // The start itself still succeeds, as `start_flow` asserts; the failure of the effect's run is
  // recorded in the runtime's `failures` instead.
  start_flow(Dynamic{make_render([]() -> RenderResult { return std::unexpected(r::Failure{"render broke"}); })});
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(rt_.failures.size(), 1u);
  EXPECT_EQ(rt_.failures[0].text, "render broke");
}

// Separates the three things that could wake a `Show`: a condition input that keeps the bool, a
// signal read by the children, and a change of the bool. Only the last may queue a list.
TEST_F(FlowTest, ShowFollowsTheBoolOfItsConditionOnly) {
  r::ReactiveHandle x = int_signal(1);
  r::ReactiveHandle inner = int_signal(0);
  int condition_runs = 0;
  start_flow(Show{make_condition([&]() -> std::expected<bool, r::Failure> {
                    ++condition_runs;
                    return r::get<int>(x).value() > 0;
                  }),
                  make_render([]() -> RenderResult { return keyed_list({"fallback"}); }),
                  make_render([&]() -> RenderResult {
                    (void)r::get<int>(inner).value();  // read untracked
                    return keyed_list({"child"});
                  })});
  std::vector<SentList> lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"child"}));

  // 5 > 0 is still true. The count of 2 shows that the memo did recompute, and the empty queue
  // that the effect was not woken.
  write(x, 5);  // the condition runs again and gives the same bool
  EXPECT_EQ(condition_runs, 2);
  EXPECT_TRUE(sent().empty());
  write(inner, 1);  // read inside the children: no re-run
  EXPECT_TRUE(sent().empty());

  // 0 > 0 is false, so the bool flips and the fallback comes out; writing 2 afterwards flips it
  // back.
  write(x, 0);
  lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"fallback"}));
  write(x, 2);
  lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"child"}));
}

TEST_F(FlowTest, ShowWithAConstantRendersOnce) {
  struct Case {
    bool constant;
    bool with_fallback;
    std::vector<std::string> keys;
  };
  // The middle case, false without a fallback, must send an empty list and not stay silent.
  for (const Case& tc : {Case{true, false, {"child"}}, Case{false, false, {}}, Case{false, true, {"fallback"}}}) {
    int renders = 0;
    auto counted = [&renders](std::string key) {
      return make_render([&renders, key]() -> RenderResult {
        ++renders;
        return keyed_list({key});
      });
    };
    // The flows of earlier cases stay alive under the same owner, but a constant never wakes them,
    // so each drain holds the list of the new flow alone.
    start_flow(Show{tc.constant, tc.with_fallback ? counted("fallback") : nullptr, counted("child")});
    std::vector<SentList> lists = sent();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].keys, tc.keys);
    // Shows that the branch not chosen is not rendered: one render where a key is expected, none
    // for the empty list.
    EXPECT_EQ(renders, tc.keys.empty() ? 0 : 1);
  }
}

// A boundary whose children make one owner (standing for a component
// instance below the boundary), and whose fallback shows the caught value
// and keeps the signal's handle.
struct BoundaryProbe {
  r::OptionalHandle component;
  std::vector<FailureRecord> caught;
  r::ReactiveHandle signal;
  int child_renders = 0;

  Boundary boundary(std::string child_key = "child") {
    // The callbacks capture `this`, so the probe must stay at its address for as long as the flow
    // can run.
    return Boundary{make_render([this, child_key]() -> RenderResult {
                      ++child_renders;
                      // The current owner here is the run's scope, one step below the effect under
                      // which the boundary is registered, so a report from it has to walk up.
                      component = owner::current_owner_handle();
                      return keyed_list({child_key});
                    }),
                    make_fallback([this](const FailureRecord& f, r::ReactiveHandle s) -> RenderResult {
                      caught.push_back(f);
                      signal = s;
                      return keyed_list({"fallback:" + f.message});
                    })};
  }
};

// Takes one boundary through the full cycle: children, fallback, children again after a clear, and
// a second failure.
TEST_F(FlowTest, ABoundaryCatchesAFailureBelowItAndShowsItsChildrenAgainWhenCleared) {
  BoundaryProbe probe;
  start_flow(probe.boundary());
  std::vector<SentList> lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"child"}));
  // Copied now, because the later re-render of the children overwrites `probe.component`.
  r::OptionalHandle children_scope = probe.component;
  ASSERT_EQ(rt_.boundaries.size(), 1u);

  // The report writes the signal, which re-runs the effect at once; the fallback list is queued
  // when the call returns.
  ASSERT_TRUE(report_to_boundary(probe.component, FailureRecord{"boom", "Widget"}));
  lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"fallback:boom"}));
  ASSERT_EQ(probe.caught.size(), 1u);
  EXPECT_EQ(probe.caught[0], (FailureRecord{"boom", "Widget"}));
  // The cleanup before the fallback run disposed the children's scope.
  EXPECT_FALSE(owner::is_live_handle(children_scope));
  // Showing its fallback, the boundary is not registered.
  EXPECT_TRUE(rt_.boundaries.empty());
  // The walk starts in the fallback's scope and passes the boundary's effect, which is
  // unregistered now, so the failure is refused.
  EXPECT_FALSE(report_to_boundary(lists[0].owners[0], FailureRecord{"again", "Widget"}));

  // The fallback clears the failure through the handle it was given.
  ASSERT_TRUE(r::write_typed<CaughtValue>(probe.signal, std::nullopt));
  lists = sent();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].keys, (std::vector<std::string>{"child"}));
  // Once at the start and once after the clear; the fallback run in between did not render the
  // children.
  EXPECT_EQ(probe.child_renders, 2);
  EXPECT_EQ(rt_.boundaries.size(), 1u);
  // `probe.component` was refreshed by the second children render, so this report starts from a
  // live scope.
  EXPECT_TRUE(report_to_boundary(probe.component, FailureRecord{"twice", "Widget"}));
  EXPECT_EQ(sent()[0].keys, (std::vector<std::string>{"fallback:twice"}));

  // Shows the children's entry is not left behind: by now the boundary shows its fallback again,
  // and disposing the flow adds nothing to the table.
  owner::dispose_owner_handle(owner_);
  EXPECT_TRUE(rt_.boundaries.empty());
}

// Nests one boundary in another and reports twice: the first failure stops at the inner one, the
// second passes it and reaches the outer one.
TEST_F(FlowTest, AFailureGoesToTheNearestBoundaryThatShowsItsChildren) {
  BoundaryProbe outer;
  BoundaryProbe inner;
  c::FlowTable table;
  // A queue of its own keeps the inner lists apart, so `sent` reads only what the outer boundary
  // queued.
  c::ViewOpQueueRef inner_queue = c::ViewOpQueueRef::make();
  // The outer boundary's children place the inner boundary, as a
  // placement of their builders would.
  Boundary outer_boundary = outer.boundary();
  // Replaces only the children; the fallback is still the outer probe's and records what the outer
  // boundary catches.
  outer_boundary.children = make_render([&]() -> RenderResult {
    outer.component = owner::current_owner_handle();
    // Placed while the outer run's scope is the current owner, so the inner effect hangs below it
    // and the owner chain leads from the inner boundary to the outer one.
    c::build_flow_row(table, inner_queue, c::FlowPlacement{}, make_builder(inner.boundary("inner child")));
    return keyed_list({"outer child"});
  });
  start_flow(std::move(outer_boundary));
  (void)sent();
  // Both boundaries show their children, so both are registered.
  ASSERT_EQ(rt_.boundaries.size(), 2u);

  ASSERT_TRUE(report_to_boundary(inner.component, FailureRecord{"deep", "Leaf"}));
  ASSERT_EQ(inner.caught.size(), 1u);
  EXPECT_TRUE(outer.caught.empty());
  EXPECT_TRUE(sent().empty());  // the outer boundary did not re-run
  std::vector<c::ViewOp> inner_ops = inner_queue->take();
  // The queue was not drained after the start, so the children list is still first and the
  // fallback list is at index 1.
  ASSERT_EQ(inner_ops.size(), 2u);  // children, then fallback
  auto& fallback_list = std::get<c::ChildListOp>(inner_ops[1].payload).children;
  r::OptionalHandle inner_fallback_scope = std::get<Built>(fallback_list[0]).owner;

  // The inner boundary shows its fallback: a failure there goes outward.
  ASSERT_TRUE(report_to_boundary(inner_fallback_scope, FailureRecord{"worse", "Fallback"}));
  ASSERT_EQ(outer.caught.size(), 1u);
  EXPECT_EQ(outer.caught[0], (FailureRecord{"worse", "Fallback"}));
  EXPECT_EQ(sent()[0].keys, (std::vector<std::string>{"fallback:worse"}));
  // The outer boundary's cleanup took out its own entry, and the inner entry was gone before that.
  EXPECT_TRUE(rt_.boundaries.empty());

  // Nothing up the chain is registered now.
  EXPECT_FALSE(report_to_boundary(owner_, FailureRecord{"lost", "Root"}));
}

// A flow object that only stores its sinks, so the test can call them later and see whether a
// patch sink was given.
class ListFlow final : public FlowObject {
 public:
  reactive::Done start(c::ChildSinkRef s, c::RowPatchSinkRef p) override {
    sink = std::move(s);
    patch_sink = std::move(p);
    return {};
  }
  c::ChildSinkRef sink;
  c::RowPatchSinkRef patch_sink;
};

// Places three flows in one table and varies the parent, the patch flag and the kind, to show
// which of them affects the entry and the sinks.
TEST_F(FlowTest, PlacedFlowsTakeIdsTableEntriesAndSinksOfTheirOwn) {
  c::FlowTable table;
  c::FillScope fill{10, c::StrRef::from_static("header")};
  auto custom = qel_util::Rc<ListFlow>::make();
  auto other = qel_util::Rc<ListFlow>::make();

  // The owner is entered by hand because `build_flow_row` starts the flow under whichever owner is
  // current.
  r::EnterOwnerGuard g = r::enter_owner(owner_);
  c::ElementBuilder b = make_builder(Custom{custom});
  b.key = c::StrRef::from_static("rows");
  c::ViewRow row = c::build_flow_row(table, queue_, c::FlowPlacement{10, 4, &fill, true}, std::move(b));
  // Differs from the first in two ways: parent 11 does not match the fill's parent 10, and the
  // patch flag is off.
  c::ViewRow row2 = c::build_flow_row(table, queue_, c::FlowPlacement{11, 4, &fill, false}, make_builder(Custom{other}));
  // The patch flag is set, but a `Show` is not a `Custom` flow, so it is placed without a patch
  // sink.
  c::ViewRow row3 = c::build_flow_row(table, queue_, c::FlowPlacement{10, 4, &fill, true},
                                      make_builder(Show{true, nullptr, make_render([] { return RenderResult{}; })}));
  r::restore_owner(g);

  EXPECT_EQ(row.kind, c::RowKind::Flow);
  EXPECT_EQ(row.key.view(), "rows");
  // Ids count up from 1 in placement order, whatever the kind of flow.
  EXPECT_EQ(row.flow_id, 1u);
  EXPECT_EQ(row2.flow_id, 2u);
  EXPECT_EQ(row3.flow_id, 3u);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.find(1)->parent, 10u);
  EXPECT_EQ(table.find(1)->owner_host, 4u);
  EXPECT_EQ(table.find(1)->anchor, c::Anchor{});
  EXPECT_EQ(table.find(1)->fill_name.view(), "header");
  EXPECT_FALSE(table.find(2)->fill_name.present());  // the fill is under another parent
  ASSERT_TRUE(custom->sink);
  EXPECT_EQ(custom->sink->flow_id(), 1u);
  ASSERT_TRUE(custom->patch_sink);
  EXPECT_FALSE(other->patch_sink);

  // What a custom flow sends goes out under its own id, kept rows and
  // patches alike.
  (void)queue_->take();
  ChildList list;
  list.emplace_back(Keep{c::StrRef::from_static("a")});
  list.emplace_back(Built{owner_, std::make_unique<c::ElementBuilder>(keyed("b"))});
  // Moves the stored sink into the call, leaving the flow object without it; the patch sink is
  // called in place.
  c::ChildSink::call_once(std::move(custom->sink), std::move(list));
  std::vector<RowPatch> patches(1);
  patches[0].row_index = 3;
  custom->patch_sink->call(std::move(patches));
  std::vector<c::ViewOp> ops = queue_->take();
  // Ops come out in the order they were sent: the child list, then the patches, both under flow id
  // 1.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind(), 3u);
  EXPECT_EQ(ops[0].id, 1u);
  auto& entries = std::get<c::ChildListOp>(ops[0].payload).children;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::get<Keep>(entries[0]).key.view(), "a");
  EXPECT_EQ(std::get<Built>(entries[1]).builder->key.view(), "b");
  EXPECT_EQ(ops[1].kind(), 4u);
  EXPECT_EQ(ops[1].id, 1u);
  EXPECT_EQ(std::get<c::RowPatchesOp>(ops[1].payload).patches[0].row_index, 3u);
}

// A default builder has no flow payload, so the call stops the process before it takes an id or
// touches the table. The runtime is still set up, so the missing payload is the only thing wrong
// with the call.
TEST(FlowDeathTest, OnlyFlowBuildersMakeFlowRows) {
  r::ReactiveRuntime rt;
  r::RuntimeScope scope(rt);
  c::FlowTable table;
  EXPECT_DEATH(c::build_flow_row(table, c::ViewOpQueueRef::make(), {}, c::ElementBuilder{}),
               "a flow row is built from a flow builder");
}

}  // namespace
}  // namespace qel_core::element::flow

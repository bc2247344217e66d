/*
 * Tests the flow callbacks, both called directly and driven by a real `Show`. The fixture supplies
 * a runtime and an entered owner, so signals and effects made in a test body belong to that owner
 * and end with it.
 */
#include "qel_core/components/flow/flow_callbacks.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline flow {
namespace {

namespace r = reactive;
using testing::element;

// Keeps one owner entered for the whole test. The runtime is a member declared first, so it
// outlives the handles that refer to it.
class FlowCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt);
    uint32_t o = r::create_owner();
    owner = r::OptionalHandle::of({o, r::slot_generation(rt, o)});
    entered = r::enter_owner(owner);
  }
  // Undoes `SetUp` in reverse: leave the owner, dispose it while the runtime is still current,
  // then detach the runtime.
  void TearDown() override {
    r::restore_owner(entered);
    reactive::dispose_owner_handle(owner);
    r::set_current_runtime(nullptr);
  }
  template <class T>
  r::ReactiveHandle signal(T v) {
    // Compares by value, so a write of an equal value does not count as a change.
    return r::create_signal(r::make_value<T>(v), r::Equality::Custom, r::equal_as<T>);
  }

  r::ReactiveRuntime rt;
  r::OptionalHandle owner;
  r::EnterOwnerGuard entered;
};

TEST_F(FlowCallbacksTest, EachCopyOfTheChildBuildersIsAnIndependentTreeSharingItsTexts) {
  ElementBuilder parent = element("p");
  parent.children.push_back(element("c"));
  // The extras are held by unique pointer, so they show whether a copy gets its own allocation.
  parent.props.extras = std::make_unique<PropExtras>();
  std::vector<ElementBuilder> list;
  list.push_back(std::move(parent));
  components::RenderRef copies = copy_child_builders(std::move(list));

  // The first copy is then damaged in three places: children, extras and key. If the copies shared
  // any of these with the captured list, the second render would show it.
  components::RenderResult first = copies->render();
  ASSERT_TRUE(first);
  (*first)[0].children.clear();
  (*first)[0].props.extras.reset();
  (*first)[0].key = StrRef::copy_of("changed");
  components::RenderResult second = copies->render();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].key.view(), "p");
  ASSERT_EQ((*second)[0].children.size(), 1u);
  EXPECT_EQ((*second)[0].children[0].key.view(), "c");
  EXPECT_NE((*second)[0].props.extras, nullptr);
  components::RenderResult third = copies->render();
  // Key texts are shared between copies, as the equal pointers prove, while the extras are
  // allocated anew for each copy.
  EXPECT_EQ((*third)[0].key.shared().get(), (*second)[0].key.shared().get());
  EXPECT_NE((*third)[0].props.extras.get(), (*second)[0].props.extras.get());
}

TEST_F(FlowCallbacksTest, BeforeEndIsFalseOnlyWhenTheFirstPositionIsJustBeforeTheSecond) {
  struct Case {
    uint64_t first, second;
    bool shown;
  };
  // One row per relation: adjacent (3 + 1 = 4, the only false), equal, a gap of one, and the first
  // position past the second.
  for (const Case c : {Case{3, 4, false}, Case{4, 4, true}, Case{2, 4, true}, Case{5, 4, true}}) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{c.first, c.second}));
    // No memo is passed, so the positions are read directly.
    components::ConditionRef condition = before_end(std::nullopt, signal(c.first), signal(c.second));
    std::expected<bool, r::Failure> got = condition->test();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.shown);
  }
}

TEST_F(FlowCallbacksTest, AFlagConditionMakesItsFlowFollowTheFlag) {
  ViewOpQueueRef queue = ViewOpQueueRef::make();
  r::ReactiveHandle flag = signal(false);
  std::vector<ElementBuilder> shown_children;
  shown_children.push_back(element("shown"));
  components::Show show{flag_condition(flag), nullptr, copy_child_builders(std::move(shown_children))};
  // The flag is false and there is no fallback, so the effect's first run, inside `start`, queues
  // one empty list.
  ASSERT_TRUE(components::start(std::move(show), ChildSinkRef::make(queue, 1), nullptr));
  std::vector<ViewOp> first = queue->take();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::get<ChildListOp>(first[0].payload).children.empty());

  // The write re-runs the memo, the bool flips, and the effect queues the children before the
  // write returns; no separate flush is needed.
  ASSERT_TRUE(r::write_typed<bool>(flag, true));
  std::vector<ViewOp> second = queue->take();
  ASSERT_EQ(second.size(), 1u);
  const auto& children = std::get<ChildListOp>(second[0].payload).children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(std::get<components::Built>(children[0]).builder->key.view(), "shown");
}

TEST_F(FlowCallbacksTest, ASingleChildRenderMakesAOneBuilderList) {
  // This view returns a plain builder and takes the first branch of `single_child`; the fallible
  // one below returns an expected and takes the second.
  auto view = [](int item) { return element("item" + std::to_string(item)); };
  components::RenderResult got = single_child(view, 7);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].key.view(), "item7");
  // A view that can fail hands its builder, or its failure, on.
  auto fallible = [](int item) -> std::expected<ElementBuilder, r::Failure> {
    if (item < 0) return std::unexpected(r::Failure{"no such item"});
    return element("item" + std::to_string(item));
  };
  got = single_child(fallible, 3);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].key.view(), "item3");
  // The failure must come out with its text unchanged, and not as an empty list.
  got = single_child(fallible, -1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "no such item");
}

}  // namespace
}  // namespace qel_core::components::flow

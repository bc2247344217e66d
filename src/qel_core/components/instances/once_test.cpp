/*
 * Checks the build-once view state against a real reactive runtime, then the child id list, the
 * component host, the reorder check and the purging of pairs. The view tests share a fixture that
 * installs its own runtime and logger and creates one owner as the anchor. They mostly build a
 * view, dispose an anchor and ask the runtime whether the view's signal is still alive. The later
 * tests need no runtime and work on plain values.
 */
#include "qel_core/components/instances/once.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/instances/child_ids.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::once {
namespace {

namespace r = reactive;

// Accepts every level and target and keeps each record as "target|message", so one comparison
// covers both the target and the text.
class CountingLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& rec) override {
    messages.push_back(std::string(rec.target) + "|" + std::string(rec.message));
  }
  std::vector<std::string> messages;
};

// What a view function hands back here: the signal it made.
struct TestView {
  r::ReactiveHandle made;
};

class OnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger_, qel_util::log::Level::Trace);
    r::set_current_runtime(&rt_);
    anchor_ = r::OptionalHandle::of({r::create_owner(), 1});
    // Replaces the generation with the one the slot really has, because a handle is matched by
    // index and generation together.
    anchor_.generation = r::slot_generation(rt_, anchor_.index);
  }
  void TearDown() override {
    // Runtime and logger are members of the fixture, so the global references to them are cleared
    // before they are destroyed.
    r::set_current_runtime(nullptr);
    qel_util::log::reset_for_testing();
  }
  // The signal is created under whatever owner is current, which during build_view is the view's
  // new owner; its life therefore shows whether the view was disposed.
  static TestView make_view(uint32_t) {
    return TestView{r::create_signal(r::make_value<int>(1), r::Equality::Always, nullptr)};
  }

  r::ReactiveRuntime rt_;
  CountingLogger logger_;
  r::OptionalHandle anchor_;
};

TEST_F(OnceTest, BuildsOnceAndLogsASecondRequest) {
  ViewState state = ViewState::create(anchor_, 4);
  uint32_t seen_id = 0;
  TestView first = build_view<TestView>(state, [&](uint32_t id) {
    seen_id = id;
    return make_view(id);
  });
  EXPECT_EQ(seen_id, 4u);
  ASSERT_TRUE(state.built());
  EXPECT_TRUE(rt_.alive(first.made));
  r::OptionalHandle owner = state.view_owner;

  TestView second = build_view<TestView>(state, make_view);
  // A default-made TestView names no node, which shows that make_view did not run the second time.
  EXPECT_EQ(second.made.index, r::kNone);
  EXPECT_EQ(state.view_owner, owner);
  EXPECT_TRUE(rt_.alive(owner.handle()));
  EXPECT_EQ(logger_.messages, (std::vector<std::string>{"js|a component's view was asked for again"}));
}

TEST_F(OnceTest, DisposingTheKeyAnchorDisposesTheView) {
  ViewState state = ViewState::create(anchor_, 1);
  TestView view = build_view<TestView>(state, make_view);
  // The view owner lives under the anchor's scope but is not its child: the
  // dependents map ties it to the anchor.
  r::dispose_node(anchor_.index);
  EXPECT_FALSE(rt_.alive(state.view_owner.handle()));
  EXPECT_FALSE(rt_.alive(view.made));
}

TEST_F(OnceTest, DeadKeyAnchorDisposesTheNewViewAtOnce) {
  ViewState state = ViewState::create(anchor_, 1);
  // The anchor dies before the build. The view function still runs, then tie_view_owner finds the
  // anchor dead and disposes the new owner. The state counts as built all the same, since
  // view_owner is stored after the tying.
  r::dispose_node(anchor_.index);
  TestView view = build_view<TestView>(state, make_view);
  EXPECT_TRUE(state.built());
  EXPECT_FALSE(rt_.alive(view.made));
}

TEST_F(OnceTest, AbsentKeyAnchorUsesTheFallback) {
  // With an absent creation handle both the owner and the key anchor are absent, so adopt_owner
  // takes the new owner without walking up any chain.
  ViewState state = ViewState::create(r::OptionalHandle{}, 1);
  r::OptionalHandle fallback = r::OptionalHandle::of({r::create_owner(), 0});
  fallback.generation = r::slot_generation(rt_, fallback.index);
  r::adopt_owner(state, anchor_, fallback);
  EXPECT_EQ(state.owner, anchor_);
  EXPECT_EQ(state.fallback_anchor, fallback);
  TestView view = build_view<TestView>(state, make_view);
  // The view was built under anchor_, which stays alive here; disposing the fallback alone must
  // end the view.
  r::dispose_node(fallback.index);
  EXPECT_FALSE(rt_.alive(view.made));
}

TEST_F(OnceTest, AdoptingAnEnclosingOwnerKeepsTheOwnerButSetsTheFallback) {
  // While anchor_ is pushed, the new owner is created as its child, which gives adopt_owner a
  // chain to climb from inner to anchor_.
  r::OwnerGuard g = r::push_owner(anchor_.index);
  uint32_t inner = r::create_owner();
  r::pop_owner(g);
  r::OptionalHandle inner_h = r::OptionalHandle::of({inner, r::slot_generation(rt_, inner)});
  ViewState state = ViewState::create(inner_h, 1);
  r::adopt_owner(state, anchor_, anchor_);
  EXPECT_EQ(state.owner, inner_h);
  EXPECT_EQ(state.fallback_anchor, anchor_);
}

TEST_F(OnceTest, ReleaseDisposesBuiltOwnersOnly) {
  ViewState unbuilt = ViewState::create(anchor_, 1);
  // Disposing a node would change the number of free slots, so an equal count shows that releasing
  // an unbuilt state touches no node.
  size_t free_before = rt_.free_slots.size();
  r::release_handle_pair(unbuilt);
  EXPECT_EQ(rt_.free_slots.size(), free_before);
  EXPECT_EQ(unbuilt.view_owner.tag, r::OptionalHandle::kTaken);
  EXPECT_EQ(unbuilt.second_view_owner.tag, r::OptionalHandle::kTaken);

  ViewState state = ViewState::create(anchor_, 1);
  TestView view = build_view<TestView>(state, make_view);
  r::release_handle_pair(state);
  EXPECT_FALSE(rt_.alive(view.made));
  EXPECT_FALSE(state.built());
}

TEST_F(OnceTest, WithInstanceCallsOnlyForKnownIds) {
  rt_.instances[7] = r::make_value<std::string>("state");
  auto hit = r::with_instance(7, [](r::ValueRef v) { return *r::value_as<std::string>(v); });
  EXPECT_EQ(hit, "state");
  bool called = false;
  auto miss = r::with_instance(8, [&](r::ValueRef) {
    called = true;
    return 0;
  });
  EXPECT_FALSE(miss);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qel_core::element::once

namespace qel_core::element::child_ids {
namespace {

// Gives n consecutive ids from 100 on: iota(3) is 100, 101, 102. An id's position is thus the id
// minus 100.
std::vector<uint32_t> iota(uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = 100 + i;
  return v;
}

TEST(ChildIdList, HashSetFromSeventeenIdsUntilEmpty) {
  // 16 ids are still kept without the hash set; the 17th brings it in.
  EXPECT_FALSE(ChildIdList(iota(16)).hashed());
  ChildIdList list(iota(17));
  EXPECT_TRUE(list.hashed());
  for (uint32_t id : iota(17)) {
    // The first removal answers position 0 and still passes, because the result is tested for
    // presence and not for its value.
    ASSERT_TRUE(list.remove(id));
    // Shrinking below 17 does not drop the hash set: with one id left the list is still hashed,
    // and only the last removal ends it.
    EXPECT_EQ(list.hashed(), list.size() > 0);
  }
}

TEST(ChildIdList, RemoveReportsPositionAndKeepsOrder) {
  // 5 ids stay under the hashing limit and 20 exceed it, so both forms of the list must give the
  // same answers.
  for (uint32_t n : {5u, 20u}) {
    ChildIdList list(iota(n));
    EXPECT_EQ(list.remove(102), 2u);
    // The last id stood at n - 1 and moved down by one when 102 went: for n = 5, 104 is now found
    // at 3.
    EXPECT_EQ(list.remove(100 + n - 1), n - 2);
    EXPECT_FALSE(list.remove(102));
    EXPECT_FALSE(list.contains(102));
    EXPECT_TRUE(list.contains(103));
    EXPECT_EQ(list.find(103), 2u);
    std::vector<uint32_t> rest(list.ids().begin(), list.ids().end());
    std::vector<uint32_t> expected = iota(n);
    // The later position is erased first, so that position 2 still means 102 in the next line.
    expected.erase(expected.begin() + (n - 1));
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(rest, expected);
  }
}

TEST(ComponentHost, ListsAndForgetsIds) {
  ComponentHost host;
  host.children = ChildIdList({1, 2, 3});
  // The listing gives 0 for an id without a byte and the byte plus one otherwise, so a stored 0
  // (listed as 1) differs from no byte at all.
  host.bytes[2] = 0;
  host.bytes[3] = 9;
  EXPECT_EQ(reactive::list_child_ids(host),
            (std::vector<std::pair<uint32_t, uint8_t>>{{1, 0}, {2, 1}, {3, 10}}));
  reactive::forget_child_id(host, 3);
  EXPECT_FALSE(host.bytes.contains(3));
  EXPECT_EQ(host.children.size(), 2u);
}

TEST(ReorderBlocked, LooksAtTheByteEachKindUses) {
  // In the rows below, the paired byte blocks for kinds 73 and 74, the plain byte for 10 and 79,
  // and the flagged byte for 75 while its flag is 0. Kinds 72 and 80 are not blocked by the bytes
  // given to them.
  auto item = [](uint16_t kind, uint8_t flag, uint8_t paired, uint8_t plain, uint8_t flagged) {
    return ReorderItem{kind, flag, paired, plain, flagged};
  };
  struct Case {
    ReorderItem item;
    bool blocked;
  } cases[] = {
      {item(73, 0, 2, 0, 0), true},   {item(74, 0, 46, 0, 0), true}, {item(73, 0, 0, 2, 2), false},
      {item(10, 0, 0, 46, 0), true},  {item(79, 0, 0, 2, 0), true},  {item(72, 0, 2, 0, 2), false},
      {item(75, 0, 0, 0, 2), true},   {item(75, 1, 0, 0, 2), false}, {item(80, 0, 2, 2, 2), false},
  };
  for (const Case& c : cases) {
    // The first entry never blocks, so a blocking item must be found beyond the start of the
    // record.
    std::vector<ReorderEntry> record{ReorderEntry{{item(1, 0, 0, 0, 0)}}, ReorderEntry{{c.item}}};
    EXPECT_EQ(reactive::reorder_blocked(record), c.blocked) << c.item.kind;
  }
  EXPECT_FALSE(reactive::reorder_blocked({}));
}

TEST(PurgePairs, RemovesPairsOfThePointerAndMarksChanged) {
  int a = 0, b = 0;
  std::vector<std::pair<int*, int>> pairs{{&a, 1}, {&b, 2}, {&a, 3}};
  bool changed = false;
  core::purge_pairs(pairs, changed, &a);
  EXPECT_EQ(pairs, (std::vector<std::pair<int*, int>>{{&b, 2}}));
  EXPECT_TRUE(changed);
  changed = false;
  // No pair of a is left by now, yet the flag is set again: it does not tell whether anything was
  // removed.
  core::purge_pairs(pairs, changed, &a);
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace qel_core::element::child_ids

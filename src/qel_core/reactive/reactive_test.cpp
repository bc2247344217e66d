#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/reactive/reactive_typed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_util/log.h"
#include "testing/allocation_counter.h"

namespace qel_core::reactive {
namespace {

class CaptureLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override {
    records.push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  struct Entry {
    qel_util::log::Level level;
    std::string target;
    std::string message;
  };
  std::vector<Entry> records;
};

class ReactiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger_, qel_util::log::Level::Trace);
    set_current_runtime(&rt_);
  }
  void TearDown() override {
    set_current_runtime(nullptr);
    qel_util::log::reset_for_testing();
  }

  static ReactiveHandle int_signal(int v) { return create_signal(make_value<int>(v), Equality::Custom, equal_as<int>); }
  static int read(ReactiveHandle h) { return get<int>(h).value(); }
  static void write(ReactiveHandle h, int v) { ASSERT_TRUE(write_typed<int>(h, v).has_value()); }

  // An effect of the given kind that calls `body`.
  template <class F>
  void effect(F body, NodeKind kind = NodeKind::Effect) {
    create_effect(kind, make_compute([body](ValueRef) mutable -> Computed {
                    body();
                    return ValueRef();
                  }));
  }
  template <class F>
  ReactiveHandle int_memo(F body) {
    return create_memo_here(make_compute([body](ValueRef) mutable -> Computed {
                              auto v = body();
                              if (!v) return std::unexpected(v.error());
                              return make_value<int>(*v);
                            }),
                            equal_as<int>);
  }
  ReactiveRuntime rt_;
  CaptureLogger logger_;
};

TEST_F(ReactiveTest, FreshStateMatchesTheDocumentedStart) {
  EXPECT_TRUE(rt_.nodes.empty());
  EXPECT_FALSE(rt_.memo_queue);
  EXPECT_FALSE(rt_.effect_queue);
  EXPECT_EQ(rt_.observer, kNone);
  EXPECT_EQ(rt_.owner, kNone);
  EXPECT_EQ(rt_.current, kNone);
  ReactiveHandle s = int_signal(1);
  EXPECT_EQ(s.generation, 1u);
}

TEST_F(ReactiveTest, ReusedSlotGetsNewGenerationAndWrapsPastZero) {
  ReactiveHandle a = int_signal(1);
  dispose_node(a.index);
  ReactiveHandle b = int_signal(2);
  EXPECT_EQ(b.index, a.index);
  EXPECT_EQ(b.generation, a.generation + 1);
  EXPECT_FALSE(rt_.alive(a));
  EXPECT_TRUE(rt_.alive(b));

  set_slot_generation_for_test(rt_, b.index, 0xFFFFFFFF);
  dispose_node(b.index);
  ReactiveHandle c = int_signal(3);
  EXPECT_EQ(c.index, b.index);
  EXPECT_EQ(c.generation, 1u);
}

TEST_F(ReactiveTest, TryReadValueRcAnswersOnlyALiveNodesValueOfItsType) {
  const ReactiveHandle number = int_signal(7);
  const ValueRef& cell = rt_.nodes[number.index].value;
  const uint32_t held = cell.use_count();
  {
    std::optional<ValueRef> read = try_read_value_rc<int>(number);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->get(), cell.get()) << "the node's own cell, not a copy";
    EXPECT_EQ(*value_as<int>(*read), 7);
    EXPECT_EQ(cell.use_count(), held + 1);
  }
  EXPECT_EQ(cell.use_count(), held);
  EXPECT_EQ(try_read_value_rc<std::string>(number), std::nullopt);
  EXPECT_EQ(cell.use_count(), held) << "a read of another type gives its reference back";

  const ReactiveHandle empty = create_signal(ValueRef(), Equality::Always, nullptr);
  EXPECT_EQ(try_read_value_rc<int>(empty), std::nullopt) << "no value";
  EXPECT_EQ(try_read_value_rc<int>(ReactiveHandle{1u << 30, 0}), std::nullopt) << "outside the arena";

  const ReactiveHandle gone = int_signal(1);
  dispose_node(gone.index);
  EXPECT_EQ(try_read_value_rc<int>(gone), std::nullopt) << "disposed";
  const ReactiveHandle reused = int_signal(2);
  ASSERT_EQ(reused.index, gone.index);
  EXPECT_EQ(try_read_value_rc<int>(gone), std::nullopt) << "the generation moved on";
  ASSERT_TRUE(try_read_value_rc<int>(reused));
  EXPECT_EQ(*value_as<int>(try_read_value_rc<int>(reused).value()), 2);

  set_current_runtime(nullptr);
  EXPECT_EQ(try_read_value_rc<int>(number), std::nullopt) << "no runtime on this thread";
  set_current_runtime(&rt_);
}

using ReactiveDeathTest = ReactiveTest;

TEST_F(ReactiveDeathTest, DeadHandleReadStopsWithTheCallersWord) {
  ReactiveHandle a = int_signal(1);
  dispose_node(a.index);
  int_signal(2);  // reuses the slot
  EXPECT_DEATH((void)get<int>(a, "a signal"), "a signal read or written after its owner was disposed");
  EXPECT_DEATH((void)get<int>(a, "a prop"), "a prop read or written after its owner was disposed");
}

TEST_F(ReactiveDeathTest, NoRuntimeStops) {
  set_current_runtime(nullptr);
  EXPECT_DEATH(int_signal(1),
               "no reactive runtime: signals are used on the engine thread, while components run");
}

TEST_F(ReactiveDeathTest, MissingValueAndWrongTypeStopOutsideComputations) {
  ReactiveHandle empty = create_signal(ValueRef(), Equality::Always, nullptr);
  EXPECT_DEATH((void)get<int>(empty), "a signal always holds a value");
  ReactiveHandle text = create_signal(make_value<std::string>("x"), Equality::Always, nullptr);
  EXPECT_DEATH((void)get<int>(text), "a handle reads the type it was made with");
}

TEST_F(ReactiveDeathTest, AnIntegerWriteThroughAStaleHandleStops) {
  ReactiveHandle a = create_signal(make_value<uint64_t>(1), Equality::Custom, equal_as<uint64_t>);
  dispose_node(a.index);
  create_signal(make_value<uint64_t>(2), Equality::Custom, equal_as<uint64_t>);  // reuses the slot
  EXPECT_DEATH(set_signal_value(a, 3), "a signal read or written after its owner was disposed");
}

TEST_F(ReactiveTest, DetachedOwnerKillsNewNodesAtOnce) {
  uint32_t owner = create_owner();
  OwnerGuard g = push_owner(owner);
  dispose_node(owner);  // the current owner: later creations die
  EXPECT_EQ(rt_.owner, kDetached);
  ReactiveHandle s = int_signal(1);
  EXPECT_FALSE(rt_.alive(s));
  EXPECT_EQ(create_owner(), kDetached);
  ReactiveHandle m = int_memo([] { return std::expected<int, Failure>(1); });
  EXPECT_FALSE(rt_.alive(m));
  pop_owner(g);
  EXPECT_EQ(rt_.owner, kNone);
}

TEST_F(ReactiveTest, DisposalRunsNewestFirstAndCleanupsAfterChildren) {
  std::vector<std::string> order;
  uint32_t root = create_owner();
  OwnerGuard g = push_owner(root);
  on_cleanup(make_cleanup([&] { order.push_back("root-1"); }));
  on_cleanup(make_cleanup([&] { order.push_back("root-2"); }));
  for (const char* name : {"A", "B"}) {
    // A child computation that owns a grandchild with a cleanup.
    std::string n = name;
    create_effect(NodeKind::RenderEffect, make_compute([&order, n](ValueRef) -> Computed {
                    on_cleanup(make_cleanup([&order, n] { order.push_back(n); }));
                    create_effect(NodeKind::RenderEffect, make_compute([&order, n](ValueRef) -> Computed {
                                    on_cleanup(make_cleanup([&order, n] { order.push_back(n + "-child"); }));
                                    return ValueRef();
                                  }));
                    return ValueRef();
                  }));
  }
  pop_owner(g);
  dispose_node(root);
  EXPECT_EQ(order, (std::vector<std::string>{"B-child", "B", "A-child", "A", "root-2", "root-1"}));
  dispose_node(root);  // twice: nothing
  dispose_node(kNone);
  dispose_node(kDetached);
  EXPECT_EQ(order.size(), 6u);
}

TEST_F(ReactiveTest, ChildDisposedEarlyAndSlotReusedIsNotTornDownWithOldOwner) {
  uint32_t a = create_owner();
  OwnerGuard ga = push_owner(a);
  ReactiveHandle child = int_signal(1);
  pop_owner(ga);
  dispose_node(child.index);
  // The freed slot now holds a signal under no owner.
  ReactiveHandle unrelated = int_signal(2);
  ASSERT_EQ(unrelated.index, child.index);
  dispose_node(a);
  EXPECT_TRUE(rt_.alive(unrelated));
}

TEST_F(ReactiveTest, DroppedCleanupRegistrationRemovesOnlyItsOwnCallback) {
  std::vector<int> ran;
  uint32_t owner = create_owner();
  OwnerGuard g = push_owner(owner);
  on_cleanup(make_cleanup([&] { ran.push_back(1); }));
  CleanupRegistration reg = register_cleanup(make_cleanup([&] { ran.push_back(2); }));
  on_cleanup(make_cleanup([&] { ran.push_back(3); }));
  pop_owner(g);
  drop_cleanup_handle(reg);
  EXPECT_EQ(reg.node.tag, OptionalHandle::kTaken);
  clean_node(owner);
  EXPECT_EQ(ran, (std::vector<int>{3, 1}));
}

// The key is a memo over a general closure, or over a typed one (which the
// flush runs itself once it has run once): either way its rerun disposes
// the anchor, and only once.
TEST_F(ReactiveTest, DisposeWithDisposesAnchorOnKeyRerunOnce) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed key" : "general key");
    ReactiveHandle s = int_signal(0);
    int runs = 0;
    auto body = [&] {
      ++runs;
      return get<int>(s).value();
    };
    ReactiveHandle key = typed ? create_typed_memo<int>(body)
                               : create_memo_here(make_compute([&](ValueRef) -> Computed {
                                                    return make_value<int>(body());
                                                  }),
                                                  equal_as<int>);
    ReactiveHandle anchor = int_signal(7);
    dispose_with(OptionalHandle::of(anchor), OptionalHandle::of(key));
    effect([&] { (void)get<int>(key); });
    write(s, 1);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(rt_.alive(anchor));
    ReactiveHandle other = int_signal(8);  // may reuse the anchor's slot
    write(s, 2);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(rt_.alive(other));
  }
}

TEST_F(ReactiveTest, OwnerOfAnswersLiveOwnersOnly) {
  uint32_t owner = create_owner();
  OwnerGuard g = push_owner(owner);
  ReactiveHandle s = int_signal(1);
  pop_owner(g);
  auto o = owner_of(s);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->index, owner);
  EXPECT_FALSE(owner_of(int_signal(2)));
}

TEST_F(ReactiveTest, ContextCellsAreSeenByLaterNodesOnly) {
  constexpr TypeId key = type_id<struct ThemeKey>();
  uint32_t owner = create_owner();
  OwnerGuard g = push_owner(owner);
  provide_context(key, make_value<int>(5));
  ValueRef seen;
  create_effect(NodeKind::RenderEffect, make_compute([&](ValueRef) -> Computed {
                  seen = use_context(key);
                  return ValueRef();
                }));
  pop_owner(g);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*value_as<int>(seen), 5);
  EXPECT_FALSE(use_context(key));  // no current owner
}

TEST_F(ReactiveTest, ReadsRecordOneEdgePerImmediateRepeat) {
  ReactiveHandle a = int_signal(1);
  ReactiveHandle b = int_signal(2);
  ReactiveHandle m = int_memo([&] { return get<int>(a); });
  effect([&] {
    (void)get<int>(m);
    (void)get<int>(m);
  });
  uint32_t e1 = static_cast<uint32_t>(rt_.nodes.size() - 1);
  EXPECT_EQ(slot_sources(rt_, e1).size(), 1u);
  effect([&] {
    (void)get<int>(a);
    (void)get<int>(b);
    (void)get<int>(a);
  });
  uint32_t e2 = static_cast<uint32_t>(rt_.nodes.size() - 1);
  EXPECT_EQ(slot_sources(rt_, e2).size(), 3u);
  // Twin positions agree on both sides.
  for (uint32_t i = 0; i < slot_count(rt_); ++i) {
    for (const Edge& e : slot_sources(rt_, i)) {
      const Edge& twin = slot_subscribers(rt_, e.node)[e.twin];
      EXPECT_EQ(twin.node, i);
    }
  }
}

TEST_F(ReactiveTest, EqualityModesDecideNotification) {
  ReactiveHandle custom = int_signal(1);
  ReactiveHandle always = create_signal(make_value<int>(1), Equality::Always, nullptr);
  int custom_runs = 0, always_runs = 0;
  effect([&] {
    (void)get<int>(custom);
    ++custom_runs;
  });
  effect([&] {
    (void)get<int>(always);
    ++always_runs;
  });
  write(custom, 1);
  write(always, 1);
  EXPECT_EQ(custom_runs, 1);
  EXPECT_EQ(always_runs, 2);
  write(custom, 2);
  EXPECT_EQ(custom_runs, 2);
}

TEST_F(ReactiveTest, StoredValuesCompareByInstanceOrByFlagByte) {
  ValueRef shared = make_value<uint8_t>(1);
  ReactiveHandle instance = create_signal(shared, Equality::SameInstance, nullptr);
  ReactiveHandle flag = create_signal(make_value<uint8_t>(1), Equality::Flag, nullptr);
  int instance_runs = 0, flag_runs = 0;
  effect([&] { (void)get<uint8_t>(instance); ++instance_runs; });
  effect([&] { (void)get<uint8_t>(flag); ++flag_runs; });
  set_value(instance, shared);                  // the same cell: no change
  set_value(instance, make_value<uint8_t>(1));  // an equal value in a new cell
  set_value(flag, make_value<uint8_t>(1));
  set_value(flag, make_value<uint8_t>(0));
  EXPECT_EQ(instance_runs, 2);
  EXPECT_EQ(flag_runs, 2);
}

TEST_F(ReactiveTest, WriteWithoutSubscribersOpensNoBatch) {
  ReactiveHandle s = int_signal(1);
  uint64_t epoch = rt_.epoch;
  write(s, 2);
  EXPECT_EQ(read(s), 2);
  EXPECT_EQ(rt_.epoch, epoch);
  EXPECT_FALSE(rt_.memo_queue);
  EXPECT_FALSE(rt_.effect_queue);
}

TEST_F(ReactiveTest, MemoWithEqualResultStopsTheWave) {
  ReactiveHandle s = int_signal(1);
  int memo_runs = 0, effect_runs = 0;
  ReactiveHandle parity = int_memo([&]() -> std::expected<int, Failure> {
    ++memo_runs;
    auto v = get<int>(s);
    if (!v) return v;
    return *v % 2;
  });
  effect([&] {
    (void)get<int>(parity);
    ++effect_runs;
  });
  write(s, 3);
  EXPECT_EQ(memo_runs, 2);
  EXPECT_EQ(effect_runs, 1);
  write(s, 4);
  EXPECT_EQ(effect_runs, 2);
}

TEST_F(ReactiveTest, RenderEffectsRunBeforeEffectsInOneCycle) {
  ReactiveHandle s = int_signal(0);
  std::vector<std::string> order;
  effect([&] {
    if (read(s)) order.push_back("effect");
  });
  effect(
      [&] {
        if (read(s)) order.push_back("render");
      },
      NodeKind::RenderEffect);
  write(s, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"render", "effect"}));
}

TEST_F(ReactiveTest, DiamondRunsEachNodeOnce) {
  ReactiveHandle s = int_signal(1);
  int left_runs = 0, right_runs = 0, sum_runs = 0, effect_runs = 0;
  ReactiveHandle left = int_memo([&] { ++left_runs; return get<int>(s); });
  ReactiveHandle right = int_memo([&]() -> std::expected<int, Failure> { ++right_runs; return read(s) * 10; });
  ReactiveHandle sum = int_memo([&]() -> std::expected<int, Failure> { ++sum_runs; return read(left) + read(right); });
  int seen = 0;
  effect([&] { seen = read(sum); ++effect_runs; });
  write(s, 2);
  EXPECT_EQ(seen, 22);
  EXPECT_EQ(left_runs, 2);
  EXPECT_EQ(right_runs, 2);
  EXPECT_EQ(sum_runs, 2);
  EXPECT_EQ(effect_runs, 2);
}

TEST_F(ReactiveTest, RunawayEffectIsCutLoggedOnceAndLeftStale) {
  ReactiveHandle s = int_signal(0);
  effect([&] {
    int v = read(s);
    if (v > 0) write(s, v + 1);
  });
  uint32_t e = static_cast<uint32_t>(rt_.nodes.size() - 1);
  EXPECT_TRUE(logger_.records.empty());
  write(s, 1);
  EXPECT_EQ(read(s), 1'000'001);
  ASSERT_EQ(logger_.records.size(), 1u);
  EXPECT_EQ(logger_.records[0].target, "js");
  EXPECT_EQ(logger_.records[0].level, qel_util::log::Level::Error);
  EXPECT_EQ(logger_.records[0].message, "potential infinite loop: an effect keeps changing what it reads");
  EXPECT_EQ(slot_stale(rt_, e), 1);
  EXPECT_EQ(rt_.run_counter, 0u);
  EXPECT_FALSE(rt_.effect_queue);
  EXPECT_FALSE(rt_.memo_queue);
  // The program goes on: a later write reaches the stale effect again (and
  // trips the guard again, logging once more).
  int cut_at = read(s);
  write(s, cut_at + 1);
  EXPECT_GT(read(s), cut_at + 1);
  EXPECT_EQ(logger_.records.size(), 2u);
}

// Wide waves of render effects and effects that each write what they all
// read: every pass of the flush is far from the limit until the last ones,
// and the queue is run in two passes (render effects first), each leaving
// half of the queue out. The guard still cuts the flush after exactly the
// limit's number of runs.
TEST_F(ReactiveTest, RunawayWaveOfBothKindsIsCutAtTheLimit) {
  constexpr int kEach = 64;
  ReactiveHandle s = int_signal(0);
  uint64_t runs = 0;
  for (int i = 0; i < 2 * kEach; ++i) {
    effect(
        [&] {
          ++runs;
          int v = read(s);
          if (v > 0) write(s, v + 1);
        },
        i % 2 == 0 ? NodeKind::RenderEffect : NodeKind::Effect);
  }
  runs = 0;
  write(s, 1);
  EXPECT_EQ(runs, kRunawayLimit);
  ASSERT_EQ(logger_.records.size(), 1u);
  EXPECT_EQ(logger_.records[0].message, "potential infinite loop: an effect keeps changing what it reads");
  EXPECT_EQ(rt_.run_counter, 0u);
  EXPECT_FALSE(rt_.effect_queue);
}

TEST_F(ReactiveTest, FailingMemoKeepsValueIsInvalidAndLosesItsChildren) {
  ReactiveHandle s = int_signal(1);
  ReactiveHandle made;
  ReactiveHandle m = create_memo_here(make_compute([&](ValueRef) -> Computed {
                                        int v = read(s);
                                        made = int_signal(v);
                                        if (v == 2) return std::unexpected(Failure{"boom"});
                                        return make_value<int>(v * 100);
                                      }),
                                      equal_as<int>);
  int seen = 0;
  effect([&] { seen = read(m); });
  ReactiveHandle first_child = made;
  write(s, 2);
  EXPECT_EQ(seen, 100);
  EXPECT_FALSE(rt_.alive(first_child));
  EXPECT_FALSE(rt_.alive(made));
  EXPECT_EQ(slot_invalid(rt_, m.index), 1);
  ASSERT_EQ(rt_.failures.size(), 1u);
  EXPECT_EQ(rt_.failures[0].text, "boom");
  EXPECT_EQ(rt_.failures[0].owner, m.index);
  // The next read runs it again.
  set_slot_value_for_test(rt_, s.index, make_value<int>(3));
  EXPECT_EQ(read(m), 300);
  EXPECT_EQ(slot_invalid(rt_, m.index), 0);
}

TEST_F(ReactiveTest, ComputationDisposedDuringItsRunEndsSilently) {
  ReactiveHandle s = int_signal(0);
  uint32_t self = kNone;
  bool reached_end = false;
  effect([&] {
    int v = read(s);
    if (v == 1) {
      dispose_node(self);
      EXPECT_EQ(rt_.current, kDetached);
      auto again = get<int>(ReactiveHandle{self, 1}, "a signal");
      EXPECT_FALSE(again);
      EXPECT_TRUE(again.error().silent);
      reached_end = true;
    }
  });
  self = static_cast<uint32_t>(rt_.nodes.size() - 1);
  write(s, 1);
  EXPECT_TRUE(reached_end);
  EXPECT_TRUE(rt_.failures.empty());
  EXPECT_EQ(rt_.current, kNone);
}

TEST_F(ReactiveTest, BatchesDeferEffectsToTheOutermostEnd) {
  ReactiveHandle s = int_signal(0);
  int runs = 0, memo_runs = 0;
  ReactiveHandle m = int_memo([&] { ++memo_runs; return get<int>(s); });
  effect([&] { (void)read(m); ++runs; });
  BatchToken outer = begin_batch();
  EXPECT_EQ(outer, 0);
  BatchToken inner = begin_batch();
  EXPECT_EQ(inner, 2);
  write(s, 1);
  write(s, 2);
  end_batch(inner);
  EXPECT_EQ(runs, 1);
  end_batch(outer);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(memo_runs, 2);

  // Token 1: inside an effect batch with the memo queue closed, a nested end
  // brings memos up to date but runs no effect.
  BatchToken effects_only = open_batch(true);
  EXPECT_EQ(effects_only, 0);
  BatchToken memos = begin_batch();
  EXPECT_EQ(memos, 1);
  write(s, 3);
  end_batch(memos);
  EXPECT_EQ(memo_runs, 3);
  EXPECT_EQ(runs, 2);
  end_batch(effects_only);
  EXPECT_EQ(runs, 3);
}

TEST_F(ReactiveTest, ArmedNewOwnerScopeDisposesWhatItBuilt) {
  NewOwnerGuard g = enter_new_owner();
  ReactiveHandle s = int_signal(1);
  ReactiveHandle owner = g.new_owner.handle();
  leave_new_owner(g);
  EXPECT_FALSE(rt_.alive(s));
  EXPECT_FALSE(rt_.alive(owner));

  NewOwnerGuard kept = enter_new_owner();
  ReactiveHandle t = int_signal(1);
  kept.armed = false;
  leave_new_owner(kept);
  EXPECT_TRUE(rt_.alive(t));
  dispose_node(kept.new_owner.index);
  EXPECT_FALSE(rt_.alive(t));
}

TEST_F(ReactiveTest, UntrackedReadRefreshesMemoWithoutEdge) {
  ReactiveHandle s = int_signal(1);
  ReactiveHandle m = int_memo([&]() -> std::expected<int, Failure> { return read(s) + 1; });
  int runs = 0;
  effect([&] {
    ++runs;
    EXPECT_GT(get<int>(m, "a memo", false).value(), 0);
  });
  write(s, 5);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(get<int>(m, "a memo", false).value(), 6);
}

TEST_F(ReactiveTest, PendingOwnerRunsBeforeTheEffectsItOwns) {
  ReactiveHandle inner_source = int_signal(0);
  ReactiveHandle outer_source = int_signal(0);
  int outer_runs = 0;
  std::vector<int> inner_runs;  // the outer run that made each inner effect
  effect([&] {
    (void)read(outer_source);
    int made_by = ++outer_runs;
    effect([&, made_by] {
      (void)read(inner_source);
      inner_runs.push_back(made_by);
    });
  });
  ASSERT_EQ(inner_runs, (std::vector<int>{1}));
  BatchToken t = begin_batch();
  write(inner_source, 1);  // queues the inner effect first
  write(outer_source, 1);
  end_batch(t);
  EXPECT_EQ(outer_runs, 2);
  // The first inner effect never re-ran: its owner ran first and replaced it.
  EXPECT_EQ(inner_runs, (std::vector<int>{1, 2}));
}

// Every edge is stored on both sides with matching positions, and nothing
// else is: each subscriber entry has the source entry that names it back.
void ExpectEdgesPaired(const ReactiveRuntime& rt) {
  size_t sources = 0, subscribers = 0;
  for (uint32_t i = 0; i < slot_count(rt); ++i) {
    sources += slot_sources(rt, i).size();
    subscribers += slot_subscribers(rt, i).size();
    for (uint32_t p = 0; p < slot_sources(rt, i).size(); ++p) {
      const Edge& e = slot_sources(rt, i)[p];
      ASSERT_LT(e.twin, slot_subscribers(rt, e.node).size());
      EXPECT_EQ(slot_subscribers(rt, e.node)[e.twin].node, i);
      EXPECT_EQ(slot_subscribers(rt, e.node)[e.twin].twin, p);
    }
  }
  EXPECT_EQ(sources, subscribers);
}

// A memo reads the signals its plan names for the current phase, in order;
// the phase signal comes first. Switching the phase re-runs it with the other
// plan, which reuses, reorders, drops or adds edges. Afterwards exactly the
// signals of the new plan reach it.
TEST_F(ReactiveTest, MemoFollowsTheSourcesOfItsLatestRun) {
  struct Case {
    const char* name;
    std::vector<int> before;
    std::vector<int> after;
  };
  const Case cases[] = {
      {"one source for another", {0}, {1}},
      {"same sources, other order", {0, 1, 2}, {2, 0, 1}},
      {"middle one dropped", {0, 1, 2}, {0, 2}},
      {"first one dropped", {0, 1, 2}, {1, 2}},
      {"one added in front", {1, 2}, {0, 1, 2}},
      {"last one dropped", {0, 1}, {0}},
      {"all dropped", {0, 1, 2}, {}},
      {"repeats", {0, 1, 0}, {1, 0, 1, 1}},
      {"same again", {0, 1, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle phase = int_signal(0);
    std::vector<ReactiveHandle> s;
    for (int i = 0; i < 3; ++i) s.push_back(int_signal(10 * (i + 1)));
    int runs = 0;
    ReactiveHandle m = int_memo([&]() -> std::expected<int, Failure> {
      ++runs;
      const std::vector<int>& plan = read(phase) == 0 ? c.before : c.after;
      int sum = 0;
      for (int i : plan) sum += read(s[i]);
      return sum;
    });
    int seen = -1, effect_runs = 0;
    effect([&] {
      seen = read(m);
      ++effect_runs;
    });
    write(phase, 1);
    ExpectEdgesPaired(rt);
    auto in_after = [&](int i) { return std::find(c.after.begin(), c.after.end(), i) != c.after.end(); };
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const int runs_before = runs;
      write(s[i], read(s[i]) + 1);
      EXPECT_EQ(runs, runs_before + (in_after(i) ? 1 : 0));
    }
    int expected = 0;
    for (int i : c.after) expected += read(s[i]);
    EXPECT_EQ(seen, expected);
    ExpectEdgesPaired(rt);
    // One edge per read, repeats that follow each other counted once.
    size_t reads = 1;
    for (size_t k = 0; k < c.after.size(); ++k) reads += k == 0 || c.after[k] != c.after[k - 1];
    EXPECT_EQ(slot_sources(rt, m.index).size(), reads);
  }
}

// The edges of the previous run count as absent while a run has not read
// them again: a run that writes a signal it read last time, but not this
// time, does not queue itself again.
TEST_F(ReactiveTest, WriteToASourceNotReadAgainYetDoesNotRequeueTheRun) {
  ReactiveHandle mode = int_signal(0);
  ReactiveHandle a = int_signal(0);
  int runs = 0;
  effect([&] {
    ++runs;
    if (read(mode) == 0) {
      (void)read(a);
    } else {
      write(a, read(mode));
    }
  });
  write(mode, 1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(read(a), 1);
  write(a, 5);  // no longer a source
  EXPECT_EQ(runs, 2);
  ExpectEdgesPaired(rt_);
}

// A write inside a run marks the running reader through a memo it has read
// again at once (it becomes check), though a memo of the same write that it
// has not read again yet (and that the write reaches first) passes it over;
// it runs once more and sees the change.
TEST_F(ReactiveTest, WriteInsideARunMarksTheReaderThroughTheMemoItReadAgain) {
  ReactiveHandle s = int_signal(0);
  ReactiveHandle go = int_signal(0);
  // Made first, so the write reaches it first.
  ReactiveHandle late = int_memo([&]() -> std::expected<int, Failure> { return read(s); });
  ReactiveHandle early = int_memo([&]() -> std::expected<int, Failure> { return read(s) * 10; });
  std::vector<int> seen;
  uint32_t reader = kNone;
  NodeState after_write = NodeState::Clean;
  effect([&] {
    seen.push_back(read(early));
    if (read(go) == 1 && seen.size() == 2) {
      write(s, 5);
      after_write = slot_state(rt_, reader);
    }
    (void)read(late);
  });
  reader = static_cast<uint32_t>(slot_count(rt_) - 1);
  write(go, 1);
  EXPECT_EQ(after_write, NodeState::Check);
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 50}));
  ExpectEdgesPaired(rt_);
}

// Marking below one node: everything under it becomes to check (the node
// itself stays as it is), each node queued once, the memos in the memo
// queue in the walk's order and the effects in the effect queue; a second
// marking finds them marked. Nothing changed, so the flush runs nothing.
TEST_F(ReactiveTest, MarkDescendantsMarksEveryNodeBelowToCheckOnce) {
  ReactiveHandle s = int_signal(1);
  ReactiveHandle a = int_memo([&]() -> std::expected<int, Failure> { return read(s); });
  ReactiveHandle b = int_memo([&]() -> std::expected<int, Failure> { return read(a) + read(s); });
  int runs = 0;
  effect([&] { (void)read(b), ++runs; });
  const uint32_t e = static_cast<uint32_t>(slot_count(rt_) - 1);
  const BatchToken token = begin_batch();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    mark_descendants(s.index);
    EXPECT_EQ(slot_state(rt_, s.index), NodeState::Clean);
    for (uint32_t n : {a.index, b.index, e}) EXPECT_EQ(slot_state(rt_, n), NodeState::Check);
    ASSERT_TRUE(rt_.memo_queue && rt_.effect_queue);
    EXPECT_EQ(std::vector<uint32_t>(rt_.memo_queue->begin(), rt_.memo_queue->end()),
              (std::vector<uint32_t>{a.index, b.index}));
    EXPECT_EQ(std::vector<uint32_t>(rt_.effect_queue->begin(), rt_.effect_queue->end()), std::vector<uint32_t>{e});
  }
  end_batch(token);
  EXPECT_EQ(runs, 1);
  for (uint32_t n : {a.index, b.index, e}) EXPECT_EQ(slot_state(rt_, n), NodeState::Clean);
  ExpectEdgesPaired(rt_);
}

// A memo that changes in the middle of a reader's run, before the run has
// read it again, leaves the reader as it was: a reader to check (through a
// memo it has read again) is checked afterwards, not run again.
TEST_F(ReactiveTest, MemoChangedBeforeTheRunningReaderReadsItAgainLeavesTheReaderToCheck) {
  ReactiveHandle phase = int_signal(0);
  ReactiveHandle x = int_signal(0);
  ReactiveHandle y = int_signal(0);
  ReactiveHandle same = int_memo([&]() -> std::expected<int, Failure> { return read(x) * 0; });
  ReactiveHandle changed = int_memo([&]() -> std::expected<int, Failure> { return read(y); });
  ReactiveHandle pulled;
  int runs = 0;
  int seen = 0;
  uint32_t reader = kNone;
  NodeState after_pull = NodeState::Clean;
  // The reader subscribes to `changed` before `pulled` does, so a change of
  // `changed` reaches it first.
  effect([&] {
    ++runs;
    (void)read(same);
    if (read(phase) == 0) {
      seen = read(changed);
      return;
    }
    if (runs == 2) {
      write(x, 1);  // marks the reader to check, through `same`
      write(y, 7);
      seen = read(pulled);  // brings `changed` up to date: it changes
      after_pull = slot_state(rt_, reader);
    }
  });
  reader = static_cast<uint32_t>(slot_count(rt_) - 1);
  pulled = int_memo([&]() -> std::expected<int, Failure> { return read(changed) + 1; });
  write(phase, 1);
  EXPECT_EQ(after_pull, NodeState::Check);
  EXPECT_EQ(seen, 8);
  EXPECT_EQ(runs, 2);
  ExpectEdgesPaired(rt_);
}

// A source disposed in the middle of a run, after the run read it, keeps
// the edges the run read apart from those it has not read yet: an edge the
// run never reads again goes when it ends.
TEST_F(ReactiveTest, SourceDisposedDuringTheRunThatReadItKeepsTheOtherEdges) {
  std::vector<ReactiveHandle> s;
  for (int i = 0; i < 4; ++i) s.push_back(int_signal(i + 1));
  ReactiveHandle phase = int_signal(0);
  int runs = 0, seen = 0;
  effect([&] {
    ++runs;
    if (read(phase) == 0) {
      for (ReactiveHandle h : s) seen = read(h);
      return;
    }
    // Read 0 and 1, dispose 0, then read 2 but not 3.
    if (rt_.alive(s[0])) {
      (void)read(s[0]);
      (void)read(s[1]);
      dispose_node(s[0].index);
    } else {
      (void)read(s[1]);
    }
    seen = read(s[2]);
  });
  write(phase, 1);
  EXPECT_EQ(runs, 2);
  ExpectEdgesPaired(rt_);
  EXPECT_FALSE(rt_.alive(s[0]));
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int before = runs;
    write(s[i], 100 + i);
    EXPECT_EQ(runs, before + (i < 3 ? 1 : 0));
  }
  EXPECT_EQ(seen, 102);
  EXPECT_EQ(slot_sources(rt_, rt_.nodes.size() - 1).size(), 3u);
  ExpectEdgesPaired(rt_);
}

TEST_F(ReactiveTest, SteadyStateFlushAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "value cells bypass their pool under AddressSanitizer";
#endif
  ReactiveHandle s = int_signal(0);
  std::vector<ReactiveHandle> memos;
  for (int i = 0; i < 100; ++i) memos.push_back(int_memo([&, i]() -> std::expected<int, Failure> { return read(s) + i; }));
  long sum = 0;
  for (ReactiveHandle m : memos) effect([&sum, m] { sum += get<int>(m).value(); });
  for (int i = 1; i < 4; ++i) write(s, i);  // warm spare queues and cell lists
  const long before = qel_testing::thread_allocations();
  for (int i = 4; i < 20; ++i) write(s, i);
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  EXPECT_LE(rt_.spare_queues.size(), kMaxSpareQueues);
}

// A wave wider than the spare queues' fixed bound keeps its queue buffers:
// after the first waves a write allocates nothing. Each effect follows the
// signal its latest run read, so a reused queue still carries exactly the
// effects that the written signal reaches.
TEST_F(ReactiveTest, WideFanOutReusesItsQueueAndFollowsSwitchedSources) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "value cells bypass their pool under AddressSanitizer";
#endif
  constexpr int kEffects = static_cast<int>(kMaxSpareQueueCapacity) + 1000;
  ReactiveHandle left = int_signal(0);
  ReactiveHandle right = int_signal(0);
  ReactiveHandle use_right = create_signal(make_value<bool>(false), Equality::Custom, equal_as<bool>);
  std::vector<int> runs(kEffects, 0);
  for (int i = 0; i < kEffects; ++i) {
    effect([&, i] {
      ++runs[i];
      (void)get<int>(i % 2 == 1 && get<bool>(use_right).value() ? right : left).value();
    });
  }
  for (int v = 1; v < 4; ++v) write(left, v);
  const long before = qel_testing::thread_allocations();
  for (int v = 4; v < 10; ++v) write(left, v);
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  for (int i = 0; i < kEffects; ++i) ASSERT_EQ(runs[i], 10);

  ASSERT_TRUE(write_typed<bool>(use_right, true).has_value());
  write(left, 100);  // the odd effects read `right` now
  write(right, 1);
  for (int i = 0; i < kEffects; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(runs[i], i % 2 == 1 ? 12 : 11);
  }
  ExpectEdgesPaired(rt_);
}

// Effects made and disposed in rounds take their closures from the cell
// lists, also when a round makes more of them than the lists' fixed bound.
TEST_F(ReactiveTest, EffectChurnTakesNoBlockPerEffect) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "value cells bypass their pool under AddressSanitizer";
#endif
  constexpr int kEffects = 6000;
  ReactiveHandle s = int_signal(0);
  long sum = 0;
  auto round = [&] {
    uint32_t owner = create_owner();
    OwnerGuard g = push_owner(owner);
    for (int i = 0; i < kEffects; ++i) effect([&sum, s] { sum += read(s); });
    pop_owner(g);
    dispose_node(owner);
  };
  round();
  const long before = qel_testing::thread_allocations();
  round();
  EXPECT_LT(qel_testing::thread_allocations() - before, kEffects / 100);
  EXPECT_EQ(sum, 0);
  ExpectEdgesPaired(rt_);
}

// A sum over several memos of one signal: the write queues the memos ahead
// of the sum, so the sum starts once all of them are up to date, runs once a
// write, and never sees old and new values mixed. A memo that switched to
// another signal is no longer run by the first one's writes.
TEST_F(ReactiveTest, WideDiamondSumStartsAfterAllItsMemosAndRunsOnce) {
  constexpr int kMemos = 4;
  ReactiveHandle s = int_signal(1);
  ReactiveHandle t = int_signal(100);
  ReactiveHandle flip = int_signal(0);
  std::vector<std::string> log;
  std::vector<ReactiveHandle> memos;
  for (int i = 0; i < kMemos; ++i) {
    memos.push_back(int_memo([&, i]() -> std::expected<int, Failure> {
      log.push_back("m" + std::to_string(i));
      // The last memo reads `t` instead of `s` once `flip` is set.
      if (i == kMemos - 1 && read(flip) != 0) return read(t);
      return read(s) * (i + 1);
    }));
  }
  bool mixed = false;
  ReactiveHandle sum = int_memo([&]() -> std::expected<int, Failure> {
    log.push_back("sum");
    const int base = read(memos[0]);
    int total = 0;
    for (int i = 0; i < kMemos; ++i) {
      const int v = read(memos[i]);
      total += v;
      const bool from_s = !(i == kMemos - 1 && read(flip) != 0);
      if (from_s && v != base * (i + 1)) mixed = true;
    }
    return total;
  });
  int seen = 0, effect_runs = 0;
  effect([&] {
    seen = read(sum);
    ++effect_runs;
  });

  for (int v = 2; v < 5; ++v) {
    SCOPED_TRACE(v);
    log.clear();
    write(s, v);
    EXPECT_EQ(log, (std::vector<std::string>{"m0", "m1", "m2", "m3", "sum"}));
    EXPECT_EQ(seen, v * (1 + 2 + 3 + 4));
  }
  EXPECT_EQ(effect_runs, 4);

  write(flip, 1);
  log.clear();
  write(s, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"m0", "m1", "m2", "sum"}));
  EXPECT_EQ(seen, 10 * (1 + 2 + 3) + 100);
  log.clear();
  write(t, 7);
  EXPECT_EQ(log, (std::vector<std::string>{"m3", "sum"}));
  EXPECT_EQ(seen, 10 * (1 + 2 + 3) + 7);
  EXPECT_FALSE(mixed);
  ExpectEdgesPaired(rt_);
}

// Queuing a write's memos ahead does not change the order of its effects:
// they run in the order of a depth-first walk over the subscribers, also
// when one queued memo is reached through another one's subscribers, and
// when the walk leaves a node by its last edge down a chain.
TEST_F(ReactiveTest, EffectsOfMemosQueuedAheadKeepTheWalkOrder) {
  struct Case {
    const char* name;
    // Builds the graph on `s`, its effects appending their names to `order`.
    std::function<void(ReactiveHandle s, std::vector<std::string>& order)> build;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"memo, effect, memo",
       [this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = int_memo([s]() -> std::expected<int, Failure> { return read(s) + 1; });
         effect([a, &order] { (void)read(a), order.push_back("of a"); });
         effect([s, &order] { (void)read(s), order.push_back("of s"); });
         ReactiveHandle b = int_memo([s]() -> std::expected<int, Failure> { return read(s) + 2; });
         effect([b, &order] { (void)read(b), order.push_back("of b"); });
       },
       {"of a", "of s", "of b"}},
      {"second memo reads the first",
       [this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = int_memo([s]() -> std::expected<int, Failure> { return read(s) + 1; });
         ReactiveHandle b = int_memo([a, s]() -> std::expected<int, Failure> { return read(a) + read(s); });
         effect([a, &order] { (void)read(a), order.push_back("of a"); });
         effect([b, &order] { (void)read(b), order.push_back("of b"); });
         effect([s, &order] { (void)read(s), order.push_back("of s"); });
       },
       {"of b", "of a", "of s"}},
      {"a memo's last subscriber is a memo with effects of its own",
       [this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = int_memo([s]() -> std::expected<int, Failure> { return read(s) + 1; });
         effect([a, &order] { (void)read(a), order.push_back("of a"); });
         ReactiveHandle b = int_memo([a]() -> std::expected<int, Failure> { return read(a) + 1; });
         effect([b, &order] { (void)read(b), order.push_back("of b"); });
         ReactiveHandle c = int_memo([b]() -> std::expected<int, Failure> { return read(b) + 1; });
         effect([c, &order] { (void)read(c), order.push_back("of c"); });
         effect([s, &order] { (void)read(s), order.push_back("of s"); });
       },
       {"of a", "of b", "of c", "of s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = int_signal(0);
    std::vector<std::string> order;
    c.build(s, order);
    for (int v = 1; v < 3; ++v) {
      order.clear();
      write(s, v);
      EXPECT_EQ(order, c.expected);
    }
    ExpectEdgesPaired(rt);
  }
}

// What a run has to clean is learnt from a bit in the node's first line,
// set whenever the run adds a child or a cleanup: each plan says what the
// effect adds on its runs 1, 2, 3 and 4, and whatever a run added is cleaned
// by the next run, also after a run that added nothing.
TEST_F(ReactiveTest, RunsCleanWhatTheirPreviousRunAdded) {
  enum Add { kNothing, kCleanup, kRegistered, kChild };
  struct Case {
    const char* name;
    std::vector<Add> plan;
  };
  const Case cases[] = {
      {"cleanup from the second run on", {kNothing, kCleanup, kNothing, kCleanup}},
      {"registered cleanup after a run without", {kRegistered, kNothing, kRegistered, kNothing}},
      {"child made on the second run only", {kNothing, kChild, kNothing, kNothing}},
      {"child, then cleanup", {kChild, kNothing, kCleanup, kChild}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = int_signal(0);
    size_t run = 0;
    std::vector<size_t> cleaned;  // the run whose addition was cleaned, in order
    std::vector<CleanupRegistration> registrations;
    std::vector<ReactiveHandle> children;
    effect([&] {
      (void)read(s);
      const size_t made_by = run++;
      switch (c.plan[made_by]) {
        case kNothing:
          break;
        case kCleanup:
          on_cleanup(make_cleanup([&cleaned, made_by] { cleaned.push_back(made_by); }));
          break;
        case kRegistered:
          registrations.push_back(register_cleanup(make_cleanup([&cleaned, made_by] { cleaned.push_back(made_by); })));
          break;
        case kChild:
          children.push_back(int_signal(static_cast<int>(made_by)));
          break;
      }
    });
    for (int v = 1; v < 4; ++v) write(s, v);
    ASSERT_EQ(run, 4u);
    std::vector<size_t> expected;
    for (size_t k = 0; k + 1 < c.plan.size(); ++k)
      if (c.plan[k] == kCleanup || c.plan[k] == kRegistered) expected.push_back(k);
    EXPECT_EQ(cleaned, expected);
    // Every child but one the last run made is gone.
    for (size_t k = 0; k < children.size(); ++k) {
      SCOPED_TRACE(k);
      const bool made_last = k + 1 == children.size() && c.plan.back() == kChild;
      EXPECT_EQ(rt.alive(children[k]), made_last);
    }
  }
}

// Whether a write notifies is learnt from a bit in the written node's first
// line: a signal (or memo) whose only reader stopped reading it stores
// without a batch, and is heard again once the reader comes back.
TEST_F(ReactiveTest, SourceLeftAndReadAgainIsHeardAgain) {
  for (const bool through_memo : {false, true}) {
    SCOPED_TRACE(through_memo ? "through a memo" : "direct");
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = int_signal(0);
    ReactiveHandle listen = int_signal(1);
    ReactiveHandle source = through_memo ? int_memo([s]() -> std::expected<int, Failure> { return read(s) * 2; }) : s;
    int runs = 0, seen = -1;
    effect([&] {
      ++runs;
      if (read(listen) == 1) seen = read(source);
    });
    write(listen, 0);
    ASSERT_EQ(runs, 2);
    const uint64_t epoch = rt.epoch;
    write(s, 1);
    EXPECT_EQ(runs, 2);
    if (!through_memo) {
      EXPECT_EQ(rt.epoch, epoch);  // stored without a batch
    }
    write(listen, 1);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(seen, through_memo ? 2 : 1);
    write(s, 2);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(seen, through_memo ? 4 : 2);
    ExpectEdgesPaired(rt);
  }
}

// A run calls its closure without a reference of its own: a closure whose
// node is disposed in the middle of the call (also in a run nested inside a
// run of the same node) stays alive until the outermost call is over, and
// then goes at once.
TEST_F(ReactiveTest, ClosureDisposedDuringItsCallLivesUntilTheCallEnds) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested run of the same node" : "plain run");
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = int_signal(0);
    uint32_t self = kNone;
    int depth = 0;
    bool alive_after_dispose = false, alive_after_nested = false;
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    create_effect(NodeKind::Effect, make_compute([&, held = std::move(held)](ValueRef) -> Computed {
                    if (get<int>(s).value() == 0) return ValueRef();
                    if (nested && depth == 0) {
                      ++depth;
                      run_node(self);
                      --depth;
                      alive_after_nested = !watch.expired() && *held == 7;
                      return ValueRef();
                    }
                    dispose_node(self);
                    alive_after_dispose = !watch.expired() && *held == 7;
                    return ValueRef();
                  }));
    self = static_cast<uint32_t>(rt.nodes.size() - 1);
    ASSERT_FALSE(watch.expired());
    write(s, 1);
    EXPECT_TRUE(alive_after_dispose);
    if (nested) {
      EXPECT_TRUE(alive_after_nested);
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(rt.retired_computes.empty());
    EXPECT_TRUE(rt.failures.empty());
  }
}

// A wave wider than the caches asks for its nodes well ahead: with more
// memos than that bound, each memo and each effect still runs once a write,
// the effects in the order they were made, and a memo that switched to
// another signal is left out of the first one's waves.
TEST_F(ReactiveTest, WideMemoWaveRunsEachNodeOnceInOrder) {
  constexpr int kMemos = 5000;
  ReactiveHandle s = int_signal(0);
  ReactiveHandle t = int_signal(0);
  ReactiveHandle switched = int_signal(0);
  std::vector<int> memo_runs(kMemos, 0);
  std::vector<int> order;
  order.reserve(kMemos);
  std::vector<ReactiveHandle> memos;
  for (int i = 0; i < kMemos; ++i) {
    memos.push_back(int_memo([&, i]() -> std::expected<int, Failure> {
      ++memo_runs[i];
      return read(i == kMemos / 2 && read(switched) == 1 ? t : s) + i;
    }));
  }
  for (int i = 0; i < kMemos; ++i) effect([&, i] { (void)read(memos[i]), order.push_back(i); });
  order.clear();
  write(s, 1);
  ASSERT_EQ(order.size(), static_cast<size_t>(kMemos));
  for (int i = 0; i < kMemos; ++i) ASSERT_EQ(order[i], i);
  for (int i = 0; i < kMemos; ++i) ASSERT_EQ(memo_runs[i], 2);
  write(switched, 1);
  order.clear();
  write(s, 2);
  EXPECT_EQ(order.size(), static_cast<size_t>(kMemos - 1));
  EXPECT_EQ(memo_runs[kMemos / 2], 3);
  EXPECT_EQ(std::find(order.begin(), order.end(), kMemos / 2), order.end());
  order.clear();
  write(t, 5);
  EXPECT_EQ(order, (std::vector<int>{kMemos / 2}));
  ExpectEdgesPaired(rt_);
}

// ---------------------------------------------------------------------------
// Typed nodes and closures

int typed_read(ReactiveHandle h) { return *get_ref<int>(h).value(); }

// The flush ends the runs of typed effects in its own loop. Between such a
// run and a step the loop does not take itself (an effect that owns a
// cleanup), and after the loop, nothing is current: a cleanup's read and a
// read after the write subscribe nobody, and a node made after it has no
// owner.
TEST_F(ReactiveTest, TypedEffectPassLeavesNothingCurrentBeforeItsOtherStepsAndAfterIt) {
  ReactiveHandle s = create_typed_signal<int>(0);
  ReactiveHandle t = create_typed_signal<int>(0);
  int runs = 0;
  // In the flush's order: run by the loop, taken the general way, run by the
  // loop (the last step).
  create_typed_effect(NodeKind::Effect, [&] { (void)typed_read(s), ++runs; });
  create_typed_effect(NodeKind::Effect, [&] {
    (void)typed_read(s);
    on_cleanup(make_cleanup([&] { (void)typed_read(t); }));
  });
  create_typed_effect(NodeKind::Effect, [&] { (void)typed_read(s), ++runs; });
  write(s, 1);
  EXPECT_EQ(runs, 4);
  (void)typed_read(t);
  const ReactiveHandle made = create_typed_signal<int>(0);
  EXPECT_EQ(slot_owner(rt_, made.index), kNone);
  write(t, 1);
  EXPECT_EQ(runs, 4);
  EXPECT_TRUE(slot_subscribers(rt_, t.index).empty());
  ExpectEdgesPaired(rt_);
}

// A fan-out of typed effects, each made dirty by marking and run by the
// flush's own loop, where one effect (the middle one, k) does on its run
// after the first write what an application's effect may: the others keep
// running once a write, with the latest value, and every edge stays paired.
// Each case runs at a width the caches hold and at one past the wide-wave
// bound, whose marking and flush ask for their nodes ahead. The runs are
// counted in four groups: the effects before k, k, the one after k, and
// the rest; in three steps: `first` (a write of 1 to s, or the case's own),
// a write of 3 to s, and a write of 1 to another signal t.
TEST_F(ReactiveTest, TypedFanOutEffectsKeepTheirEdgesWhateverOneOfThemDoes) {
  struct Fan {
    ReactiveHandle s, t;
    std::vector<ReactiveHandle> effects;
    std::vector<int> runs, seen;
    size_t k = 0;
    bool switched = false;  // set before the first step
    int child_runs = 0;
  };
  using Groups = std::array<int, 4>;
  struct Case {
    const char* name;
    // Effect k's body, reading as it does once `switched` is set.
    Done (*body)(Fan&);
    // The first step (by default a write of 1 to s).
    void (*first)(Fan&);
    Groups first_runs, then_runs, t_runs;
    int child_runs = 0;  // with "makes an effect of its own", after the steps
  };
  static constexpr auto read_s = [](Fan& f) { return typed_read(f.s); };
  const std::vector<Case> cases = {
      {"reads another signal instead",
       [](Fan& f) -> Done {
         (void)typed_read(f.switched ? f.t : f.s);
         return {};
       },
       nullptr, {1, 1, 1, 1}, {1, 0, 1, 1}, {0, 1, 0, 0}},
      {"stops reading",
       [](Fan& f) -> Done {
         if (!f.switched) (void)read_s(f);
         return {};
       },
       nullptr, {1, 1, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 0}},
      // The effects before k and k itself ran already and run again; the
      // others are still dirty and run once, with the value k wrote.
      {"writes the signal it reads",
       [](Fan& f) -> Done {
         if (read_s(f) == 1) EXPECT_TRUE(write_typed<int>(f.s, 2).has_value());
         return {};
       },
       nullptr, {2, 2, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      // The write reaches k before k reads t again: passed over, though
      // another reader of t makes the write mark t's subscribers one by one.
      {"writes a signal before reading it again",
       [](Fan& f) -> Done {
         if (read_s(f) == 1) EXPECT_TRUE(write_typed<int>(f.t, 7).has_value());
         (void)typed_read(f.t);
         return {};
       },
       [](Fan& f) {
         create_typed_effect(NodeKind::Effect, [&f] { (void)typed_read(f.t); });
         EXPECT_TRUE(write_typed<int>(f.s, 1).has_value());
       },
       {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 0}},
      {"disposes the effect after it",
       [](Fan& f) -> Done {
         if (read_s(f) == 1) dispose_node(f.effects[f.k + 1].index);
         return {};
       },
       nullptr, {1, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 0, 0}},
      {"disposes itself",
       [](Fan& f) -> Done {
         if (read_s(f) == 1) dispose_node(f.effects[f.k].index);
         return {};
       },
       nullptr, {1, 1, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 0}},
      // A failed run keeps the edge it read before failing.
      {"fails",
       [](Fan& f) -> Done {
         if (read_s(f) == 1) return std::unexpected(Failure{"k failed"});
         return {};
       },
       nullptr, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      // Each run replaces the effect the last one made, which the wave
      // reached too: one run of it at its making, one a step.
      {"makes an effect of its own",
       [](Fan& f) -> Done {
         (void)read_s(f);
         create_typed_effect(NodeKind::Effect, [&f] { (void)read_s(f), ++f.child_runs; });
         return {};
       },
       nullptr, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 3},
      // k owns nothing as the write reaches it and makes a memo of t on its
      // run; an effect after it writes t, which makes k dirty again and the
      // memo too, whose run in the same epoch comes first: k's run ended in
      // it, which ends the memo's walk up to its owner. Then k runs again
      // and makes the memo anew (three runs of a memo in all).
      {"makes a memo and is written again",
       [](Fan& f) -> Done {
         const int v = read_s(f);
         (void)typed_read(f.t);
         if (v == 1) (void)create_typed_memo<int>([&f] { return ++f.child_runs, typed_read(f.t); });
         return {};
       },
       [](Fan& f) {
         create_typed_effect(NodeKind::Effect, [&f] {
           if (read_s(f) == 1) EXPECT_TRUE(write_typed<int>(f.t, 9).has_value());
         });
         EXPECT_TRUE(write_typed<int>(f.s, 1).has_value());
       },
       {1, 2, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 0}, 3},
      {"hears two writes batched as one",
       [](Fan& f) -> Done {
         (void)read_s(f);
         return {};
       },
       [](Fan& f) {
         const BatchToken token = begin_batch();
         EXPECT_TRUE(write_typed<int>(f.s, 5).has_value());
         EXPECT_TRUE(write_typed<int>(f.s, 1).has_value());
         end_batch(token);
       },
       {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
  };
  for (const size_t width : {size_t{8}, kMaxSpareQueueCapacity + 904}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      ReactiveRuntime rt;
      RuntimeScope scope(rt);
      Fan f;
      f.s = create_typed_signal<int>(0);
      f.t = create_typed_signal<int>(0);
      f.k = width / 2;
      f.runs.assign(width, 0);
      f.seen.assign(width, -1);
      for (size_t i = 0; i < width; ++i) {
        f.effects.push_back(create_typed_effect(NodeKind::Effect, [&f, &c, i]() -> Done {
          ++f.runs[i];
          if (i == f.k) return c.body(f);
          f.seen[i] = read_s(f);
          return {};
        }));
      }
      auto step = [&](const char* what, auto act, const Groups& want) {
        SCOPED_TRACE(what);
        std::vector<int> before = f.runs;
        act();
        Groups got{};
        for (size_t i = 0; i < width; ++i) {
          const int runs = f.runs[i] - before[i];
          got[i < f.k ? 0 : i == f.k ? 1 : i == f.k + 1 ? 2 : 3] = runs;
          if (runs > 0 && i != f.k) EXPECT_EQ(f.seen[i], **get_ref<int>(f.s, "s", false)) << i;
        }
        // Each group's runs alike: a differing effect shows as its group's
        // last count, so compare the first and last of the groups too.
        EXPECT_EQ(got, want);
        EXPECT_EQ(f.runs[0] - before[0], want[0]);
        EXPECT_EQ(f.runs[width - 1] - before[width - 1], want[3]);
        ExpectEdgesPaired(rt);
        // A closure parked by its node's disposal during its call is let go.
        EXPECT_TRUE(rt.retired_computes.empty());
        // Nothing is left current: a node made now has no owner.
        EXPECT_EQ(slot_owner(rt, create_typed_signal<int>(0).index), kNone);
      };
      f.switched = true;
      step("the first step", [&] { c.first ? c.first(f) : (void)write_typed<int>(f.s, 1); }, c.first_runs);
      step("a write of 3", [&] { (void)write_typed<int>(f.s, 3); }, c.then_runs);
      step("a write to t", [&] { (void)write_typed<int>(f.t, 1); }, c.t_runs);
      if (std::string_view(c.name) == "fails") {
        ASSERT_EQ(rt.failures.size(), 1u);
        EXPECT_EQ(rt.failures[0].text, "k failed");
      } else {
        EXPECT_TRUE(rt.failures.empty());
      }
      EXPECT_EQ(f.child_runs, c.child_runs);
    }
  }
}

// A node made by the typed closures follows the sources of its latest run,
// for each kind: a switch to another signal drops the first one (its writes
// no longer run the node) and the new one is heard.
TEST_F(ReactiveTest, TypedNodesFollowTheSourcesOfTheirLatestRun) {
  for (const NodeKind kind : {NodeKind::Memo, NodeKind::RenderEffect, NodeKind::Effect}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle pick_left = create_typed_signal<bool>(true);
    ReactiveHandle left = create_typed_signal<int>(1);
    ReactiveHandle right = create_typed_signal<int>(10);
    int runs = 0, seen = 0;
    auto body = [&] {
      ++runs;
      seen = typed_read(*get<bool>(pick_left) ? left : right);
      return seen;
    };
    ReactiveHandle node;
    if (kind == NodeKind::Memo) {
      node = create_typed_memo<int>(body);
      // An effect keeps the memo read.
      create_typed_effect(NodeKind::Effect, [&] { (void)typed_read(node); });
    } else {
      node = create_typed_effect(kind, [&] { (void)body(); });
    }
    EXPECT_EQ(runs, 1);
    write(left, 2);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 2);
    ASSERT_TRUE(write_typed<bool>(pick_left, false).has_value());
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(seen, 10);
    write(left, 3);  // no longer read
    EXPECT_EQ(runs, 3);
    write(right, 11);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(seen, 11);
    EXPECT_EQ(slot_sources(rt, node.index).size(), 2u);
    if (kind == NodeKind::Memo) {
      EXPECT_EQ(get<int>(node).value(), 11);
    }
    ExpectEdgesPaired(rt);
  }
}

// An integer signal is overwritten inside its own cell while nobody else
// holds it; a reader holding the cell keeps the old value and the write moves
// the signal to a new cell. An equal write notifies nobody.
TEST_F(ReactiveTest, AnIntegerWriteStaysInItsCellUnlessTheCellIsHeld) {
  ReactiveHandle s = create_signal(make_value<uint64_t>(0), Equality::Custom, equal_as<uint64_t>);
  EXPECT_EQ(slot_value(rt_, s.index)->type(), integer_type_id());
  std::vector<uint64_t> seen;
  seen.reserve(8);
  effect([&] { seen.push_back(get<uint64_t>(s).value()); });
  for (uint64_t v = 1; v < 4; ++v) set_signal_value(s, v);  // warm the flush's queues
  const ValueBox* cell = slot_value(rt_, s.index).get();
  const long before = qel_testing::thread_allocations();
  set_signal_value(s, 4);
  set_signal_value(s, 4);
#if !defined(__SANITIZE_ADDRESS__)
  // Value cells bypass their pool under AddressSanitizer.
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
#else
  (void)before;
#endif
  EXPECT_EQ(slot_value(rt_, s.index).get(), cell);
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 2, 3, 4}));

  ValueRef held = slot_value(rt_, s.index);
  set_signal_value(s, 7);
  EXPECT_EQ(*value_as<uint64_t>(held), 4u);
  EXPECT_NE(slot_value(rt_, s.index).get(), held.get());
  EXPECT_EQ(seen.back(), 7u);
}

// A typed memo's value stays in its node's cell, overwritten in place: a
// steady flush through memos allocates nothing. A cell that someone else
// holds is left as it is, with its value, and the memo moves to a new one.
TEST_F(ReactiveTest, TypedMemoStoresInPlaceAndLeavesAHeldCellAlone) {
  ReactiveHandle s = create_typed_signal<int>(0);
  ReactiveHandle doubled = create_typed_memo<int>([&] { return typed_read(s) * 2; });
  ReactiveHandle text = create_typed_memo<std::string>([&] { return std::to_string(typed_read(doubled)); });
  std::string seen;
  create_typed_effect(NodeKind::Effect, [&] { seen = **get_ref<std::string>(text); });
  for (int v = 1; v < 4; ++v) write(s, v);
  const ValueBox* cells[] = {slot_value(rt_, doubled.index).get(), slot_value(rt_, text.index).get()};
  const long before = qel_testing::thread_allocations();
  write(s, 4);
  write(s, 5);
#if !defined(__SANITIZE_ADDRESS__)
  // Value cells bypass their pool under AddressSanitizer.
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
#else
  (void)before;
#endif
  EXPECT_EQ(slot_value(rt_, doubled.index).get(), cells[0]);
  EXPECT_EQ(slot_value(rt_, text.index).get(), cells[1]);
  EXPECT_EQ(seen, "10");

  ValueRef held = slot_value(rt_, text.index);
  write(s, 6);
  EXPECT_EQ(*value_as<std::string>(held), "10");
  EXPECT_NE(slot_value(rt_, text.index).get(), held.get());
  EXPECT_EQ(seen, "12");
  EXPECT_EQ(get<int>(doubled).value(), 12);
}

// The equality of a typed memo is the node's, as for a memo answering cells:
// T's own == by default, and whatever the node is given later (every value
// a change, another function, a stateful check, the flag byte).
TEST_F(ReactiveTest, TypedMemoDecidesChangeByItsNodesEquality) {
  struct HalfEqual final : EqualityCheck {
    int calls = 0;
    bool equal(const ValueBox& a, const ValueBox& b) override {
      ++calls;
      return *value_as<int>(&a) / 2 == *value_as<int>(&b) / 2;
    }
  };
  struct Case {
    const char* name;
    void (*configure)(ReactiveRuntime&, uint32_t);
    bool stateful;
    std::vector<int> writes;
    int effect_runs;
  };
  const std::vector<Case> cases = {
      // The memo answers s % 4: 1, 5 (equal), 2 (changed), 6 (equal).
      {"own ==", [](ReactiveRuntime&, uint32_t) {}, false, {5, 2, 6}, 2},
      {"always", [](ReactiveRuntime&, uint32_t i) { set_equality(i, Equality::Always, equal_as<int>); }, false,
       {5, 2, 6}, 4},
      {"function",
       [](ReactiveRuntime&, uint32_t i) {
         set_equality(i, Equality::Custom, [](const ValueBox&, const ValueBox&) { return true; });
       },
       false, {5, 2, 6}, 1},
      // By halves: 1 and 1 equal, 1 and 2 differ (0 against 1), 2 and 2 equal.
      {"check", [](ReactiveRuntime&, uint32_t) {}, true, {5, 2, 6}, 2},
      // The flag byte of 1 and of 257 is the same.
      {"flag", [](ReactiveRuntime&, uint32_t i) { set_equality(i, Equality::Flag, nullptr); }, false, {257, 2}, 2},
      // The script side's way: the mode and function written in the node,
      // then the check set (none here), which tells the store of the change.
      {"fields, then the check",
       [](ReactiveRuntime& rt, uint32_t i) {
         rt.nodes[i].equality = Equality::Always;
         rt.cold(i).equality_fn = equal_as<int>;
         set_equality_check(i, EqualityCheckRef());
       },
       false, {5, 2, 6}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = create_typed_signal<int>(1);
    const bool flag = std::string_view(c.name) == "flag";
    ReactiveHandle m = create_typed_memo<int>([&] { return flag ? typed_read(s) : typed_read(s) % 4; });
    c.configure(rt, m.index);
    qel_util::Rc<HalfEqual> check;
    if (c.stateful) {
      check = qel_util::Rc<HalfEqual>::make();
      set_equality_check(m.index, check);
    }
    int runs = 0;
    create_typed_effect(NodeKind::Effect, [&] { (void)typed_read(m), ++runs; });
    for (int v : c.writes) write(s, v);
    EXPECT_EQ(runs, c.effect_runs);
    if (check) {
      EXPECT_EQ(check->calls, 3);
    }
  }
}

// A typed memo that the flush runs itself and whose store asks a stateful
// check runs that check, and tells its subscribers, as the flush's own code:
// a read in the check links no edge to the memo and a cleanup it adds is no
// cleanup of the memo's, so neither a write to what the check read nor the
// memo's next run reaches them.
TEST_F(ReactiveTest, TypedMemoStoreRunsItsCheckOutsideTheMemo) {
  struct ReadingCheck final : EqualityCheck {
    ReactiveHandle other;
    int cleanups = 0;
    bool equal(const ValueBox&, const ValueBox&) override {
      (void)typed_read(other);
      on_cleanup(make_cleanup([this] { ++cleanups; }));
      return false;
    }
  };
  ReactiveHandle s = create_typed_signal<int>(1);
  ReactiveHandle other = create_typed_signal<int>(0);
  int memo_runs = 0;
  ReactiveHandle m = create_typed_memo<int>([&] { return ++memo_runs, typed_read(s) + 1; });
  auto check = qel_util::Rc<ReadingCheck>::make();
  check->other = other;
  set_equality_check(m.index, check);
  int effect_runs = 0;
  create_typed_effect(NodeKind::Effect, [&] { (void)typed_read(m), ++effect_runs; });
  // Later runs of the memo come from the flush, which runs it itself.
  write(s, 2);
  write(s, 3);
  ASSERT_EQ(memo_runs, 3);
  EXPECT_EQ(effect_runs, 3);
  EXPECT_EQ(slot_sources(rt_, m.index).size(), 1u);
  write(other, 1);
  EXPECT_EQ(memo_runs, 3);
  EXPECT_EQ(check->cleanups, 0);
  EXPECT_EQ(rt_.observer, kNone);
  EXPECT_EQ(rt_.current, kNone);
}

// A wide diamond of typed memos: each memo and the sum run once a write, the
// sum after all of its memos and never over old and new values mixed, the
// render effect before the effect; an equal sum runs neither.
TEST_F(ReactiveTest, TypedDiamondRunsEachNodeOnceInOrder) {
  constexpr int kMemos = 4;
  ReactiveHandle s = create_typed_signal<int>(1);
  std::vector<std::string> log;
  std::vector<ReactiveHandle> memos;
  for (int i = 0; i < kMemos; ++i) {
    memos.push_back(create_typed_memo<int>([&, i] {
      log.push_back("m" + std::to_string(i));
      return typed_read(s) * (i + 1);
    }));
  }
  bool mixed = false;
  ReactiveHandle sum = create_typed_memo<int>([&](const int* previous) {
    log.push_back("sum");
    const int base = typed_read(memos[0]);
    int total = 0;
    for (int i = 0; i < kMemos; ++i) {
      const int v = typed_read(memos[i]);
      mixed |= v != base * (i + 1);
      total += v;
    }
    // Answers the same value for a signal of 0 and 100 apart: the previous
    // value is handed in.
    if (previous != nullptr && base == 100) return *previous;
    return total;
  });
  create_typed_effect(NodeKind::Effect, [&] { log.push_back("effect " + std::to_string(typed_read(sum))); });
  create_typed_effect(NodeKind::RenderEffect, [&] { log.push_back("render " + std::to_string(typed_read(sum))); });
  log.clear();
  write(s, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"m0", "m1", "m2", "m3", "sum", "render 20", "effect 20"}));
  EXPECT_FALSE(mixed);
  log.clear();
  write(s, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"m0", "m1", "m2", "m3", "sum"}));
  EXPECT_EQ(get<int>(sum).value(), 20);
  ExpectEdgesPaired(rt_);
}

// A typed effect that owns what its runs make: a run first disposes the
// previous run's child (the child's cleanup first, then its owner's), and
// the child, queued by the same write, never runs once its owner disposed it.
TEST_F(ReactiveTest, TypedOwnersCleanWhatTheirLastRunMadeBeforeRunningAgain) {
  ReactiveHandle s = create_typed_signal<int>(0);
  std::vector<std::string> log;
  create_typed_effect(NodeKind::Effect, [&] {
    const int v = typed_read(s);
    log.push_back("outer " + std::to_string(v));
    on_cleanup(make_cleanup([&log, v] { log.push_back("outer cleanup " + std::to_string(v)); }));
    create_typed_effect(NodeKind::Effect, [&log, s, v] {
      log.push_back("inner " + std::to_string(v) + " sees " + std::to_string(typed_read(s)));
      on_cleanup(make_cleanup([&log, v] { log.push_back("inner cleanup " + std::to_string(v)); }));
    });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"outer 0", "inner 0 sees 0"}));
  for (int v = 1; v < 3; ++v) {
    SCOPED_TRACE(v);
    log.clear();
    write(s, v);
    const std::string was = std::to_string(v - 1), now = std::to_string(v);
    EXPECT_EQ(log, (std::vector<std::string>{"inner cleanup " + was, "outer cleanup " + was, "outer " + now,
                                             "inner " + now + " sees " + now}));
  }
  ExpectEdgesPaired(rt_);
}

// A typed memo that answers a failure keeps its value, is recorded and
// invalid, loses the nodes its failed run made and runs again at its next
// read; a typed effect's failure is recorded with its node.
TEST_F(ReactiveTest, TypedClosureFailuresAreRecordedAndAMemoKeepsItsValue) {
  ReactiveHandle s = create_typed_signal<int>(1);
  ReactiveHandle made;
  ReactiveHandle m = create_typed_memo<int>([&]() -> std::expected<int, Failure> {
    const int v = typed_read(s);
    made = create_typed_signal<int>(v);
    if (v == 2) return std::unexpected(Failure{"memo failed"});
    return v * 100;
  });
  int seen = 0;
  create_typed_effect(NodeKind::Effect, [&] { seen = typed_read(m); });
  ReactiveHandle e = create_typed_effect(NodeKind::Effect, [&]() -> Done {
    if (typed_read(s) == 2) return std::unexpected(Failure{"effect failed"});
    return {};
  });
  write(s, 2);
  EXPECT_EQ(seen, 100);
  EXPECT_FALSE(rt_.alive(made));
  EXPECT_EQ(slot_invalid(rt_, m.index), 1);
  ASSERT_EQ(rt_.failures.size(), 2u);
  EXPECT_EQ(rt_.failures[0].text, "memo failed");
  EXPECT_EQ(rt_.failures[0].owner, m.index);
  EXPECT_EQ(rt_.failures[1].text, "effect failed");
  EXPECT_EQ(rt_.failures[1].owner, e.index);
  set_slot_value_for_test(rt_, s.index, make_value<int>(3));
  EXPECT_EQ(get<int>(m).value(), 300);
  EXPECT_EQ(slot_invalid(rt_, m.index), 0);
}

// A typed memo whose run failed stays marked invalid until a run of it
// succeeds; when that run is the flush's, a read after it takes the value as
// it is, running nothing again.
TEST_F(ReactiveTest, TypedMemoRunByTheFlushAfterAFailureIsValidAgain) {
  ReactiveHandle s = create_typed_signal<int>(0);
  int runs = 0;
  ReactiveHandle m = create_typed_memo<int>([&]() -> std::expected<int, Failure> {
    ++runs;
    const int v = typed_read(s);
    if (v == 1) return std::unexpected(Failure{"one"});
    return v * 10;
  });
  int seen = 0;
  create_typed_effect(NodeKind::Effect, [&] {
    if (auto v = get_ref<int>(m)) seen = **v;
  });
  write(s, 1);
  EXPECT_EQ(slot_invalid(rt_, m.index), 1);
  EXPECT_EQ(runs, 2);
  write(s, 2);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(seen, 20);
  EXPECT_EQ(slot_invalid(rt_, m.index), 0);
  EXPECT_EQ(typed_read(m), 20);
  EXPECT_EQ(runs, 3);
}

// A typed closure whose node is disposed in the middle of its call lives
// until the call is over, and its next touch of a dead handle ends the run
// silently; a memo's previous value stays readable through the call.
TEST_F(ReactiveTest, TypedClosureDisposedDuringItsCallEndsSilently) {
  ReactiveHandle s = create_typed_signal<int>(0);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  ReactiveHandle self;
  bool closure_alive = false, silent = false;
  std::string previous_seen;
  self = create_typed_memo<std::string>([&, held = std::move(held)](const std::string* previous) -> std::expected<std::string, Failure> {
    if (typed_read(s) == 0) return std::string(30, 'p');
    dispose_node(self.index);
    closure_alive = !watch.expired() && *held == 7;
    previous_seen = previous != nullptr ? *previous : "";
    auto again = get_ref<int>(self, "a memo");
    if (!again) {
      silent = again.error().silent;
      return std::unexpected(again.error());
    }
    return std::string("unreached");
  });
  create_typed_effect(NodeKind::Effect, [&] { (void)get<std::string>(self); });
  write(s, 1);
  EXPECT_TRUE(closure_alive);
  EXPECT_TRUE(silent);
  EXPECT_EQ(previous_seen, std::string(30, 'p'));
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(rt_.failures.empty());
  EXPECT_TRUE(rt_.retired_computes.empty());
  EXPECT_EQ(rt_.current, kNone);
}

// A typed effect's first run takes the direct path wherever it happens: at
// its creation at the top or under an owner, run by the flush from a batch
// with no owner, or queued by an effect running in a flush. In each the
// first run's reads link their edges (each signal's write runs it again),
// a failure of that run is recorded under the effect and keeps the edges
// read before it, and an effect disposing itself in that run ends silently
// with nothing left current.
TEST_F(ReactiveTest, TypedEffectFirstRunsLinkRecordAndDisposeWhereverTheyRun) {
  enum class Where { Top, Owned, Batch, InFlush };
  enum class Ending { Answers, Fails, DisposesItself };
  for (const Where where : {Where::Top, Where::Owned, Where::Batch, Where::InFlush}) {
    for (const Ending ending : {Ending::Answers, Ending::Fails, Ending::DisposesItself}) {
      SCOPED_TRACE(static_cast<int>(where) * 10 + static_cast<int>(ending));
      rt_.failures.clear();
      ReactiveHandle a = create_typed_signal<int>(1);
      ReactiveHandle b = create_typed_signal<int>(10);
      ReactiveHandle self;
      int runs = 0, sum = 0;
      auto body = [&, ending]() -> Done {
        ++runs;
        sum = typed_read(a) + typed_read(b);
        if (runs > 1) return {};
        if (ending == Ending::Fails) return std::unexpected(Failure{"first run failed"});
        if (ending == Ending::DisposesItself) dispose_node(rt_.current);
        return {};
      };
      auto make = [&] { self = create_typed_effect(NodeKind::Effect, body); };
      uint32_t owner = kNone;
      if (where == Where::Top) {
        make();
      } else if (where == Where::Owned) {
        owner = create_owner();
        OwnerGuard g = push_owner(owner);
        make();
        pop_owner(g);
      } else if (where == Where::Batch) {
        const BatchToken token = begin_batch();
        make();
        EXPECT_EQ(runs, 0);
        end_batch(token);
      } else {
        ReactiveHandle trigger = create_typed_signal<int>(0);
        create_typed_effect(NodeKind::Effect, [&] {
          if (typed_read(trigger) == 1) make();
        });
        write(trigger, 1);
      }
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(sum, 11);
      EXPECT_EQ(rt_.current, kNone);
      EXPECT_EQ(rt_.observer, kNone);
      if (ending == Ending::Fails) {
        ASSERT_EQ(rt_.failures.size(), 1u);
        EXPECT_EQ(rt_.failures[0].text, "first run failed");
        EXPECT_EQ(rt_.failures[0].owner, self.index);
      } else {
        EXPECT_TRUE(rt_.failures.empty());
      }
      write(a, 2);
      write(b, 20);
      if (ending == Ending::DisposesItself) {
        EXPECT_FALSE(rt_.alive(self));
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(slot_subscribers(rt_, a.index).empty());
      } else {
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(sum, 22);
      }
      ExpectEdgesPaired(rt_);
      if (owner != kNone) dispose_node(owner);
    }
  }
}

// The in-place read answers as the counted one does: the caller's word for
// a dead handle and the wrong-type text inside a computation; an untracked
// read of a memo pending in a batch brings it up to date once, in place; and
// typed and cell nodes read each other.
TEST_F(ReactiveTest, InPlaceReadsAnswerAsCountedReads) {
  ReactiveHandle s = create_typed_signal<int>(1);
  ReactiveHandle dead = create_typed_signal<int>(0);
  dispose_node(dead.index);
  ReactiveHandle cells = int_memo([&]() -> std::expected<int, Failure> { return typed_read(s) + 1; });
  int typed_runs = 0;
  ReactiveHandle typed = create_typed_memo<int>([&] {
    ++typed_runs;
    return read(cells) * 10;
  });
  std::vector<std::string> texts;
  create_typed_effect(NodeKind::Effect, [&] {
    texts.clear();
    auto a = get_ref<int>(dead, "a prop");
    texts.push_back(a ? "value" : a.error().text);
    auto b = get_ref<std::string>(s, "a prop");
    texts.push_back(b ? "value" : b.error().text);
  });
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("a prop") + std::string(kDisposedSuffix),
                                             std::string(kWrongTypeMessage)}));
  EXPECT_EQ(*get_ref<int>(typed, "a memo", false).value(), 20);

  const BatchToken token = begin_batch();
  write(s, 2);
  EXPECT_NE(slot_state(rt_, typed.index), NodeState::Clean);
  const int* in_place = get_ref<int>(typed, "a memo", false).value();
  EXPECT_EQ(*in_place, 30);
  EXPECT_EQ(in_place, value_as<int>(slot_value(rt_, typed.index)));
  end_batch(token);
  EXPECT_EQ(typed_runs, 2);
  EXPECT_EQ(get<int>(typed).value(), 30);
  EXPECT_EQ(get<int>(cells).value(), 3);
}

// A write's walk below its first level goes depth first in subscriber order:
// a node whose walk went down before its last subscriber resumes with the
// next one, a node reached by two paths is entered once, and a memo whose
// value stays the same holds back what lies below it. Each effect notes the
// value it read, so a run that missed a change shows as an old value.
TEST_F(ReactiveTest, WalksBelowTheFirstLevelKeepTheDepthFirstOrder) {
  struct Case {
    const char* name;
    // Builds the graph on `s`; effects append "name=value" to `order`.
    std::function<void(ReactiveHandle s, std::vector<std::string>& order)> build;
    // For s = 1 and then s = 2.
    std::vector<std::string> first, second;
  };
  auto note = [](std::vector<std::string>& order, const char* name, int v) {
    order.push_back(std::string(name) + "=" + std::to_string(v));
  };
  // What the wide mix below notes for s = v: each memo's readers in turn, in
  // the order of the signal's subscribers.
  auto wide_mix = [](int v) {
    std::vector<std::string> order;
    for (int i = 0; i < 30; ++i) {
      const std::string name = std::to_string(i);
      if (i % 3 == 0) {
        for (const char* reader : {"a", "b"}) order.push_back(name + reader + "=" + std::to_string(v + i));
      } else {
        order.push_back(name + "=" + std::to_string(i % 3 == 1 ? v + i : v));
      }
    }
    return order;
  };
  const Case cases[] = {
      {"a branch resumes after going down its first subscriber",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         ReactiveHandle b = create_typed_memo<int>([a] { return typed_read(a) * 10; });
         create_typed_effect(NodeKind::Effect, [&, b] { note(order, "b", typed_read(b)); });
         create_typed_effect(NodeKind::Effect, [&, a] { note(order, "a", typed_read(a)); });
         ReactiveHandle c = create_typed_memo<int>([a] { return typed_read(a) * 100; });
         create_typed_effect(NodeKind::Effect, [&, c] { note(order, "c", typed_read(c)); });
         create_typed_effect(NodeKind::Effect, [&, s] { note(order, "s", typed_read(s)); });
       },
       {"b=20", "a=2", "c=200", "s=1"},
       {"b=30", "a=3", "c=300", "s=2"}},
      {"a node reached by two paths is entered once",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         ReactiveHandle b = create_typed_memo<int>([a] { return typed_read(a) * 2; });
         ReactiveHandle c = create_typed_memo<int>([a] { return typed_read(a) * 3; });
         ReactiveHandle d = create_typed_memo<int>([b, c] { return typed_read(b) + typed_read(c); });
         create_typed_effect(NodeKind::Effect, [&, d] { note(order, "d", typed_read(d)); });
         create_typed_effect(NodeKind::Effect, [&, c] { note(order, "c", typed_read(c)); });
       },
       {"d=10", "c=6"},
       {"d=15", "c=9"}},
      {"a memo that keeps its value holds back its subtree",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle low = create_typed_memo<int>([s] { return typed_read(s) / 4; });
         ReactiveHandle deep = create_typed_memo<int>([low] { return typed_read(low) + 5; });
         create_typed_effect(NodeKind::Effect, [&, deep] { note(order, "deep", typed_read(deep)); });
         ReactiveHandle odd = create_typed_memo<int>([s] { return typed_read(s) % 2; });
         create_typed_effect(NodeKind::Effect, [&, odd] { note(order, "odd", typed_read(odd)); });
       },
       {"odd=1"},
       {"odd=0"}},
      {"a direct memo reached first through another one runs once, after it",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         ReactiveHandle b = create_typed_memo<int>([s, a] { return typed_read(s) + typed_read(a); });
         ReactiveHandle x = create_typed_memo<int>([s] { return typed_read(s) * 7; });
         create_typed_effect(NodeKind::Effect, [&, b] { note(order, "b", typed_read(b)); });
         create_typed_effect(NodeKind::Effect, [&, x] { note(order, "x", typed_read(x)); });
         ReactiveHandle both = create_typed_memo<int>([b, x] { return typed_read(b) * 100 + typed_read(x); });
         create_typed_effect(NodeKind::Effect, [&, both] { note(order, "both", typed_read(both)); });
       },
       {"b=3", "both=307", "x=7"},
       {"b=5", "both=514", "x=14"}},
      {"render effects deep in the walk still run first",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         create_typed_effect(NodeKind::Effect, [&, a] { note(order, "effect", typed_read(a)); });
         ReactiveHandle b = create_typed_memo<int>([a] { return typed_read(a) + 1; });
         create_typed_effect(NodeKind::RenderEffect, [&, b] { note(order, "render", typed_read(b)); });
       },
       {"render=3", "effect=2"},
       {"render=4", "effect=3"}},
      {"memos read by one effect each: the render effect runs first, the one under a held value not at all",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         create_typed_effect(NodeKind::Effect, [&, a] { note(order, "effect", typed_read(a)); });
         ReactiveHandle held = create_typed_memo<int>([s] { return typed_read(s) / 4; });
         create_typed_effect(NodeKind::Effect, [&, held] { note(order, "held", typed_read(held)); });
         ReactiveHandle b = create_typed_memo<int>([s] { return typed_read(s) * 2; });
         create_typed_effect(NodeKind::RenderEffect, [&, b] { note(order, "render", typed_read(b)); });
       },
       {"render=2", "effect=2"},
       {"render=4", "effect=3"}},
      {"a chain longer than a queue's first room, branching at its middle, resumes there after its end",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle last = s;
         for (int i = 0; i < 6000; ++i) {
           ReactiveHandle prev = last;
           last = create_typed_memo<int>([prev] { return typed_read(prev) + 1; });
           if (i == 3000) {
             // Below the 3,000th memo, after the chain's next memo.
             create_typed_effect(NodeKind::Effect, [&, m = prev] { note(order, "side", typed_read(m)); });
           }
         }
         create_typed_effect(NodeKind::Effect, [&, last] { note(order, "end", typed_read(last)); });
       },
       {"end=6001", "side=3001"},
       {"end=6002", "side=3002"}},
      {"a chain's walk stops at a memo another path marked first",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         ReactiveHandle x = create_typed_memo<int>([s] { return typed_read(s) * 10; });
         ReactiveHandle a = create_typed_memo<int>([s] { return typed_read(s) + 1; });
         ReactiveHandle b = create_typed_memo<int>([a] { return typed_read(a) + 1; });
         ReactiveHandle c = create_typed_memo<int>([b, x] { return typed_read(b) + typed_read(x); });
         ReactiveHandle d = create_typed_memo<int>([c] { return typed_read(c) * 2; });
         create_typed_effect(NodeKind::Effect, [&, d] { note(order, "d", typed_read(d)); });
       },
       {"d=26"},
       {"d=48"}},
      {"a wide mix of memos read by two effects, memos read by one and effects",
       [&, this](ReactiveHandle s, std::vector<std::string>& order) {
         for (int i = 0; i < 30; ++i) {
           const std::string name = std::to_string(i);
           if (i % 3 == 0) {
             ReactiveHandle m = create_typed_memo<int>([s, i] { return typed_read(s) + i; });
             for (const char* reader : {"a", "b"}) {
               create_typed_effect(NodeKind::Effect, [&, m, n = name + reader] { note(order, n.c_str(), typed_read(m)); });
             }
           } else if (i % 3 == 1) {
             ReactiveHandle m = create_typed_memo<int>([s, i] { return typed_read(s) + i; });
             create_typed_effect(NodeKind::Effect, [&, m, name] { note(order, name.c_str(), typed_read(m)); });
           } else {
             create_typed_effect(NodeKind::Effect, [&, s, name] { note(order, name.c_str(), typed_read(s)); });
           }
         }
       },
       wide_mix(1), wide_mix(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle s = create_typed_signal<int>(0);
    std::vector<std::string> order;
    c.build(s, order);
    order.clear();
    write(s, 1);
    EXPECT_EQ(order, c.first);
    order.clear();
    write(s, 2);
    EXPECT_EQ(order, c.second);
    EXPECT_TRUE(rt.mark_stack.empty());
    // Inside a batch the write only marks: each node it reaches is queued
    // once, however many paths lead to it.
    const BatchToken token = begin_batch();
    write(s, 3);
    for (const std::optional<Queue>* queue : {&rt.memo_queue, &rt.effect_queue}) {
      ASSERT_TRUE(queue->has_value());
      Queue sorted = **queue;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
    // And every node it marked is queued: one left out would keep its mark,
    // and later writes would not reach it again.
    size_t marked_memos = 0;
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      if (rt.nodes[i].kind == NodeKind::Memo && rt.nodes[i].state != NodeState::Clean) ++marked_memos;
    }
    EXPECT_EQ(rt.memo_queue->size(), marked_memos);
    end_batch(token);
    ExpectEdgesPaired(rt);
  }
}

// A computation that disposes itself in the middle of its run and goes on
// reading gains no edge by those reads, whether the read finds the node in
// its previous run's place or not: later writes run nothing and reach no
// node that takes the slot over.
TEST_F(ReactiveTest, ReadsAfterARunDisposedItsNodeRecordNoEdge) {
  for (const bool same_order : {true, false}) {
    SCOPED_TRACE(same_order);
    ReactiveRuntime rt;
    RuntimeScope scope(rt);
    ReactiveHandle a = create_typed_signal<int>(0);
    ReactiveHandle b = create_typed_signal<int>(0);
    ReactiveHandle self;
    int runs = 0;
    self = create_typed_effect(NodeKind::Effect, [&] {
      ++runs;
      if (typed_read(a) == 1) dispose_node(self.index);
      // The previous run read b second; a reversed run reads b where the
      // previous run read a.
      if (!same_order) (void)typed_read(b);
      (void)typed_read(b);
      (void)typed_read(a);
    });
    ASSERT_EQ(runs, 1);
    write(a, 1);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(slot_subscribers(rt, a.index).empty());
    EXPECT_TRUE(slot_subscribers(rt, b.index).empty());
    int later_runs = 0;
    ReactiveHandle later = create_typed_effect(NodeKind::Effect, [&] { ++later_runs; });
    EXPECT_EQ(later.index, self.index);
    write(b, 1);
    write(a, 2);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(later_runs, 1);
    EXPECT_TRUE(rt.failures.empty());
    ExpectEdgesPaired(rt);
  }
}

// A typed memo of a plain value brought up to date outside the flush tells
// its subscribers: pulled by a read inside a batch (they run once, at the
// batch's end, with the new value) and re-run by a read after a failed run
// with no batch open (they run at once). In the flush, a cell that someone
// holds is left with the old value and the memo takes a new one.
TEST_F(ReactiveTest, TypedMemoPulledOutsideTheFlushTellsItsSubscribers) {
  ReactiveHandle s = create_typed_signal<int>(1);
  int memo_runs = 0;
  bool fail = false;
  ReactiveHandle m = create_typed_memo<int>([&]() -> std::expected<int, Failure> {
    ++memo_runs;
    const int v = typed_read(s);
    if (fail) return std::unexpected(Failure{"not now"});
    return v * 2;
  });
  std::vector<int> seen;
  create_typed_effect(NodeKind::Effect, [&] { seen.push_back(typed_read(m)); });
  ASSERT_EQ(seen, std::vector<int>{2});

  const BatchToken token = begin_batch();
  write(s, 2);
  EXPECT_EQ(get<int>(m, "a memo", false).value(), 4);
  EXPECT_EQ(seen, std::vector<int>{2});
  end_batch(token);
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
  EXPECT_EQ(memo_runs, 2);

  fail = true;
  write(s, 3);
  EXPECT_EQ(slot_invalid(rt_, m.index), 1);
  EXPECT_EQ(seen, (std::vector<int>{2, 4}));
  fail = false;
  EXPECT_EQ(get<int>(m, "a memo", false).value(), 6);
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(memo_runs, 4);

  ValueRef held = slot_value(rt_, m.index);
  write(s, 5);
  EXPECT_EQ(*value_as<int>(held), 6);
  EXPECT_NE(slot_value(rt_, m.index).get(), held.get());
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6, 10}));
  EXPECT_EQ(rt_.failures.size(), 1u);
  ExpectEdgesPaired(rt_);
}

// Nodes made in the middle of a wave move every slot to a larger arena: the
// nodes queued after the one that made them still run once each, in queue
// order, with the new value, and a memo that switched sources in that wave
// follows the new one and drops the old. Both the counted closures and the
// typed ones that the flush starts itself.
TEST_F(ReactiveTest, NodesMadeDuringAWaveLeaveTheRestOfTheWaveIntact) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed closures" : "counted closures");
    ReactiveRuntime rt;
    set_current_runtime(&rt);
    const ReactiveHandle s = create_typed_signal<int>(0);
    const ReactiveHandle a = create_typed_signal<int>(10);
    const ReactiveHandle b = create_typed_signal<int>(20);
    // Reads a while s is even, b while it is odd.
    auto choose = [s, a, b]() -> std::expected<int, Failure> { return read(read(s) % 2 == 0 ? a : b); };
    const ReactiveHandle pick = typed ? create_typed_memo<int>(choose) : int_memo(choose);
    std::vector<std::pair<int, int>> log;  // (effect, what it read)
    std::vector<ReactiveHandle> made;
    for (int i = 0; i < 8; ++i) {
      auto body = [&log, &made, i, s, pick] {
        const int v = read(s);
        if (i == 3 && v == 1) {
          for (int k = 0; k < 5000; ++k) made.push_back(create_typed_signal<int>(k));
        }
        log.emplace_back(i, v * 1000 + read(pick));
      };
      if (typed) {
        create_typed_effect(NodeKind::Effect, body);
      } else {
        effect(body);
      }
    }
    const size_t slots_before = slot_count(rt);
    auto each_once = [](int value) {
      std::vector<std::pair<int, int>> all;
      for (int i = 0; i < 8; ++i) all.emplace_back(i, value);
      return all;
    };
    log.clear();

    write(s, 1);
    EXPECT_EQ(log, each_once(1020));
    ASSERT_GE(slot_count(rt), slots_before + 5000);
    log.clear();
    write(a, 11);
    EXPECT_TRUE(log.empty()) << "the memo dropped the source it no longer reads";
    write(b, 21);
    EXPECT_EQ(log, each_once(1021));
    ExpectEdgesPaired(rt);
    set_current_runtime(&rt_);
  }
}

// A slot freed and used again, from the free list or appended again after a
// trim, keeps none of its last node's facts: the typed, owned effect that
// held it had an owner, a cleanup and a direct closure; the counted effect
// that takes the slot hears only its own source and runs its own closure.
TEST_F(ReactiveTest, ASlotUsedAgainKeepsNoneOfItsLastNodesFacts) {
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim ? "appended after a trim" : "from the free list");
    ReactiveRuntime rt;
    set_current_runtime(&rt);
    const ReactiveHandle a = int_signal(1);
    const ReactiveHandle b = int_signal(2);
    int old_runs = 0;
    const uint32_t owner = create_owner();
    ReactiveHandle old;
    {
      OwnerGuard g = push_owner(owner);
      old = create_typed_effect(NodeKind::Effect, [&old_runs, a] {
        ++old_runs;
        (void)read(a);
        on_cleanup(make_cleanup([] {}));
      });
      pop_owner(g);
    }
    write(a, 3);
    ASSERT_EQ(old_runs, 2);
    dispose_node(owner);
    if (trim) {
      ASSERT_TRUE(trim_arena(rt));
    }
    // The owner's slot goes first, then the effect's.
    (void)int_signal(0);
    std::vector<int> seen;
    const ReactiveHandle now = create_effect(NodeKind::Effect, make_compute([&seen, b](ValueRef) -> Computed {
                                               seen.push_back(read(b));
                                               return ValueRef();
                                             }));
    ASSERT_EQ(now.index, old.index);
    EXPECT_GT(now.generation, old.generation);
    EXPECT_EQ(slot_owner(rt, now.index), kNone);
    EXPECT_TRUE(slot_cleanups(rt, now.index).empty());

    write(a, 4);
    EXPECT_EQ(old_runs, 2);
    EXPECT_EQ(seen, std::vector<int>{2});
    write(b, 5);
    write(b, 6);
    EXPECT_EQ(seen, (std::vector<int>{2, 5, 6}));
    ExpectEdgesPaired(rt);
    set_current_runtime(&rt_);
  }
}

// Trimming gives back the arena's trailing slots: a handle into them reads
// as dead, typed or not, inside a computation (its failure answered) and by
// `alive`, until a node is made at that index again, which only its own
// handle reaches.
// A typed memo's closure may answer a T, a value that converts to one, or a
// std::expected of either; each later answer is compared and stored alike.
TEST_F(ReactiveTest, ATypedMemoTakesEachFormOfAnswer) {
  ReactiveHandle s = create_typed_signal<int>(1);
  const ReactiveHandle memos[] = {
      create_typed_memo<int>([&] { return typed_read(s) + 1; }),
      create_typed_memo<int>([&] { return static_cast<long>(typed_read(s)) + 2; }),
      create_typed_memo<int>([&]() -> std::expected<int, Failure> { return typed_read(s) + 3; }),
      create_typed_memo<int>([&]() -> std::expected<long, Failure> { return typed_read(s) + 4; }),
  };
  int runs = 0;
  create_typed_effect(NodeKind::Effect, [&] {
    for (ReactiveHandle m : memos) (void)typed_read(m);
    ++runs;
  });
  for (int v : {5, 5, 7}) write(s, v);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get<int>(memos[i], "a memo", false).value(), 7 + i + 1);
  EXPECT_EQ(runs, 3);
}

// A flush that starts while an owner is current (a write under an owner, as
// components write) runs its typed memos and effects in its loops, puts the
// owner back after every run, and puts back the detached marker once a run
// has disposed that owner.
TEST_F(ReactiveTest, AFlushUnderACurrentOwnerPutsTheOwnerBackAfterEachRun) {
  ReactiveHandle s = create_typed_signal<int>(0);
  ReactiveHandle doubled = create_typed_memo<int>([&] { return typed_read(s) * 2; });
  const uint32_t owner = create_owner();
  bool dispose_owner = false;
  std::vector<int> seen;
  std::vector<uint32_t> owners_seen;
  create_typed_effect(NodeKind::Effect, [&] {
    seen.push_back(typed_read(doubled));
    if (dispose_owner) dispose_node(owner);
  });
  create_typed_effect(NodeKind::Effect, [&] {
    seen.push_back(typed_read(s));
    owners_seen.push_back(rt_.owner);
  });
  seen.clear();
  owners_seen.clear();

  OwnerGuard g = push_owner(owner);
  write(s, 1);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
  EXPECT_EQ(rt_.owner, owner);
  EXPECT_EQ(rt_.observer, kNone);
  EXPECT_EQ(get<int>(doubled, "a memo", false).value(), 2);

  dispose_owner = true;
  seen.clear();
  write(s, 2);
  EXPECT_EQ(seen, (std::vector<int>{4, 2}));
  EXPECT_EQ(rt_.owner, kDetached);
  EXPECT_EQ(rt_.observer, kNone);
  pop_owner(g);

  // Each effect ran as its own owner; the next write runs both again.
  ASSERT_EQ(owners_seen.size(), 2u);
  EXPECT_NE(owners_seen[0], owner);
  seen.clear();
  write(s, 3);
  EXPECT_EQ(seen, (std::vector<int>{6, 3}));
  ExpectEdgesPaired(rt_);
}

// The arena moves when it grows and when a trim shrinks it; a live graph
// made before keeps both halves of its slots through both moves: the
// memo's equality (no run for an equal result), its subscriber edge, the
// effect's owner and the context it sees.
TEST_F(ReactiveTest, AMovedArenaKeepsEveryLiveSlotWhole) {
  constexpr TypeId key = type_id<struct MovedArenaKey>();
  const ReactiveHandle s = create_typed_signal<int>(1);
  const uint32_t owner = create_owner();
  ReactiveHandle parity, effect;
  std::vector<int> seen;
  {
    OwnerGuard g = push_owner(owner);
    provide_context(key, make_value<int>(7));
    parity = create_typed_memo<int>([s] { return typed_read(s) % 2; });
    effect = create_typed_effect(NodeKind::Effect, [&seen, parity] {
      ValueRef context = use_context(key);
      seen.push_back(typed_read(parity) * 10 + (context ? *value_as<int>(context) : 0));
    });
    pop_owner(g);
  }
  ASSERT_EQ(seen, std::vector<int>{17});
  const size_t capacity = rt_.nodes.capacity();
  std::vector<ReactiveHandle> filler;
  while (rt_.nodes.capacity() < 4 * std::max(capacity, kTrimFloor)) filler.push_back(create_typed_signal<int>(0));
  write(s, 2);
  write(s, 4);  // parity still 0: equal, the effect does not run
  EXPECT_EQ(seen, (std::vector<int>{17, 7}));
  for (ReactiveHandle h : filler) dispose_node(h.index);
  ASSERT_TRUE(trim_arena(rt_));
  ASSERT_LT(rt_.nodes.capacity(), 2 * std::max(capacity, kTrimFloor)) << "the trim moved the arena";
  write(s, 5);
  write(s, 7);
  EXPECT_EQ(seen, (std::vector<int>{17, 7, 17}));
  ASSERT_TRUE(owner_of(effect));
  EXPECT_EQ(owner_of(effect)->index, owner);
  ExpectEdgesPaired(rt_);
}

TEST_F(ReactiveTest, HandlesIntoTrimmedSlotsReadAsDead) {
  const ReactiveHandle kept = create_typed_signal<int>(1);
  const ReactiveHandle gone = create_typed_signal<int>(2);
  dispose_node(gone.index);
  ASSERT_TRUE(trim_arena(rt_));
  ASSERT_EQ(slot_count(rt_), gone.index);
  EXPECT_EQ(rt_.nodes.size(), gone.index);
  EXPECT_FALSE(rt_.alive(gone));
  std::vector<std::string> failures;
  create_typed_effect(NodeKind::Effect, [&]() -> Done {
    if (auto v = get_ref<int>(gone, "the gone signal"); !v) failures.push_back(v.error().text);
    if (auto v = get<int>(gone, "the gone signal"); !v) failures.push_back(v.error().text);
    if (auto v = get<int>({gone.index + 1, gone.generation}, "past the arena"); !v) failures.push_back(v.error().text);
    return {};
  });
  EXPECT_EQ(failures, (std::vector<std::string>{"the gone signal read or written after its owner was disposed",
                                                "the gone signal read or written after its owner was disposed",
                                                "past the arena read or written after its owner was disposed"}));
  const ReactiveHandle again = create_typed_signal<int>(3);
  ASSERT_EQ(again.index, gone.index + 1);
  EXPECT_FALSE(rt_.alive(gone));
  EXPECT_EQ(**get_ref<int>(again, "a signal", false), 3);
  EXPECT_EQ(**get_ref<int>(kept, "a signal", false), 1);
}

}  // namespace
}  // namespace qel_core::reactive

/*
 * Sends engine messages through `handle_event` and checks both sides of each: the state left in
 * the core and what the recording script was handed. The animation tests file native waits first
 * and then send a frame's results. The modality tests step frames in between, because the
 * focus-visible mark moves to the element only in a frame's focus pass. Several tests repeat a
 * message without a script to show that the core's part does not depend on it.
 */
#include "qel_core/events/host/notifications.h"

#include <gtest/gtest.h>

#include "qel_core/events/host/host_test_support.h"

namespace qel_core::events::host {
namespace {

namespace ee = messages;
using testing::HostFixture;

// Fills the aggregate in its field order: whether there is a value, the value, the id, finished.
// Without a value the number is 0 and the first field is false.
ee::AnimationResult result(std::uint32_t id, bool finished, std::optional<float> value = std::nullopt) {
  return {value.has_value(), value.value_or(0), id, finished};
}

std::vector<std::uint32_t> ids(const std::vector<ee::AnimationResult>& results) {
  std::vector<std::uint32_t> out;
  for (const ee::AnimationResult& r : results) out.push_back(r.animation_id);
  return out;
}

// One frame mixes the outcomes a result can have: claimed by a wait, dropped as odd, or passed to
// the script.
TEST(AnimationsFinished, NativeWaitsTakeTheirResultsAndOnlyTheScriptsUnclaimedOnesReachIt) {
  HostFixture f;
  int wakes = 0;
  // Two waits share this waker, so `wakes` counts their completions together.
  auto counting = executor::Waker{std::make_shared<const std::function<void()>>([&] { ++wakes; })};
  state::AnimationWaiterRef finished = wait_for_animation(f.core, 3, state::AnimationWaiter::Kind::Finished);
  finished->waker = counting;
  state::AnimationWaiterRef value = wait_for_animation(f.core, 4, state::AnimationWaiter::Kind::Value);
  value->waker = counting;
  state::AnimationWaiterRef valueless = wait_for_animation(f.core, 10, state::AnimationWaiter::Kind::Value);
  state::AnimationWaiterRef ignored = wait_for_animation(f.core, 8, state::AnimationWaiter::Kind::Ignored);

  // Ids 3, 4 and 10 complete their waits and 5 is dropped. Id 3 is odd too, but its wait claims it
  // first.
  ASSERT_TRUE(f.send(ee::FrameResultList{{result(6, true, 2.5f), result(3, true), result(5, true), result(4, false, 0.75f),
                                          result(10, true), result(8, false), result(2, false)}}));

  // Odd 5 has no wait and is a native animation's: dropped; 6, 8 (whose
  // wait takes nothing) and 2 go to the script in their order.
  ASSERT_EQ(f.script.completions.size(), 1u);
  EXPECT_EQ(ids(f.script.completions[0]), (std::vector<std::uint32_t>{6, 8, 2}));
  EXPECT_EQ(f.script.completions[0][0].value, 2.5f);
  EXPECT_TRUE(finished->done);
  EXPECT_TRUE(finished->finished);
  EXPECT_TRUE(value->done);
  EXPECT_EQ(value->value, 0.75f);
  EXPECT_TRUE(valueless->done);
  EXPECT_EQ(valueless->value, 0.0f) << "a result without a value gives 0";
  EXPECT_FALSE(ignored->done);
  // Three waits completed, but the one for 10 has no waker, so only 3 and 4 count.
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(f.core.host_state.animation_waiters.empty()) << "every found wait leaves the table";

  // A second result for an id whose wait was completed is the script's
  // again (an even id) and does not wake anyone.
  ASSERT_TRUE(f.send(ee::FrameResultList{{result(4, true)}}));
  ASSERT_EQ(f.script.completions.size(), 2u);
  EXPECT_EQ(ids(f.script.completions[1]), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(wakes, 2);
}

// An empty remainder must not cause a call with an empty list, so the first frame leaves
// `completions` empty.
TEST(AnimationsFinished, OddAndEvenIdsWithoutAWaitAndWithoutAScript) {
  HostFixture f;
  ASSERT_TRUE(f.send(ee::FrameResultList{{result(5, true)}}));
  EXPECT_TRUE(f.script.completions.empty()) << "nothing is left to hand over";
  ASSERT_TRUE(f.send(ee::FrameResultList{{result(5, true), result(6, true)}}));
  ASSERT_EQ(f.script.completions.size(), 1u);
  EXPECT_EQ(ids(f.script.completions[0]), (std::vector<std::uint32_t>{6}));

  // Without a script a native wait still completes.
  state::AnimationWaiterRef waiter = wait_for_animation(f.core, 7, state::AnimationWaiter::Kind::Finished);
  // Sent without a script: the wait on 7 is completed, the result for 6 goes nowhere, and the
  // count of completions stays at one.
  ASSERT_TRUE(f.send(ee::FrameResultList{{result(7, true), result(6, true)}}, false));
  EXPECT_TRUE(waiter->finished);
  EXPECT_EQ(f.script.completions.size(), 1u);
}

// A core with element 2 under the root, stepped once before the test begins. `focus` sends the
// element's new state and steps again, so the focus has been through a frame when it returns.
struct ModalityFixture : HostFixture {
  ModalityFixture() {
    create(2);
    insert(records::kRootNode, 2);
    (void)step();
  }
  void focus(bool on) {
    ASSERT_TRUE(send(ee::InteractionState{2, std::uint16_t(on ? tree::kStateFocus : 0)}));
    (void)step();
  }
  bool holds_visible_mark() const {
    // Reads the mark on the element itself, which is separate from the tree-wide `focus_visible`
    // mode and follows it only after a frame.
    return core.tree().element(key(2)).class_state.state_flags & style::utility::kStateFocusVisible;
  }
};

TEST(InputModality, AKeyboardReportWhileFocusedTurnsFocusVisibleOnOnce) {
  ModalityFixture f;
  // A click gave the element its focus: not shown as visible.
  ASSERT_TRUE(f.send(ee::InteractionFlag{true}));
  f.focus(true);
  ASSERT_FALSE(f.holds_visible_mark());
  // Both fields are given values first, so that the checks below can see the report reset them.
  f.core.overlay_visibility_changed = true;
  f.core.requests.auto_focused = 9;

  ASSERT_TRUE(f.send(ee::InteractionFlag{false}));
  EXPECT_TRUE(f.core.tree().class_context().focus_visible);
  EXPECT_TRUE(f.core.focus_chain.visible_raised);
  EXPECT_FALSE(f.core.overlay_visibility_changed);
  EXPECT_FALSE(f.core.requests.auto_focused.has_value());
  EXPECT_EQ(f.core.tree().class_context().modality_byte, 0);
  // The focus pass of the next frame moves the mark to the focused element.
  (void)f.step();
  EXPECT_TRUE(f.holds_visible_mark());
  // The pass has used up the flag, so the next check can tell whether a second report raises it
  // again.
  EXPECT_FALSE(f.core.focus_chain.visible_raised);

  // The second keyboard report finds the mode on and raises nothing.
  ASSERT_TRUE(f.send(ee::InteractionFlag{false}));
  EXPECT_FALSE(f.core.focus_chain.visible_raised);
  EXPECT_EQ(f.script.modalities, (std::vector<bool>{true, false, false}));
}

// The mode needs both a keyboard report and a focused element; each case lacks one of the two.
TEST(InputModality, PointerReportsAndReportsWithoutFocusRaiseNothing) {
  struct Case {
    const char* name;
    bool focused;
    bool pointer;
  };
  const Case cases[] = {{"pointer while focused", true, true}, {"keyboard without focus", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that focus and modality from one do not carry over.
    ModalityFixture f;
    if (c.focused) {
      ASSERT_TRUE(f.send(ee::InteractionFlag{true}));
      f.focus(true);
    }
    ASSERT_TRUE(f.send(ee::InteractionFlag{c.pointer}));
    EXPECT_FALSE(f.core.tree().class_context().focus_visible);
    EXPECT_FALSE(f.core.focus_chain.visible_raised);
    // The byte follows the report even when the mode does not change: 1 for a pointer, 0 for the
    // keyboard.
    EXPECT_EQ(f.core.tree().class_context().modality_byte, c.pointer ? 1 : 0);
  }
}

TEST(InputModality, TheSignalHoldsNoneUntilTheFirstReportThenTheLatestAndRunsItsSubscribersOnChange) {
  HostFixture f;
  EXPECT_EQ(modality_signal_value(f.core), std::nullopt);
  // This first report creates the signal, which the effect below relies on when it dereferences
  // it.
  ASSERT_TRUE(f.send(ee::InteractionFlag{true}, false));
  EXPECT_EQ(modality_signal_value(f.core), std::optional<bool>(true));
  EXPECT_TRUE(f.script.modalities.empty()) << "without a script only the core learns it";

  int runs = 0;
  {
    reactive::RuntimeScope scope(f.runtime);
    namespace r = reactive;
    const r::ReactiveHandle signal = *f.core.host_state.modality_signal;
    r::create_effect(r::NodeKind::Effect, r::make_compute([signal, &runs](r::ValueRef) -> r::Computed {
                       // The read inside the computation subscribes the effect to the signal, so
                       // `runs` counts the first run and then each change.
                       auto v = r::get<std::optional<bool>>(signal);
                       if (!v) return std::unexpected(v.error());
                       ++runs;
                       return r::ValueRef();
                     }));
  }
  // The effect ran once on creation. The repeated `true` adds nothing and the change to `false`
  // makes it two.
  ASSERT_EQ(runs, 1);
  ASSERT_TRUE(f.send(ee::InteractionFlag{true}));
  EXPECT_EQ(runs, 1) << "an equal value notifies nobody";
  ASSERT_TRUE(f.send(ee::InteractionFlag{false}));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(modality_signal_value(f.core), std::optional<bool>(false));
  EXPECT_EQ(f.script.modalities, (std::vector<bool>{true, false}));
}

// The first chunk is sent without a script and leaves no trace. The second has failed to load and
// is still delivered, so the script can learn of the failure.
TEST(ChunkLoaded, GoesToTheScriptWhenThereIsOne) {
  HostFixture f;
  ASSERT_TRUE(f.send(ee::ChunkLoaded{.kind = ee::ChunkLoaded::Kind::Source, .name = "a.js", .code = "1"}, false));
  ASSERT_TRUE(f.send(ee::ChunkLoaded{.kind = ee::ChunkLoaded::Kind::Failed, .name = "b.js", .failure = "gone"}));
  EXPECT_EQ(f.script.chunks, std::vector<std::string>{"b.js"});
}

}  // namespace
}  // namespace qel_core::events::host

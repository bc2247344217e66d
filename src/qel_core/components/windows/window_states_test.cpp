/*
 * Drives the window table with made-up shell events on a real reactive runtime and checks what
 * observers see. The fixture makes its runtime current for each test, and an effect that reads
 * both signals logs every run, so the length of the logs tells how often observers were notified.
 * The cases follow a window from reports before any observer, through observing and closing, to
 * reused signal rows, ignored events, and use of the table from within a cleanup. Tests look into
 * the table directly to tell a stored report from a delivered one.
 */
#include "qel_core/components/windows/window_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/reactive/owner.h"

namespace qel_core::components::windows {
namespace {

namespace r = reactive;
using records::WindowEvent;

constexpr records::NodeId kWindow = 20;

// Only x and width vary between tests, which is enough to make two states unequal; the remaining
// fields are fixed.
ambient::WindowState state_at(float x, float width) {
  ambient::WindowState state;
  state.bounds = {x, 40, width, 300};
  state.placement = {x, 40, width, 300};
  state.visible = true;
  return state;
}

WindowEvent state_event(const ambient::WindowState& state) {
  return {.code = WindowEvent::kState, .state = std::make_shared<const ambient::WindowState>(state)};
}
WindowEvent title_bar_event(TitleBarGeometry metrics) { return {.code = WindowEvent::kTitleBar, .metrics = metrics}; }
WindowEvent closed_event(std::uint8_t reason = 0) { return {.code = WindowEvent::kHidden, .argument = reason}; }

class WindowStatesTest : public ::testing::Test {
 protected:
  // observe_window and the signal helpers work on the current runtime, so it has to be set before
  // a test body calls them.
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }

  void apply(records::NodeId node, const WindowEvent& event) { apply_window_event(rt_, states_, node, event); }

  r::ReactiveHandle scope() {
    const std::uint32_t owner = r::create_owner();
    // A handle is the row's index plus its present generation, so this one stops being live once
    // the owner is disposed.
    return {owner, rt_.nodes[owner].generation};
  }
  // An effect in `owner` that reads both signals each run and records what
  // it read.
  void watch(r::ReactiveHandle owner, const WindowSignals& signals) {
    const r::EnterOwnerGuard entered = r::enter_owner(r::OptionalHandle::of(owner));
    // One run appends to both logs, so they stay the same length and index n of each belongs to
    // run n, whichever signal caused it.
    r::create_effect(r::NodeKind::Effect, r::make_compute([this, signals](r::ValueRef) -> r::Computed {
                       placements_.push_back(r::get<std::optional<ambient::WindowState>>(*signals.placement).value());
                       title_bars_.push_back(r::get<TitleBarGeometry>(*signals.title_bar).value());
                       return r::ValueRef();
                     }));
    r::restore_owner(entered);
  }

  r::ReactiveRuntime rt_;
  WindowStates states_;
  std::vector<std::optional<ambient::WindowState>> placements_;
  std::vector<TitleBarGeometry> title_bars_;
};

TEST_F(WindowStatesTest, ReportsBeforeTheObserverStartItsSignalsAndLaterOnesReachIt) {
  apply(kWindow, state_event(state_at(10, 400)));
  apply(kWindow, title_bar_event({32, 138, 0, 0}));
  apply(kWindow, state_event(state_at(15, 400)));
  ASSERT_TRUE(states_.last.contains(kWindow));
  EXPECT_FALSE(states_.bindings.contains(kWindow)) << "nobody observes yet";

  const r::ReactiveHandle owner = scope();
  // The signals are made in the same scope that the effect below joins, so one disposal ends them
  // all.
  const std::optional<WindowSignals> signals = observe_window(states_, kWindow, owner);
  ASSERT_TRUE(signals && signals->placement && signals->title_bar);
  watch(owner, *signals);
  ASSERT_EQ(placements_.size(), 1u);
  EXPECT_EQ(placements_[0], state_at(15, 400)) << "the last placement, not the first";
  EXPECT_EQ(title_bars_[0], (TitleBarGeometry{32, 138, 0, 0}));

  apply(kWindow, state_event(state_at(60, 500)));
  apply(kWindow, title_bar_event({0, 0, 0, 0}));
  // Three runs: the first on creation, one for the new state and one for the new geometry.
  ASSERT_EQ(placements_.size(), 3u);
  EXPECT_EQ(placements_[1], state_at(60, 500));
  EXPECT_EQ(title_bars_[2], (TitleBarGeometry{0, 0, 0, 0})) << "no geometry: all four 0";

  // An equal report tells no one.
  apply(kWindow, state_event(state_at(60, 500)));
  EXPECT_EQ(placements_.size(), 3u);

  // A second observer of the same window shares the binding.
  const std::optional<WindowSignals> again = observe_window(states_, kWindow, scope());
  ASSERT_TRUE(again);
  // The fresh scope passed in is not used: the live binding answers with its own signals and the
  // first observer's scope.
  EXPECT_EQ(again->placement, signals->placement);
  EXPECT_EQ(again->scope, owner);
}

TEST_F(WindowStatesTest, AWindowObservedBeforeAnyReportStartsEmpty) {
  // No scope is given, so the binding gets one made for it, and both signals start from an empty
  // last report.
  const std::optional<WindowSignals> signals = observe_window(states_, kWindow);
  ASSERT_TRUE(signals);
  EXPECT_TRUE(rt_.live(signals->scope)) << "a scope made for the binding";
  EXPECT_EQ(r::get<std::optional<ambient::WindowState>>(*signals->placement).value(), std::nullopt);
  EXPECT_EQ(r::get<TitleBarGeometry>(*signals->title_bar).value(), (TitleBarGeometry{}));
  apply(kWindow, title_bar_event({40, 92, 0, 0}));
  EXPECT_EQ(r::get<TitleBarGeometry>(*signals->title_bar).value(), (TitleBarGeometry{40, 92, 0, 0}));
}

TEST_F(WindowStatesTest, TheCloseDisposesTheOwnedScopeAndReleasesWhatTheBindingKept) {
  auto kept = std::make_shared<int>(7);
  const std::weak_ptr<int> watched = kept;
  const r::ReactiveHandle owner = scope();
  // The pointer is moved into the list, so once the call returns the binding holds the only strong
  // reference and the weak one can show its release.
  const std::optional<WindowSignals> signals = observe_window(states_, kWindow, owner, {}, {std::move(kept)});
  ASSERT_TRUE(signals);
  watch(owner, *signals);
  apply(kWindow, state_event(state_at(10, 400)));
  // Two runs so far, the first and the one for the report. The count must still be 2 after the
  // close.
  ASSERT_EQ(placements_.size(), 2u);

  apply(kWindow, closed_event(1));
  EXPECT_FALSE(rt_.live(owner)) << "the owned scope is disposed";
  EXPECT_FALSE(rt_.live(*signals->placement));
  EXPECT_TRUE(watched.expired()) << "the binding's references are released";
  EXPECT_FALSE(states_.last.contains(kWindow));
  EXPECT_FALSE(window_signals(states_, kWindow));

  // Later reports for the node start a new last state; the disposed effect
  // does not run again, and nothing is written through the old handles.
  apply(kWindow, state_event(state_at(99, 400)));
  // With no binding left, both reports are only stored, and the old handles are never looked up.
  apply(kWindow, title_bar_event({32, 46, 0, 0}));
  EXPECT_EQ(placements_.size(), 2u);
  ASSERT_TRUE(states_.last.contains(kWindow));
  EXPECT_EQ(states_.last.at(kWindow).placement, state_at(99, 400));
  EXPECT_FALSE(states_.bindings.contains(kWindow));
  apply(kWindow, closed_event());
  EXPECT_FALSE(states_.last.contains(kWindow)) << "a second close finds nothing to dispose";
}

TEST_F(WindowStatesTest, SignalsWhoseNodesAreGoneOrReusedAreLeftAlone) {
  const r::ReactiveHandle owner = scope();
  const std::optional<WindowSignals> signals = observe_window(states_, kWindow, owner);
  ASSERT_TRUE(signals);
  // The observer's scope goes by other means: its rows are freed and a new
  // signal takes the placement's row, under a newer generation.
  r::dispose_owner_handle(r::OptionalHandle::of(owner));
  std::vector<r::ReactiveHandle> reused;
  // Several signals are made, and the one that landed on the placement's old row is then found by
  // index, so the test does not depend on the order in which freed rows are handed out.
  for (int i = 0; i < 4; ++i) {
    reused.push_back(r::create_signal(r::make_value<int>(i), r::Equality::Custom, r::equal_as<int>));
  }
  const auto same_row = std::find_if(reused.begin(), reused.end(),
                                     [&](r::ReactiveHandle h) { return h.index == signals->placement->index; });
  ASSERT_NE(same_row, reused.end()) << "the freed row is taken again";
  // Same index but another generation: this difference alone tells the old handle from the new
  // signal.
  ASSERT_NE(same_row->generation, signals->placement->generation);

  // The binding is still in the table with its old handles, so the reports do reach the liveness
  // check, which must refuse both writes.
  apply(kWindow, state_event(state_at(10, 400)));
  apply(kWindow, title_bar_event({32, 138, 0, 0}));
  for (std::size_t i = 0; i < reused.size(); ++i) {
    // Each signal holds its own loop number, so a stray write to any of them would show.
    EXPECT_EQ(r::get<int>(reused[i]).value(), static_cast<int>(i)) << "signal " << i << " untouched";
  }
  EXPECT_EQ(states_.last.at(kWindow).placement, state_at(10, 400)) << "the report is still kept";

  // The dead binding is made again for the next observer, from the last
  // state.
  const r::ReactiveHandle next = scope();
  const std::optional<WindowSignals> renewed = observe_window(states_, kWindow, next);
  ASSERT_TRUE(renewed);
  // The stale binding was dropped and a new one made in the given scope, rather than the old
  // handles being answered.
  EXPECT_EQ(renewed->scope, next);
  EXPECT_EQ(r::get<std::optional<ambient::WindowState>>(*renewed->placement).value(), state_at(10, 400));

  // A scope that is gone already binds nothing.
  const r::ReactiveHandle dead = scope();
  r::dispose_owner_handle(r::OptionalHandle::of(dead));
  // Node 22 has no binding, so the dead scope is what decides. For node 20 the live binding would
  // have answered first.
  EXPECT_FALSE(observe_window(states_, kWindow + 2, dead));
  EXPECT_FALSE(states_.bindings.contains(kWindow + 2));
}

TEST_F(WindowStatesTest, TheMainWindowAndOtherEventsChangeNothing) {
  const std::optional<WindowSignals> signals = observe_window(states_, kWindow, scope());
  ASSERT_TRUE(signals);
  apply(kWindow, state_event(state_at(10, 400)));
  // Each case must leave the state from x = 10 in place. The root node is turned away before its
  // code is read, unknown codes such as 9 fall through to the default, and a state event without a
  // record returns early.
  const struct {
    records::NodeId node;
    WindowEvent event;
  } cases[] = {
      {records::kRootNode, state_event(state_at(70, 400))},
      {records::kRootNode, closed_event()},
      {kWindow, {.code = WindowEvent::kCloseRequested}},
      {kWindow, {.code = WindowEvent::kLaunch}},
      {kWindow, {.code = WindowEvent::kSessionEnding}},
      {kWindow, {.code = 9}},
      {kWindow, {.code = WindowEvent::kState}},  // no state record
  };
  for (const auto& c : cases) {
    apply(c.node, c.event);
    EXPECT_FALSE(states_.last.contains(records::kRootNode)) << "code " << int(c.event.code);
    // A close wrongly applied to the observed window would dispose this scope, so its life is
    // checked after every case.
    EXPECT_TRUE(rt_.live(signals->scope)) << "code " << int(c.event.code);
    EXPECT_EQ(r::get<std::optional<ambient::WindowState>>(*signals->placement).value(), state_at(10, 400));
  }
}

TEST_F(WindowStatesTest, TheScopesCleanupMayObserveAnotherWindow) {
  const r::ReactiveHandle owner = scope();
  ASSERT_TRUE(observe_window(states_, kWindow, owner));
  std::optional<WindowSignals> from_cleanup;
  {
    const r::EnterOwnerGuard entered = r::enter_owner(r::OptionalHandle::of(owner));
    // The cleanup runs in the middle of the close of node 20 and enters the table for node 22. If
    // the close still held its in-use mark, this call would stop the thread.
    r::on_cleanup(r::make_cleanup([&]() -> r::Done {
      from_cleanup = observe_window(states_, kWindow + 2);
      return {};
    }));
    r::restore_owner(entered);
  }
  apply(kWindow, closed_event());
  EXPECT_TRUE(from_cleanup);
  // The binding made during the close stays, since the close removes only the entries of its own
  // node.
  EXPECT_TRUE(states_.bindings.contains(kWindow + 2));
}

TEST_F(WindowStatesTest, FindingTheTableInUseStopsTheThread) {
  // Set by hand to stand for an operation that is still under way.
  states_.in_use = true;
  EXPECT_DEATH(apply(kWindow, state_event(state_at(1, 2))), std::string(kWindowStatesBorrowed));
  // The death test runs its statement in another process, so the mark is still set here and is
  // cleared by hand.
  states_.in_use = false;
}

}  // namespace
}  // namespace qel_core::components::windows

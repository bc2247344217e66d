/*
 * Closes windows by taking their root elements out of the tree, runs a frame and checks what the
 * core still keeps, which listeners ran and whether a Quit request came out. The fixture builds
 * both halves of a desktop window, its window record and its desktop entry, because the record
 * decides what is cleaned up and the entry decides whether the last-window rule applies. The tests
 * run a frame between opening and closing, so that the closing frame's output stands alone.
 */
#include "qel_core/frame/windows/closed_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/windows/windows_test_support.h"
#include "qel_core/overlay/bounds.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::windows {
namespace {

using records::NodeId;
using Lines = std::vector<std::string>;

struct ClosedWindows : ::testing::Test {
  // Declared before `fx`, so it is built first and destroyed last and outlives the core whose log
  // lines it captures.
  qel_testing::CapturingLogger logger;
  frame::testing::CoreFixture fx;
  // Calls of the counting listener; the table tests reset it for each case.
  int heard = 0;

  // A window the desktop module opened: its root element under node 1,
  // its record and its desktop entry.
  void open_window(NodeId id, bool quit_when_closed = false) {
    fx.create(id);
    fx.insert(records::kRootNode, id);
    state::WindowRecord record;
    record.label = "window " + std::to_string(id);
    record.quit_when_closed = quit_when_closed;
    // Both entries share the id. With the record alone, the window would be cleaned up but would
    // not count as the app's last one.
    fx.core.windows.emplace(id, std::move(record));
    fx.core.desktop_windows.emplace(id, state::DesktopWindow{"window " + std::to_string(id)});
  }
  // The registration is kept in `hooks`, so the listener stays in place until that vector is
  // cleared or the fixture goes.
  void listen(std::function<void()> listener) {
    hooks.push_back(executor::quit_hooks::add(fx.core.executor->quit_hooks->last_window_closed, std::move(listener)));
  }
  // Cleared between table cases; otherwise the counter of an earlier case would run too and
  // `heard` would pass 1. Declared after `fx`, so it is destroyed before the core.
  std::vector<executor::quit_hooks::Registration<executor::quit_hooks::EventHook>> hooks;
  void count_closes() {
    listen([this] { ++heard; });
  }
  Lines step() {
    std::optional<std::vector<records::ViewUpdate>> out = watch_step(fx.core);
    return out ? testing::window_requests(*out) : Lines{};
  }
  // Sorted, so that the comparisons do not depend on the map's order.
  std::vector<NodeId> open_ids() const {
    std::vector<NodeId> ids;
    for (const auto& [id, record] : fx.core.windows) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// Takes three desktop windows through both ways a root can go, and checks each kind of reported
// state: anchors, bounds, root state and client size.
TEST_F(ClosedWindows, AWindowWhoseRootIsDetachedOrReleasedIsForgottenAndTheOthersStay) {
  count_closes();
  open_window(20);
  open_window(40);
  open_window(60);
  (void)step();
  ASSERT_EQ(open_ids(), (std::vector<NodeId>{1, 20, 40, 60}));
  // The anchors the platform reported for the windows.
  for (std::int32_t window : {60, 20, 40}) {
    // Added in the order 60, 20, 40, so that erasing 20 must leave 60, 40 and a reordering would
    // show.
    fx.core.window_anchors().push_back({window, {false, {1, 2, 3, 4}}});
  }
  // The bounds the windows' reports set.
  for (NodeId window : {20u, 40u, 60u}) {
    ASSERT_TRUE(overlay::set_window_bounds(fx.core, window, tree::BoundsEntry{.rect = {0, 0, 100, 100}}));
  }
  // The sizes and insets the windows reported.
  for (NodeId window : {20u, 40u, 60u}) {
    fx.core.root_states[window].size_present = true;
    fx.core.window_sizes.push_back({window, 200, 100});
  }
  // Left unsorted on purpose of the order check: it reads the anchors as they are stored.
  auto anchored = [&] {
    std::vector<std::int32_t> ids;
    for (const tree::ExternalAnchorEntry& e : fx.core.window_anchors()) ids.push_back(e.id);
    return ids;
  };
  auto sized = [&] {
    std::vector<NodeId> ids;
    for (const state::CoreState::WindowSize& w : fx.core.window_sizes) ids.push_back(w.window);
    return ids;
  };

  // Only detached: the element keeps its id but has no parent, which counts as gone for any window
  // but the main one.
  fx.remove(records::kRootNode, 20);
  EXPECT_EQ(step(), Lines{}) << "other desktop windows are open: no quit";
  EXPECT_EQ(open_ids(), (std::vector<NodeId>{1, 40, 60}));
  EXPECT_FALSE(fx.core.desktop_windows.contains(20));
  EXPECT_EQ(overlay::bounds_entry(fx.core, 20), nullptr) << "a closed window's bounds go";
  EXPECT_NE(overlay::bounds_entry(fx.core, 40), nullptr);
  EXPECT_EQ(anchored(), (std::vector<std::int32_t>{60, 40})) << "the others keep their order";
  EXPECT_FALSE(fx.core.root_states.contains(20)) << "a closed window's reported size and insets go";
  EXPECT_TRUE(fx.core.root_states.contains(40));
  EXPECT_EQ(sized(), (std::vector<NodeId>{40, 60}));

  fx.remove(records::kRootNode, 40);
  // Detached and released before the same frame, so this time the root's id is no longer found in
  // the tree.
  fx.release(40);
  EXPECT_EQ(step(), Lines{});
  // Node 1 has no parent either, but that test is not applied to the main window, so its record
  // survives.
  EXPECT_EQ(open_ids(), (std::vector<NodeId>{1, 60})) << "the main window's record stays with its root";
  EXPECT_EQ(fx.core.desktop_windows.size(), 1u);
  EXPECT_TRUE(fx.core.desktop_windows.contains(60));
  EXPECT_EQ(anchored(), std::vector<std::int32_t>{60});
  EXPECT_EQ(sized(), std::vector<NodeId>{60});
  EXPECT_FALSE(fx.core.root_states.contains(40));
  // Window 60 still has its desktop entry, so neither closing was the last one.
  EXPECT_EQ(heard, 0);
}

// The rows cover the order of the decision: a run-time override first, then the closed window's
// own flag, then the manifest's mode. Only the `platform` mode looks at the platform.
TEST_F(ClosedWindows, TheLastDesktopWindowRunsTheListenersOnceAndTheQuitModeDecides) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    // `kNoQuitModeOverride` leaves the decision to the window's flag and the manifest's mode.
    std::uint8_t override_mode;
    bool quit_when_closed;
    std::uint8_t platform;
    bool quits;
  };
  // In the third row there is no override and the flag is set, so the mode becomes
  // `lastWindowClosed` and the app quits despite `explicit`. In the fourth the override is
  // `explicit`, so the flag is not looked at and nothing quits.
  const Case cases[] = {
      {"lastWindowClosed", state::kQuitModeLastWindowClosed, state::kNoQuitModeOverride, false, state::kPlatformWindows,
       true},
      {"explicit", state::kQuitModeExplicit, state::kNoQuitModeOverride, false, state::kPlatformWindows, false},
      {"explicit, the window quits when closed", state::kQuitModeExplicit, state::kNoQuitModeOverride, true,
       state::kPlatformWindows, true},
      {"a run-time explicit beats the window's flag", state::kQuitModeLastWindowClosed, state::kQuitModeExplicit, true,
       state::kPlatformWindows, false},
      {"a run-time lastWindowClosed beats the manifest", state::kQuitModeExplicit, state::kQuitModeLastWindowClosed,
       false, state::kPlatformWindows, true},
      {"platform on Windows", state::kQuitModePlatform, state::kNoQuitModeOverride, false, state::kPlatformWindows,
       true},
      {"platform on Linux", state::kQuitModePlatform, state::kNoQuitModeOverride, false, state::kPlatformLinux, true},
      {"platform on macOS", state::kQuitModePlatform, state::kNoQuitModeOverride, false, state::kPlatformMacos, false},
  };
  // Ids are not reused between cases: the first case takes 20 and 22, the next 24 and 26.
  NodeId next = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.core.quit_mode = c.mode;
    fx.core.quit_mode_override = c.override_mode;
    fx.core.requests.platform_kind = c.platform;
    heard = 0;
    hooks.clear();
    count_closes();
    // Two windows close in the same frame: one last-window event.
    const NodeId a = next, b = next + 2;
    next += 4;
    // Only the first window carries the flag; one flagged window among those closed in a frame is
    // enough.
    open_window(a, c.quit_when_closed);
    open_window(b);
    (void)step();
    fx.remove(records::kRootNode, a);
    fx.remove(records::kRootNode, b);
    // The request names node 1, whichever windows were closed.
    EXPECT_EQ(step(), c.quits ? Lines{"Quit 1"} : Lines{});
    EXPECT_EQ(heard, 1);
    // The rule fired: later frames neither call the listeners nor quit.
    EXPECT_EQ(step(), Lines{});
    // In the second frame no root is newly gone, so the phase returns before it gets to the
    // listeners.
    EXPECT_EQ(heard, 1);
  }
}

// The last desktop window is not the app's last window while the main
// window shows: no listener, no quit; once the main window is hidden (or
// never reported) closing it is.
TEST_F(ClosedWindows, TheLastDesktopWindowClosingWhileTheMainWindowShowsEndsNothing) {
  // `visible` matters only when `reported` is true; otherwise there is no report to hold it.
  struct Case {
    const char* name;
    bool reported;
    bool visible;
    bool quits;
  };
  const Case cases[] = {{"the main window shows", true, true, false},
                        {"the main window is hidden", true, false, true},
                        {"the main window never reported", false, false, true}};
  NodeId next = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.core.quit_mode = state::kQuitModeLastWindowClosed;
    // Drops the report of the previous case, so that "never reported" really starts without one.
    fx.core.environment_current.reset();
    if (c.reported) {
      fx.core.environment_current.emplace();
      fx.core.environment_current->visible = c.visible;
    }
    heard = 0;
    hooks.clear();
    count_closes();
    open_window(next);
    (void)step();
    fx.remove(records::kRootNode, next);
    next += 2;
    // With a visible main window the phase returns before the listeners and the quit decision, so
    // even `lastWindowClosed` gives no request.
    EXPECT_EQ(step(), c.quits ? Lines{"Quit 1"} : Lines{});
    EXPECT_EQ(heard, c.quits ? 1 : 0);
  }
}

// The second of three listeners throws, which shows that a failure stops neither the next listener
// nor the quit that follows.
TEST_F(ClosedWindows, AFailingListenerIsLoggedAndTheNextRunsWithTheCoreRuntime) {
  fx.core.quit_mode = state::kQuitModeLastWindowClosed;
  std::vector<std::string> calls;
  bool runtime_installed = false;
  listen([&] { calls.push_back("first"); });
  listen([&] {
    calls.push_back("second");
    throw std::runtime_error("the window's state is gone");
  });
  listen([&] {
    calls.push_back("third");
    // Noted inside the listener, since the question is which runtime is installed while it runs.
    // It sits in the third one, so it also holds after a failure.
    runtime_installed = reactive::try_current_runtime() == &fx.runtime;
  });
  open_window(20);
  (void)step();
  fx.remove(records::kRootNode, 20);
  EXPECT_EQ(step(), Lines{"Quit 1"});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(runtime_installed);
  // Exactly one line: the failure is logged once, under `js`, with the exception's message at its
  // end.
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(),
                       "ERROR js: a last window closed listener failed: the window's state is gone"),
            1);
}

// The mode would quit if the last-window rule were reached, so the empty result shows that a
// window without a desktop entry does not reach it.
TEST_F(ClosedWindows, ClosingAWindowTheDesktopModuleDidNotOpenCallsNoListener) {
  // A window record without a desktop entry (a modal shown as a window).
  fx.core.quit_mode = state::kQuitModeLastWindowClosed;
  count_closes();
  fx.create(20);
  fx.insert(records::kRootNode, 20);
  fx.core.windows.emplace(20, state::WindowRecord{});
  (void)step();
  fx.remove(records::kRootNode, 20);
  EXPECT_EQ(step(), Lines{});
  // The record is cleaned up all the same; the desktop entry matters only for the listeners and
  // the quit.
  EXPECT_FALSE(fx.core.windows.contains(20));
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace qel_core::frame::windows

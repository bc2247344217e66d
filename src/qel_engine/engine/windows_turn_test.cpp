// The window phases through the engine's turns: the manifest's quit mode
// and main-window attributes reach the core at start; a window the script built is registered as the
// desktop module opens one; its attribute changes leave with the turn's view
// updates ahead of its queued show, and closing it runs the last-window
// listeners once and queues one quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/frame/windows/attribute_sync.h"
#include "qel_core/frame/windows/windows_test_support.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
using qel_core::records::NodeId;
using Lines = std::vector<std::string>;

class WindowsTurn : public ::testing::Test {
 protected:
  void TearDown() override { engine.stop(); }

  // Starts the script with the settings start-up makes from a manifest
  // whose quit mode is `mode`.
  void start(std::string_view source, QuitMode mode, std::optional<ManifestWindow> window = std::nullopt) {
    LoadedApp app;
    app.code = SourceCode{""};
    app.manifest.application = ApplicationBlock{mode};
    app.manifest.window = std::move(window);
    EngineSetup setup = qel_engine::testing::script_setup(source);
    const EngineSetup from_app = setup_for_app(app, {});
    setup.core_settings = from_app.core_settings;
    setup.main_window_attributes = from_app.main_window_attributes;
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
  }
  qel_core::state::CoreState& core() { return *engine.state->core_state; }
  // The script builds a window's root element under node 1; the test then
  // does what the desktop module does when the script opens the window and
  // listens for the last one closing (the listener counts in `closes`).
  NodeId open_window() {
    const std::vector<NodeId> before = engine.state->dispatcher->child_ids(1);
    engine.run_with_rt("const w = element('view'); prop(w, 'style', { width: 300, height: 200 }); append(root, w);");
    (void)turn();
    NodeId win = 0;
    for (NodeId id : engine.state->dispatcher->child_ids(1)) {
      if (std::find(before.begin(), before.end(), id) == before.end()) win = id;
    }
    EXPECT_NE(win, 0u) << "the script's element is under the root";
    // The open request the desktop module sends for the element.
    op::OpenWindowRecord open;
    open.options.id = "tools";
    engine.queue(op::OpRecord{op::ViewCommand{
        op::ViewCommandKind::Desktop, win,
        op::WindowCommand{.form = op::kOpenWindowForm,
                          .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
                          .open = std::make_shared<const op::OpenWindowRecord>(std::move(open))}}});
    (void)turn();
    EXPECT_TRUE(core().windows.contains(win)) << "the open entered the window table";
    EXPECT_TRUE(core().desktop_windows.contains(win)) << "and the desktop windows";
    closed_hook = qel_core::executor::quit_hooks::add(core().executor->quit_hooks->last_window_closed,
                                                      qel_core::executor::quit_hooks::EventHook([this] { ++closes; }));
    return win;
  }
  qel_core::executor::quit_hooks::Registration<qel_core::executor::quit_hooks::EventHook> closed_hook;
  // The window requests of the batches one turn sent.
  Lines turn() {
    sink->batches.clear();
    run_turn(*engine.state);
    Lines lines;
    for (const auto& batch : sink->batches) {
      for (std::string& line : qel_core::frame::windows::testing::window_requests(batch)) lines.push_back(line);
    }
    return lines;
  }

  int closes = 0;
  std::shared_ptr<qel_engine::testing::RecordingSink> sink = std::make_shared<qel_engine::testing::RecordingSink>();
  qel_engine::testing::ScriptEngine engine;
};

TEST_F(WindowsTurn, AttributesPrecedeTheShowAndTheLastWindowQuitsOnce) {
  start(qel_engine::testing::kRtBundle, QuitMode::last_window_closed);
  EXPECT_EQ(core().quit_mode, qel_core::state::kQuitModeLastWindowClosed) << "the manifest's mode reached the core";
  const NodeId win = open_window();
  const std::string id = std::to_string(win);

  // Two attributes change and a show is queued in the same turn.
  qel_core::style::WindowAttributes change;
  change.title = "Tools";
  change.resizable = 0;
  ASSERT_TRUE(qel_core::frame::windows::queue_window_attributes(core(), win, change));
  engine.queue(op::OpRecord{op::ViewCommand{op::ViewCommandKind::Desktop, win,
                                            op::WindowCommand{.form = op::kWindowRequestForm, .inner = op::kShowWindow}}});
  EXPECT_EQ(turn(), (Lines{"SetAttributes " + id + " title=Tools resizable=0", "Request " + id + " 2"}));
  EXPECT_EQ(turn(), Lines{}) << "nothing new to send";

  // The script removes the window's root: the listeners run once, one quit.
  engine.queue(op::OpRecord{op::RemoveChild{1, win}});
  EXPECT_EQ(turn(), Lines{"Quit 1"});
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(core().windows.contains(win));
  EXPECT_EQ(turn(), Lines{});
  EXPECT_EQ(closes, 1);
}

TEST_F(WindowsTurn, TheManifestsWindowAttributesReachTheMainWindowWithTheFirstFrame) {
  ManifestWindow window;
  window.attributes.title = "Main";
  window.attributes.min_size = std::optional(qel_core::style::WindowSize{320, 240});
  start(qel_engine::testing::kRtBundle, QuitMode::platform, window);
  // The start's first frame carried them.
  Lines first;
  for (const auto& batch : sink->batches) {
    for (std::string& line : qel_core::frame::windows::testing::window_requests(batch)) first.push_back(line);
  }
  EXPECT_EQ(first, (Lines{"SetAttributes 1 title=Main min_size=320x240"}));
  engine.run_with_rt("append(root, element('view'));");
  EXPECT_EQ(turn(), Lines{}) << "sent once";
}

TEST_F(WindowsTurn, AnExplicitQuitModeRunsTheListenersAndDoesNotQuit) {
  start(qel_engine::testing::kRtBundle, QuitMode::explicit_quit);
  const NodeId win = open_window();
  engine.queue(op::OpRecord{op::RemoveChild{1, win}});
  EXPECT_EQ(turn(), Lines{});
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace qel_engine::engine

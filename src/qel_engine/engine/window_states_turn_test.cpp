// A further window's reports through the engine's turn, as the window shell
// sends them: the core binds the window to the component the script shows
// in it, its state reaches the binding's placement signal and the script's
// own record alike, and the shell's close disposes the component's scope
// (its effects stop, its cleanups run) while later reports touch nothing
// of it and keep nothing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/components/windows/window_states.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace ev = qel_core::records;
namespace r = qel_core::reactive;
using ev::NodeId;
using Lines = std::vector<std::string>;

constexpr const char* kPanelScript = R"(
  import { element, text, append, prop } from 'qel:rt';
  import { signal, effect, cleanup } from 'qel';
  globalThis.rt = { element, text, append, prop };
  import { Window } from 'qel/desktop';
  globalThis.tick = signal(0);
  Window.open(() => {
    effect(() => console.log('effect ' + tick()));
    cleanup(() => console.log('cleaned'));
    return element('view');
  }, { id: 'tools' });
)";

struct WindowStatesTurn : ::testing::Test, testing::ScriptEngine {
  NodeId window = 0;
  void SetUp() override {
    EngineSetup setup = testing::script_setup(kPanelScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<testing::QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      const qel_js::state::JsContextState& st = *qel_js::state::context_state(ctx);
      auto windows = st.windows.windows.borrow();
      ASSERT_FALSE(windows->empty());
      window = windows->back().node;
      ASSERT_EQ(windows->back().id, "tools");
    });
  }
  void TearDown() override { stop(); }

  qel_core::state::CoreState& core() { return *state->core_state; }
  void send(ev::WindowEvent event) {
    EXPECT_TRUE(dispatch_event(*state, ev::ElementEvent{std::move(event), window, ev::EventKind::Window},
                               record->receiver));
  }
  static qel_core::ambient::WindowState placed(float x) {
    qel_core::ambient::WindowState report;
    report.bounds = {x, 50, 320, 240};
    report.placement = {x, 50, 320, 240};
    report.visible = true;
    return report;
  }
  void send_state(float x) {
    send({.code = ev::WindowEvent::kState, .state = std::make_shared<const qel_core::ambient::WindowState>(placed(x))});
  }
  std::optional<qel_core::ambient::WindowState> bound_placement() {
    const auto signals = qel_core::components::window_signals(core().window_states, window);
    if (!signals || !signals->placement) return std::nullopt;
    r::RuntimeScope current(*core().reactive_runtime);
    return r::get<std::optional<qel_core::ambient::WindowState>>(*signals->placement, "a window signal", false).value();
  }
  bool live(r::ReactiveHandle handle) { return core().reactive_runtime->live(handle); }
};

TEST_F(WindowStatesTurn, TheShownComponentObservesItsWindowUntilTheShellClosesIt) {
  const auto signals = qel_core::components::window_signals(core().window_states, window);
  ASSERT_TRUE(signals) << "opening the window bound it to its component";
  EXPECT_TRUE(live(signals->scope));
  EXPECT_EQ(new_js_lines(), (Lines{"effect 0"}));
  EXPECT_EQ(bound_placement(), std::nullopt) << "nothing reported yet";

  send_state(40);
  EXPECT_EQ(bound_placement(), placed(40));
  send({.code = ev::WindowEvent::kTitleBar, .metrics = {32, 138, 0, 0}});
  {
    r::RuntimeScope current(*core().reactive_runtime);
    EXPECT_EQ(r::get<qel_core::components::TitleBarGeometry>(*signals->title_bar, "a window signal", false).value(),
              (qel_core::components::TitleBarGeometry{32, 138, 0, 0}));
  }
  // The script's own record of the window heard the same report.
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    const qel_js::state::JsContextState& st = *qel_js::state::context_state(ctx);
    const auto& entry = st.windows.windows.borrow()->back();
    ASSERT_TRUE(entry.state);
    EXPECT_EQ(entry.state->bounds.x, 40);
  });
  run_with_rt("tick.set(1);");
  run_turn(*state);
  EXPECT_EQ(new_js_lines(), (Lines{"effect 1"}));

  // The shell hides the window (the close button): the component's scope
  // goes with the binding.
  send({.code = ev::WindowEvent::kHidden, .argument = 0});
  EXPECT_EQ(new_js_lines(), (Lines{"cleaned"}));
  EXPECT_FALSE(live(signals->scope));
  EXPECT_FALSE(live(*signals->placement));
  EXPECT_FALSE(qel_core::components::window_signals(core().window_states, window));
  run_with_rt("tick.set(2);");
  run_turn(*state);
  EXPECT_EQ(new_js_lines(), Lines{}) << "the window's effect stopped";

  // The close flow closed the window in the core too: a late report keeps
  // nothing, which no later close would take.
  ASSERT_FALSE(core().windows.contains(window));
  send_state(90);
  EXPECT_FALSE(qel_core::components::window_signals(core().window_states, window));
  EXPECT_FALSE(core().window_states.last.contains(window));
}

TEST_F(WindowStatesTurn, AWindowWhoseRootTheScriptRemovedLetsItsComponentGo) {
  const auto signals = qel_core::components::window_signals(core().window_states, window);
  ASSERT_TRUE(signals);
  send_state(40);
  EXPECT_EQ(new_js_lines(), (Lines{"effect 0"}));
  queue(qel_core::messages::OpRecord{qel_core::messages::RemoveChild{ev::kRootNode, window}});
  run_turn(*state);
  EXPECT_FALSE(core().windows.contains(window));
  EXPECT_EQ(new_js_lines(), (Lines{"cleaned"}));
  EXPECT_FALSE(live(signals->scope));
  EXPECT_FALSE(core().window_states.last.contains(window));
  EXPECT_FALSE(qel_core::components::window_signals(core().window_states, window));
}

// A window the script closes before the shell's first reports of it came
// (opened and closed at once: the shell had opened it, its title-bar
// metrics, state and size were on their way) keeps no record of them: the
// close took the window's entries, and nothing would take later ones.
TEST_F(WindowStatesTurn, ReportsThatComeAfterTheWindowClosedKeepNothing) {
  queue(qel_core::messages::OpRecord{qel_core::messages::RemoveChild{ev::kRootNode, window}});
  run_turn(*state);
  ASSERT_FALSE(core().windows.contains(window));
  send({.code = ev::WindowEvent::kTitleBar, .metrics = {32, 138, 0, 0}});
  send_state(40);
  EXPECT_TRUE(dispatch_event(*state, qel_core::messages::ViewFrame{.window = window, .size = {320, 240}},
                             record->receiver));
  run_turn(*state);
  EXPECT_TRUE(core().window_states.last.empty());
  EXPECT_TRUE(core().window_states.bindings.empty());
  EXPECT_TRUE(core().window_sizes.empty());
  EXPECT_FALSE(core().root_states.contains(window));
}

}  // namespace
}  // namespace qel_engine::engine

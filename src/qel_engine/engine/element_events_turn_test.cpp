// Element events prepared by the core on their way from the engine's
// dispatch to the script's handlers: a caret move gets its page bounds, a
// press outside a shown overlay reaches the overlay's handler first and is
// swallowed, and a text report of the stored text reaches the script with
// only the core's count changed.
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/services/granted_files.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"

namespace qel_engine::engine {
namespace {

namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_core::records::NodeId;
using Lines = std::vector<std::string>;

using qel_engine::testing::QuietSink;

// A box at (30, 40) that logs caret moves and presses, an input, and an
// overlay that logs presses outside it.
constexpr const char* kEventsScript = R"(
  import { element, append, prop } from 'qel:rt';
  const box = element('view');
  prop(box, 'style', {position: 'absolute', left: 30, top: 40, width: 100, height: 20});
  prop(box, 'onCaretMove', e => console.log('caret ' + e.bounds.origin.x + ' ' + e.pageBounds.origin.x + ',' + e.pageBounds.origin.y));
  prop(box, 'onPressDown', e => console.log('press box'));
  append(root, box);
  const input = element('input');
  prop(input, 'onChange', e => console.log('text ' + e.value));
  append(root, input);
  const pop = element('overlay');
  prop(pop, 'onPressOutside', e => console.log('outside ' + e.pagePosition.x + ',' + e.pagePosition.y));
  append(root, pop);
  append(pop, element('view'));
)";

struct ElementEventsTurnTest : ::testing::Test, testing::ScriptEngine {
  NodeId box = 0, input = 0, overlay = 0;
  void SetUp() override {
    EngineSetup setup = testing::script_setup(kEventsScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    const std::vector<NodeId> children = state->dispatcher->child_ids(1);
    ASSERT_EQ(children.size(), 3u);
    box = children[0];
    input = children[1];
    overlay = children[2];
    logger.lines.clear();
  }
  void TearDown() override { stop(); }
  Lines send(ev::ElementEvent event) {
    logger.lines.clear();
    EXPECT_TRUE(dispatch_event(*state, std::move(event), record->receiver));
    return js_lines();
  }
};

TEST_F(ElementEventsTurnTest, ACaretMoveWithoutDataReachesTheScriptWithZeroBoundsAndItsPageBounds) {
  EXPECT_EQ(send({ev::NoPayload{}, box, EventKind::CaretMove}), (Lines{"caret 0 30,40"}));
}

TEST_F(ElementEventsTurnTest, APressOutsideTheOverlayIsToldToItAndSwallowed) {
  ev::Point point;
  point.page_position = {35, 45};
  EXPECT_EQ(send({point, box, EventKind::PressDown}), (Lines{"outside 35,45"}));
  point.flag = 1;
  EXPECT_EQ(send({point, box, EventKind::PressDown}), (Lines{"press box"}));
}

TEST_F(ElementEventsTurnTest, TheStoredTextReportedAgainChangesOnlyTheCount) {
  EXPECT_EQ(send({ev::TextChange{"hi", 1}, input, EventKind::ChangeText}), (Lines{"text hi"}));
  const qel_core::state::CoreState& core = *state->core_state;
  const std::uint32_t key = *core.tree().find(input);
  const std::size_t queued = core.tree().dirty_nodes().size();
  EXPECT_EQ(send({ev::TextChange{"hi", 2}, input, EventKind::ChangeText}), (Lines{"text hi"}));
  EXPECT_EQ(core.tree().element(key).input()->text, "hi");
  EXPECT_EQ(core.tree().element(key).input()->reported_count, 2);
  EXPECT_EQ(core.tree().dirty_nodes().size(), queued);
}

// A scroll view at (0, 100) holding a spacer and, below it, a box that
// logs the page position of its caret moves.
constexpr const char* kScrolledCaretScript = R"(
  import { element, append, prop } from 'qel:rt';
  const scroller = element('scroll');
  prop(scroller, 'style', {position: 'absolute', left: 0, top: 100, width: 200, height: 100});
  append(root, scroller);
  const spacer = element('view');
  prop(spacer, 'style', {height: 300, flexShrink: 0});
  append(scroller, spacer);
  const box = element('view');
  prop(box, 'style', {marginLeft: 10, width: 50, height: 20, flexShrink: 0});
  prop(box, 'onCaretMove', e => console.log('caret ' + e.pageBounds.origin.x + ',' + e.pageBounds.origin.y));
  append(scroller, box);
)";

// The page bounds of an event count the offset the scroll view reported.
TEST(ScrolledCaretTurnTest, PageBoundsFollowTheReportedScrollOffset) {
  testing::ScriptEngine engine;
  EngineSetup setup = testing::script_setup(kScrolledCaretScript);
  setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
  engine.start_setup(std::move(setup), std::make_shared<QuietSink>());
  ASSERT_TRUE(engine.state);
  run_turn(*engine.state);
  const NodeId scroller = engine.state->dispatcher->child_ids(1).at(0);
  const NodeId box = engine.state->dispatcher->child_ids(scroller).at(1);
  const auto caret = [&] {
    engine.logger.lines.clear();
    EXPECT_TRUE(dispatch_event(*engine.state, ev::ElementEvent{ev::NoPayload{}, box, EventKind::CaretMove},
                               engine.record->receiver));
    return engine.js_lines();
  };
  EXPECT_EQ(caret(), (Lines{"caret 10,400"}));
  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(qel_core::messages::ScrollOffset{{0, 250}, scroller, 0}),
                             engine.record->receiver));
  run_turn(*engine.state);
  EXPECT_EQ(caret(), (Lines{"caret 10,150"}));
  engine.stop();
}

// A box holding an input, both logging key-downs; the box takes the
// responder and logs its touches. A second box logs file drops.
constexpr const char* kTouchAndKeysScript = R"(
  import { element, append, prop } from 'qel:rt';
  const box = element('view');
  prop(box, 'onTouchMove', e => console.log('touch box ' + e.changedTouches[0].coalesced.length));
  prop(box, 'onStartShouldSetResponder', () => true);
  prop(box, 'onResponderGrant', () => { console.log('grant'); return true; });
  prop(box, 'onResponderRelease', e => console.log('release ' + e.touches.length));
  prop(box, 'onKeyDown', e => console.log('key box'));
  append(root, box);
  const input = element('input');
  prop(input, 'onKeyDown', e => console.log('key input'));
  append(box, input);
  const drop = element('view');
  prop(drop, 'onFileDrop', e => console.log('drop ' + e.uris.length + ' ' + e.mimeTypes[0] + ' ' + e.pagePosition.x));
  append(root, drop);
)";

struct TouchAndKeysTurnTest : ::testing::Test, testing::ScriptEngine {
  NodeId box = 0, input = 0;
  bool perf_log = false;
  void SetUp() override { start_script(); }
  void start_script() {
    EngineSetup setup = testing::script_setup(kTouchAndKeysScript);
    setup.perf_log = perf_log;
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    box = state->dispatcher->child_ids(1).at(0);
    input = state->dispatcher->child_ids(box).at(0);
    logger.lines.clear();
  }
  void TearDown() override { stop(); }
  void send(ev::ElementEvent event) { EXPECT_TRUE(dispatch_event(*state, std::move(event), record->receiver)); }
  static ev::ElementEvent touch(NodeId target, qel_core::input::Phase phase, float x = 0) {
    auto record = std::make_shared<qel_core::input::TouchEvent>();
    qel_core::input::TouchPoint point;
    point.identifier = 1;
    point.words = {target};
    point.target = target;
    point.page_x = x;
    point.changed = 1;
    record->points.push_back(std::move(point));
    record->detail.phase = phase;
    return {ev::TouchPayload{std::move(record), std::uint8_t(phase == qel_core::input::Phase::Move)}, target,
            EventKind::Touch};
  }
};

// Moves are merged until the turn (the skipped one a coalesced sample) or
// the next touch that is not a move; the responder system sees each
// record once, although the box and the root both listen on its way up.
TEST_F(TouchAndKeysTurnTest, TouchMovesWaitAndReachTheScriptOnceAtTheTurnOrTheNextTouch) {
  send(touch(box, qel_core::input::Phase::Start));
  EXPECT_EQ(js_lines(), (Lines{"grant"}));
  EXPECT_EQ(state->host->shared->pending_ops.borrow()->size(), 1u) << "the responder lock";
  logger.lines.clear();
  send(touch(box, qel_core::input::Phase::Move, 1));
  send(touch(box, qel_core::input::Phase::Move, 2));
  EXPECT_TRUE(js_lines().empty());
  run_turn(*state);
  EXPECT_EQ(js_lines(), (Lines{"touch box 1"}));
  logger.lines.clear();
  send(touch(box, qel_core::input::Phase::Move, 3));
  send(touch(box, qel_core::input::Phase::End));
  EXPECT_EQ(js_lines(), (Lines{"touch box 0", "release 0"}));
  logger.lines.clear();
  run_turn(*state);
  EXPECT_TRUE(js_lines().empty()) << "nothing was left waiting";
}

TEST_F(TouchAndKeysTurnTest, AKeyDownReachesTheInputAndThenItsListeningAncestorOnce) {
  send({ev::NoPayload{}, input, EventKind::KeyDown});
  EXPECT_EQ(js_lines(), (Lines{"key input", "key box"}));
}

// A file dropped on a listening box reaches its handler once with the
// file's URL, its type and the drop point, and the file is granted to the
// runtime by then.
TEST_F(TouchAndKeysTurnTest, AFileDroppedOnTheBoxReachesItsHandlerAndIsGranted) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qel-drop-turn-" + std::to_string(::getpid()) + ".png");
  std::ofstream(file) << "png";
  auto granted = [&] {
    return qel_core::services::granted_files(*state->host->shared->services.registry).records.size();
  };
  ASSERT_EQ(granted(), 0u);
  const NodeId drop = state->dispatcher->child_ids(1).at(1);
  send({ev::PositionedFileDragPayload{{"file://" + file.string()}, {7, 8}}, drop, EventKind::FileDrop});
  EXPECT_EQ(js_lines(), (Lines{"drop 1 image/png 7"}));
  EXPECT_EQ(granted(), 1u);
  std::filesystem::remove(file);
}

struct TracedTurnTest : TouchAndKeysTurnTest {
  void SetUp() override {
    perf_log = true;
    start_script();
  }
};

TEST_F(TracedTurnTest, TheEnginesPerfLogTracesEachEventAndTimesItsScriptDelivery) {
  send({ev::NoPayload{}, input, EventKind::KeyDown});
  send({ev::NoPayload{}, box, EventKind::Press});
  std::vector<std::string> perf;
  for (const std::string& line : logger.lines) {
    if (line.find("qel::perf: event ") != std::string::npos) perf.push_back(line.substr(line.find("event ")));
  }
  // The key event is routed, not bubbled: only the press's delivery is timed.
  ASSERT_EQ(perf.size(), 3u) << fmt::format("{}", fmt::join(perf, " | "));
  EXPECT_EQ(perf[0], fmt::format("event KeyDown on view {}", input));
  EXPECT_EQ(perf[1], fmt::format("event Press on view {}", box));
  EXPECT_TRUE(perf[2].starts_with("event js: ")) << perf[2];
}

}  // namespace
}  // namespace qel_engine::engine

namespace qel_engine::engine {
namespace {

// A further window the script opened, with a listener of its focus: its
// state reports come to its node as window events through the core's
// bubbling and reach the script's record of the window.
constexpr const char* kWindowScript = R"(
  import { element } from 'qel:rt';
  import { Window } from 'qel/desktop';
  Window.open(() => element('view'), { id: 'w' });
)";

struct WindowStateTurnTest : ::testing::Test, testing::ScriptEngine {
  NodeId window = 0;
  void SetUp() override {
    EngineSetup setup = testing::script_setup(kWindowScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      const qel_js::state::JsContextState& st = *qel_js::state::context_state(ctx);
      auto windows = st.windows.windows.borrow();
      ASSERT_FALSE(windows->empty());
      window = windows->back().node;
      ASSERT_EQ(windows->back().id, "w");
      auto listener = qel_js::host::evaluate(ctx, "(e) => console.log('focused ' + e.focused)", "listener.js",
                                             JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(listener.has_value());
      qel_js::window::add_window_listener(ctx, window, qel_js::window::WindowEventNumber::FocusChange,
                                          listener->get());
    });
    logger.lines.clear();
  }
  void TearDown() override { stop(); }
  void send_state(bool focused) {
    qel_core::ambient::WindowState report;
    report.focused = focused;
    report.bounds = {0, 0, 200, 100};
    ev::WindowEvent event{.code = ev::WindowEvent::kState,
                          .state = std::make_shared<const qel_core::ambient::WindowState>(report)};
    EXPECT_TRUE(dispatch_event(*state, ev::ElementEvent{event, window, EventKind::Window}, record->receiver));
  }
  // The JSON of the window's state signal.
  std::string state_json() {
    std::string out;
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      qel_js::state::JsContextState& st = *qel_js::state::context_state(ctx);
      const qel_js::signals::ReactiveHandle signal = st.windows.windows.borrow()->back().state_signal;
      qel_js::handles::Value value(ctx, qel_js::signals::current_value(ctx, st, signal));
      qel_js::handles::Value json(ctx, JS_JSONStringify(ctx, value.get(), JS_UNDEFINED, JS_UNDEFINED));
      out = qel_js::handles::CString(ctx, json.get()).str();
    });
    return out;
  }
};

TEST_F(WindowStateTurnTest, AWindowsFirstStateIsStoredAndALaterFocusChangeIsHeardOnce) {
  EXPECT_EQ(state_json(), "null");
  send_state(false);
  EXPECT_TRUE(js_lines().empty()) << "the first state calls no listener";
  EXPECT_NE(state_json().find(R"("focused":false)"), std::string::npos) << state_json();
  send_state(true);
  EXPECT_EQ(js_lines(), (Lines{"focused true"}));
  EXPECT_NE(state_json().find(R"("focused":true)"), std::string::npos) << state_json();
}

}  // namespace
}  // namespace qel_engine::engine

// Element event dispatch through the engine's turn, on the engine's
// manual clock. An overlay that a component gives an open delay is a hover
// overlay of its anchor: the pointer entering the anchor opens it after
// the delay (its component hears Show with the reason "pointer"), leaving
// it dismisses it, and entering again within 300 ms of that close opens it
// at once ("instant"). A press cancel arms the press watch: the next press
// inside the cancelled node is swallowed, the one after reaches the script.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_core/components/instances/component_state.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace op = qel_core::messages;
namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_core::records::NodeId;

// A button at (50, 50) that logs its presses, and a card anchored below it.
constexpr std::string_view kHoverCard = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  const button = element('view');
  prop(button, 'style', { position: 'absolute', left: 50, top: 50, width: 80, height: 20 });
  prop(button, 'onPress', () => console.log('press'));
  append(root, button);
  const card = element('overlay');
  const body = element('view');
  prop(body, 'style', { width: 200, height: 100 });
  append(card, body);
  prop(card, 'anchor', button);
  append(root, card);
  globalThis.button = button;
)";

struct ElementDispatchTurn : ::testing::Test {
  qel_engine::testing::ScriptEngine engine;
  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(kHoverCard);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), std::make_shared<qel_engine::testing::RecordingSink>());
    ASSERT_TRUE(engine.state);
    run_turn(*engine.state);
  }
  void TearDown() override { engine.stop(); }

  // The first element of that kind the script made.
  NodeId first_of(qel_core::tree::NodeKind kind) const {
    const auto& tree = engine.state->dispatcher->tree();
    for (NodeId id = 2; id < 64; id += 2) {
      if (auto key = tree.find(id); key && tree.element(*key).node_kind == kind) return id;
    }
    ADD_FAILURE() << "no such element";
    return 0;
  }
  // As the engine thread does, the event is handled on the engine's clock.
  void post(NodeId target, EventKind kind, ev::EventPayload payload = {}) {
    const ThreadClockScope clock(engine.state->clock);
    ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(op::ElementEventMessage{{std::move(payload), target, kind}}),
                               engine.record->receiver));
  }
  void advance(std::chrono::milliseconds by) {
    ASSERT_TRUE(advance_clock(*engine.state, by, engine.record->receiver, false));
    run_turn(*engine.state);
  }
  std::vector<std::string> lines_since(std::size_t from) const {
    const std::vector<std::string> all = engine.js_lines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

// What the card's component hears: "show pointer", "dismiss pointer" ...
struct ReasonLog final : qel_core::components::EventHandler {
  ReasonLog(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void call(const ev::EventPayload& payload) override {
    const auto* fields = std::get_if<ev::FieldList>(&payload);
    const std::string* reason = fields ? fields->find<std::string>("reason") : nullptr;
    log.push_back(name + " " + (reason ? *reason : "?"));
  }
  std::vector<std::string>& log;
  std::string name;
};

TEST_F(ElementDispatchTurn, AHoverCardOpensAfterItsDelayAndAtOnceRightAfterAClose) {
  const NodeId button = first_of(qel_core::tree::NodeKind::View);
  const NodeId card = first_of(qel_core::tree::NodeKind::Overlay);
  // What a component does for a hover card: an open delay of 0.4 s, and
  // its handlers of Show and Dismiss on the card.
  engine.queue({op::SetNativeProp{card, qel_core::commands::testing::sub_pv(op::PropKind::PopoverGroup, 10, 0.4)}});
  engine.queue({op::SetEventListening{card, ev::to_byte(EventKind::Show), 1}});
  engine.queue({op::SetEventListening{card, ev::to_byte(EventKind::Dismiss), 1}});
  run_turn(*engine.state);
  std::vector<std::string> heard;
  qel_core::components::ComponentState& components = engine.state->core_state->components;
  components.put(card, qel_core::components::new_instance_record(qel_core::components::NoObject{}, nullptr, {},
                                                                 std::nullopt));
  for (const auto& [kind, name] : {std::pair{EventKind::Show, "show"}, {EventKind::Dismiss, "dismiss"}}) {
    components.find(card)->handler_table[card].push_back(
        {ev::to_byte(kind), qel_core::components::EventHandlerRef(new ReasonLog(heard, name)), {}});
  }
  post(button, EventKind::MouseEnter, ev::Mouse{{1, 1}, {51, 51}});
  advance(300ms);
  EXPECT_EQ(heard, std::vector<std::string>{}) << "the delay has not run out";
  advance(101ms);
  EXPECT_EQ(heard, std::vector<std::string>{"show pointer"});
  post(button, EventKind::MouseLeave, ev::Mouse{{1, 1}, {51, 51}});
  advance(100ms);
  post(button, EventKind::MouseEnter, ev::Mouse{{1, 1}, {51, 51}});
  run_turn(*engine.state);
  EXPECT_EQ(heard, (std::vector<std::string>{"show pointer", "dismiss pointer", "show instant"}));
}

TEST_F(ElementDispatchTurn, APressCancelSwallowsTheNextPressInsideTheCancelledNode) {
  const NodeId button = first_of(qel_core::tree::NodeKind::View);
  engine.queue({op::ViewCommand{op::ViewCommandKind::CancelPress, button}});
  run_turn(*engine.state);
  const std::size_t start = engine.js_lines().size();
  post(button, EventKind::Press);
  run_turn(*engine.state);
  EXPECT_EQ(lines_since(start), std::vector<std::string>{});
  post(button, EventKind::Press);
  run_turn(*engine.state);
  EXPECT_EQ(lines_since(start), std::vector<std::string>{"press"});
}

}  // namespace
}  // namespace qel_engine::engine

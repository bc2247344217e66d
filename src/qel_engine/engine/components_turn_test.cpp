// Library components through the running path: a script makes a view
// whose `component` prop names a registered library component and puts
// children into it; the turn's op batch sends the commands through the
// host filter, the component phase builds the component's view, and the
// frame's view updates show the children where the view places them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/components/flow/children_render.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/engine/library_turn_fixture.h"
#include "qel_engine/start_slots.h"
#include "qel_util/log.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace vu = qel_core::records;
namespace ee = qel_core::messages;
namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_core::records::NodeId;

class InsertBatches final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override { batches.push_back(std::move(updates)); }
  // The (parent, child) pairs of the InsertView updates from batch `from` on.
  std::vector<std::pair<NodeId, NodeId>> inserted(size_t from) const {
    std::vector<std::pair<NodeId, NodeId>> out;
    for (size_t b = from; b < batches.size(); ++b) {
      for (const ViewUpdate& u : batches[b]) {
        if (const auto* insert = u.get_if<vu::InsertView>()) out.emplace_back(insert->parent, insert->child);
      }
    }
    return out;
  }
  std::vector<std::vector<ViewUpdate>> batches;
};

// What the test reads of the cards it made.
struct CardLog {
  int made = 0;
  int rows_rendered = 0;
};

// The card's press handler, logging under "js" beside the script's console.
class PressLog final : public c::EventHandler {
 public:
  void call(const ev::EventPayload& payload) override {
    const auto* press = std::get_if<ev::PointerClick>(&payload);
    QEL_INFO("js", "card {}", press ? press->click_count : 0);
  }
};

// A card: its body (the host's own element) listens to presses and holds
// a frame, which shows the host's children through a children render, one
// row per child.
class Card final : public c::ComponentObject {
 public:
  explicit Card(std::shared_ptr<CardLog> log) : log_(std::move(log)) { ++log_->made; }
  std::optional<c::ElementBuilder> view() override {
    c::ElementBuilder frame;
    frame.element_kind = c::element_kind::kView;
    frame.key = c::StrRef::copy_of("frame");
    c::ElementBuilder children;
    children.payload = c::ChildrenRenderPayload{
        c::make_children_render([log = log_](c::ChildRef child, c::ChildRowContext) {
          ++log->rows_rendered;
          c::ElementBuilder row;
          row.payload = c::SingleChildPayload{child.node};
          return std::expected<c::ElementBuilder, r::Failure>(std::move(row));
        })};
    frame.children.push_back(std::move(children));
    c::ElementBuilder body;
    body.handlers.push_back(
        c::HandlerEntry{static_cast<uint8_t>(EventKind::Press), c::EventHandlerRef(new PressLog), {}});
    body.children.push_back(std::move(frame));
    return body;
  }

 private:
  std::shared_ptr<CardLog> log_;
};

class ComponentsTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    start::ComponentLibrary library;
    auto record = std::make_shared<c::ComponentTypeRecord>();
    record->type_name = "test.Card";
    qel_core::components::library::register_entry(
        library, {{}, "test.Card", record, [log = log] { return std::make_unique<Card>(log); }});
    engine.start_with(library, sink);
    state = engine.state.get();
  }
  void TearDown() override { engine.stop(); }

  void turn(const std::string& code) { engine.turn(code); }
  c::ComponentState& components() { return state->core_state->components; }
  size_t lines_saying(const std::string& line) const {
    return static_cast<size_t>(std::count(logger.lines.begin(), logger.lines.end(), line));
  }

  std::shared_ptr<CardLog> log = std::make_shared<CardLog>();
  std::shared_ptr<InsertBatches> sink = std::make_shared<InsertBatches>();
  testing::LibraryTurnEngine engine;
  qel_testing::CapturingLogger& logger = engine.engine.logger;
  EngineState* state = nullptr;
};

TEST_F(ComponentsTurn, AViewsLibraryComponentShowsTheChildrenTheScriptPutsIntoIt) {
  turn(R"(
    const card = element('view');
    prop(card, 'component', 'test.Card');
    append(root, card);
    for (const words of ['one', 'two']) {
      const t = element('text');
      append(t, text(words));
      append(card, t);
    }
    globalThis.card = card;
  )");
  ASSERT_EQ(components().instances.size(), 1u);
  const NodeId host = components().instances.begin()->first;
  const c::ComponentInstance& card = *components().instances.begin()->second;
  const std::vector<NodeId> children = card.children.to_vec();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(log->made, 1);
  EXPECT_EQ(log->rows_rendered, 2);

  // The frame sits in the host, and both texts in the frame, in order.
  const std::vector<std::pair<NodeId, NodeId>> first = sink->inserted(0);
  auto frame_at = std::find_if(first.begin(), first.end(), [&](const auto& p) { return p.first == host; });
  ASSERT_NE(frame_at, first.end()) << "the frame is inserted into the host";
  const NodeId frame = frame_at->second;
  std::vector<NodeId> in_frame;
  for (const auto& [parent, child] : first) {
    if (parent == frame) in_frame.push_back(child);
  }
  EXPECT_EQ(in_frame, children);

  // A third child next turn: one new row, placed alone.
  const size_t mark = sink->batches.size();
  turn(R"(
    const t = element('text');
    append(t, text('three'));
    append(card, t);
  )");
  ASSERT_EQ(components().find(host)->children.size(), 3u);
  const NodeId third = components().find(host)->children.to_vec().back();
  EXPECT_EQ(log->rows_rendered, 3) << "only the new child's row is rendered";
  std::vector<std::pair<NodeId, NodeId>> later;
  for (const auto& p : sink->inserted(mark)) {
    if (p.first == frame) later.push_back(p);
  }
  EXPECT_EQ(later, (std::vector<std::pair<NodeId, NodeId>>{{frame, third}}));

  // Setting the component again mounts nothing.
  turn("prop(card, 'component', 'test.Card');");
  EXPECT_EQ(log->made, 1);
  EXPECT_EQ(components().instances.size(), 1u);
}

TEST_F(ComponentsTurn, AnUnknownComponentNameIsWarnedOnceAndRendersNothing) {
  turn(R"(
    for (let i = 0; i < 3; i++) {
      const v = element('view');
      prop(v, 'component', 'test.Nowhere');
      append(root, v);
    }
  )");
  EXPECT_EQ(lines_saying("WARN qel_core::commands: no component is registered as `test.Nowhere`: it renders nothing"), 1u);
  EXPECT_EQ(components().instances.size(), 3u);
  EXPECT_EQ(log->made, 0);
}

TEST_F(ComponentsTurn, PressesReachTheCardsHandlerAndTheScriptsInArrivalOrder) {
  turn(R"(
    const card = element('view');
    prop(card, 'component', 'test.Card');
    prop(card, 'onPress', e => console.log('script ' + e.clickCount));
    append(root, card);
  )");
  ASSERT_EQ(components().instances.size(), 1u);
  const NodeId card = components().instances.begin()->first;
  EXPECT_TRUE(state->dispatcher->listeners(card).has(static_cast<uint8_t>(EventKind::Press)));
  for (uint32_t clicks : {1u, 2u}) {
    ASSERT_TRUE(dispatch_event(
        *state, EngineEvent(ee::ElementEventMessage{{ev::PointerClick{{1, 1}, {1, 1}, clicks, {}}, card, EventKind::Press}}),
        engine.start_record->receiver));
  }
  run_turn(*state);
  std::vector<std::string> presses;
  for (const std::string& line : logger.lines) {
    if (line.rfind("INFO js: ", 0) == 0) presses.push_back(line.substr(9));
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"card 1", "script 1", "card 2", "script 2"}));
}

}  // namespace
}  // namespace qel_engine::engine

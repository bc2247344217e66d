// A canvas's display list through the engine's turn: the script's
// SetCanvasDisplayList (tag 80) reaches the core in the op batch, and the
// frame sends the canvas its list with the operations and slots the UI
// thread replays (the platform's window frame test composes such a list).
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/paint/display_list.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace vu = qel_core::records;
namespace cp = qel_core::paint;

// The tests queue ops that create a canvas and give it a drawing, run a turn, and read the view
// updates that the engine hands to this sink. The sink flattens the submitted batches into one
// list in order of arrival, so the last matching update for a node is its latest state. The engine
// and the test share the sink, which lets the test read it after the turn.
class CanvasTurnSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (ViewUpdate& u : updates) seen.push_back(std::move(u));
  }
  std::vector<ViewUpdate> seen;
};

TEST(CanvasTurnTest, TheDisplayListReachesTheCanvasViewWithItsOperations) {
  auto sink = std::make_shared<CanvasTurnSink>();
  qel_engine::testing::ScriptEngine engine;
  // The script is an empty module, so the ops about the canvas come from the test alone.
  EngineSetup setup = qel_engine::testing::script_setup("export {};");
  setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
  engine.start_setup(std::move(setup), sink);
  ASSERT_TRUE(engine.state);

  constexpr vu::NodeId kCanvas = 1001;
  // The display list op further down names this node, so its creation and insertion are queued
  // first.
  engine.queue({op::CreateElement{kCanvas, qel_core::messages::element_kind::kCanvas}});
  engine.queue({op::InsertChild{0, vu::kNoNode, 1, kCanvas}});
  auto drawing = std::make_shared<op::CanvasDrawing>();
  drawing->records.push_back({op::CanvasRecord::kSize, 100, 50});
  cp::CanvasOp style;
  style.kind = cp::OpKind::FillStyle;
  // The fill names slot 0 instead of holding a colour. Slot 0 is the one entry given to
  // `display.slots` below, which is why the slots are checked along with the ops.
  style.paint = {cp::PaintKind::Slot, 0, nullptr};
  cp::CanvasOp rect;
  rect.kind = cp::OpKind::FillRect;
  rect.values = {10, 10, 30, 20, 0, 0};
  drawing->display.ops = {style, rect};
  drawing->display.slots = {{cp::kSlotColor, 0xFF0000FF}};
  engine.queue({op::SetCanvasDisplayList{drawing, kCanvas}});
  run_turn(*engine.state);

  // This points into `sink->seen`, so nothing may be added to that vector, and no turn run, while
  // it is in use.
  const vu::SetCanvas* sent = nullptr;
  for (const ViewUpdate& u : sink->seen) {
    if (const auto* c = u.get_if<vu::SetCanvas>(); c && c->node == kCanvas) sent = c;
  }
  ASSERT_NE(sent, nullptr) << "the frame sends the canvas its list";
  ASSERT_TRUE(sent->list);
  const cp::DisplayList* list = sent->list->display_list();
  ASSERT_NE(list, nullptr) << "the UI thread reads the operations, not only the image sources";
  EXPECT_EQ(list->ops, drawing->display.ops);
  EXPECT_EQ(list->slots, drawing->display.slots);
  engine.stop();
}

// A list whose slots name animated values binds the canvas's view to them,
// slot by slot (binding kind 5, the slot's index as key); a later list
// without slots unbinds it.
TEST(CanvasTurnTest, AnimatedSlotsBindTheCanvasView) {
  auto sink = std::make_shared<CanvasTurnSink>();
  qel_engine::testing::ScriptEngine engine;
  EngineSetup setup = qel_engine::testing::script_setup("export {};");
  setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
  engine.start_setup(std::move(setup), sink);
  ASSERT_TRUE(engine.state);

  constexpr vu::NodeId kCanvas = 1001;
  engine.queue({op::CreateElement{kCanvas, qel_core::messages::element_kind::kCanvas}});
  engine.queue({op::InsertChild{0, vu::kNoNode, 1, kCanvas}});
  auto drawing = std::make_shared<op::CanvasDrawing>();
  cp::CanvasOp rect;
  rect.kind = cp::OpKind::FillRect;
  rect.values = {0, 0, 10, 10, 0, 0};
  rect.slots.bind(0, 1);
  drawing->display.ops = {rect};
  // The slots are unset here and carry just the ids 76 and 77, which come back as the last number
  // of the expected bindings.
  drawing->display.slots = {{cp::kSlotUnset, 76}, {cp::kSlotUnset, 77}};
  engine.queue({op::SetCanvasDisplayList{drawing, kCanvas}});
  run_turn(*engine.state);
  // Returns the canvas's last bindings since the previous call. No value means that no update
  // came, while an empty vector means an update that binds nothing. Clearing `seen` keeps the
  // second call from finding the first list's bindings.
  auto bindings = [&]() -> std::optional<std::vector<vu::AnimationBinding>> {
    std::optional<std::vector<vu::AnimationBinding>> last;
    for (const ViewUpdate& u : sink->seen) {
      if (const auto* b = u.get_if<vu::SetAnimationBindings>(); b && b->node == kCanvas) last = b->bindings;
    }
    sink->seen.clear();
    return last;
  };
  // Slot 0 with id 76 gives {5, 0, 0, 76} and slot 1 with id 77 gives {5, 0, 1, 77}: the third
  // number is the slot's index.
  EXPECT_EQ(bindings(), (std::vector<vu::AnimationBinding>{{5, 0, 0, 76}, {5, 0, 1, 77}}));

  auto plain = std::make_shared<op::CanvasDrawing>();
  // `rect` is reused, so its slot references are reset before it is copied into a list that has no
  // slots.
  rect.slots = {};
  plain->display.ops = {rect};
  engine.queue({op::SetCanvasDisplayList{plain, kCanvas}});
  run_turn(*engine.state);
  // The comparison needs an update that holds an empty vector; had the turn sent no bindings
  // update, the optional would be empty and the check would fail.
  EXPECT_EQ(bindings(), std::vector<vu::AnimationBinding>{}) << "the view is unbound";
  engine.stop();
}

}  // namespace
}  // namespace qel_engine::engine

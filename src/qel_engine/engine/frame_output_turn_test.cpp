// What the frame update sends after the tree changed, through the engine's
// turn: the commands reach the core as the script's pending ops, and the
// frame's view updates reach the sink. A scroll view's content size goes
// before a scroll to its end, a modal's content is laid out and framed,
// and an input's value reaches its field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace frame_output_kinds = qel_core::messages::element_kind;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

// Updates are appended, so a turn that submits them in several batches still gives one list in
// sending order.
class FrameOutputSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (ViewUpdate& u : updates) seen.push_back(std::move(u));
  }
  std::vector<ViewUpdate> seen;
};

struct FrameOutputTurnTest : ::testing::Test {
  std::shared_ptr<FrameOutputSink> sink = std::make_shared<FrameOutputSink>();
  qel_engine::testing::ScriptEngine engine;

  void SetUp() override {
    // The script is an empty module, so the tree of a case comes from the ops the case queues.
    EngineSetup setup = qel_engine::testing::script_setup("export {};");
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
  }
  void TearDown() override { engine.stop(); }

  void make(NodeId id, std::uint8_t kind, NodeId parent) {
    // The element is created before it is inserted, and the parent has to be there first: the
    // cases make the outer node before the inner one, starting from the root, node 1.
    engine.queue({op::CreateElement{id, kind}});
    engine.queue({op::InsertChild{0, qel_core::records::kNoNode, parent, id}});
  }
  void size(NodeId id, double width, double height) {
    qel_core::style::StyleEntries entries;
    // apply_object_property takes a computed style as well, for which the fixture has no use:
    // scratch is thrown away, and the entries alone go into the command.
    qel_core::style::ComputedStyle scratch = qel_core::style::make_computed_style();
    (void)qel_core::style::apply_object_property(entries, scratch, "width", qel_core::style::StyleInput::num(width));
    (void)qel_core::style::apply_object_property(entries, scratch, "height", qel_core::style::StyleInput::num(height));
    op::SetStyle command;
    command.node = id;
    command.declarations = std::move(entries);
    engine.queue({std::move(command)});
  }
  // Runs one turn and hands back what it sent.
  std::vector<ViewUpdate> turn() {
    // Updates from start-up or an earlier turn are dropped here. The clear also puts the list back
    // into a known state after the move below.
    sink->seen.clear();
    run_turn(*engine.state);
    return std::move(sink->seen);
  }
  // The pointers lead into `updates`, so that list must outlive the result. Passing turn()
  // directly works where only the count is read within the same expression, as at the end of the
  // first case.
  template <class T>
  static std::vector<const T*> all(const std::vector<ViewUpdate>& updates, NodeId node) {
    std::vector<const T*> out;
    for (const ViewUpdate& u : updates) {
      if (const T* p = u.get_if<T>(); p && p->node == node) out.push_back(p);
    }
    return out;
  }
};

TEST_F(FrameOutputTurnTest, AScrollViewIsToldItsContentSizeBeforeItScrollsToTheEnd) {
  constexpr NodeId kScroll = 1001, kContent = 1003;
  make(kScroll, frame_output_kinds::kScroll, 1);
  size(kScroll, 200, 100);
  make(kContent, frame_output_kinds::kView, kScroll);
  size(kContent, 200, 500);
  std::vector<ViewUpdate> first = turn();
  const auto sizes = all<vu::SetContentSize>(first, kScroll);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0]->height, 500);
  EXPECT_EQ(all<vu::SetScrollSettings>(first, kScroll).size(), 1u);

  // The command carries zeros for a position. The target is worked out from the laid out sizes:
  // content 500 high less a view of 100 gives 400, which reaches the sink as a ScrollTo.
  engine.queue({op::ViewCommand{op::ViewCommandKind::ScrollToEnd, kScroll, op::ScrollCommand{0, 0, false}}});
  std::vector<ViewUpdate> second = turn();
  EXPECT_TRUE(all<vu::SetContentSize>(second, kScroll).empty()) << "the same size is not sent again";
  const auto commands = all<vu::Command>(second, kScroll);
  ASSERT_EQ(commands.size(), 1u);
  const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&commands[0]->command.args);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->y, 400) << "the content's end less the view's height";

  // The content grows: the new size goes out once.
  size(kContent, 200, 800);
  EXPECT_EQ(all<vu::SetContentSize>(turn(), kScroll).size(), 1u);
}

TEST_F(FrameOutputTurnTest, AModalsContentIsLaidOutAndFramed) {
  constexpr NodeId kModal = 1001, kCard = 1003;
  make(kModal, frame_output_kinds::kModal, 1);
  make(kCard, frame_output_kinds::kView, kModal);
  size(kCard, 120, 80);
  std::vector<ViewUpdate> updates = turn();
  const auto card = all<vu::SetFrame>(updates, kCard);
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(card[0]->frame.width, 120);
  EXPECT_EQ(card[0]->frame.height, 80);
  // The modal is given no size by the case, yet it gets one frame of its own beside the card's.
  EXPECT_EQ(all<vu::SetFrame>(updates, kModal).size(), 1u);
}

TEST_F(FrameOutputTurnTest, AnInputsValueReachesItsField) {
  constexpr NodeId kInput = 1001;
  make(kInput, frame_output_kinds::kInput, 1);
  op::PropValue value;
  // The prop travels as a kind byte and a shared payload, so the two must agree: with InputValue
  // the payload is a string, which comes out in the update unchanged.
  value.kind = op::to_byte(op::PropKind::InputValue);
  value.payload = std::make_shared<const std::string>("abc");
  engine.queue({op::SetNativeProp{kInput, std::move(value)}});
  // The updates outlive the pointers into them.
  const std::vector<ViewUpdate> updates = turn();
  const auto values = all<vu::SetInputValue>(updates, kInput);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]->value, "abc");
}

}  // namespace
}  // namespace qel_engine::engine

// Modals through the engine's turn: the commands reach the core as the
// script's pending ops, and the frame's view updates reach the sink. A modal
// whose ancestor is hidden has its view taken out once and put back once
// when the ancestor shows again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::op_record;
namespace vu = qel_core::view_update;
using qel_core::node_id::NodeId;

class ModalSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override { batches.push_back(std::move(updates)); }
  std::vector<std::vector<ViewUpdate>> batches;
};

struct ModalTurnTest : ::testing::Test {
  std::shared_ptr<ModalSink> sink = std::make_shared<ModalSink>();
  qel_engine::testing::ScriptEngine engine;
  std::unique_ptr<EngineState>& state = engine.state;

  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup("export {};");
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
  }
  void TearDown() override { engine.stop(); }
  void queue(op::OpRecord o) { engine.queue(std::move(o)); }
  void display(NodeId id, const char* value) {
    qel_core::style::StyleEntries entries;
    qel_core::style::ComputedStyle scratch = qel_core::style::make_computed_style();
    (void)qel_core::style::apply_object_property(entries, scratch, "display", qel_core::style::StyleInput::str(value));
    op::SetStyle command;
    command.node = id;
    command.declarations = std::move(entries);
    queue({std::move(command)});
  }
  // Runs one turn and counts the turn's RemoveView (tag 7) and InsertView
  // (tag 6) updates about `node`.
  std::pair<int, int> turn_counts(NodeId node) {
    const std::size_t from = sink->batches.size();
    run_turn(*state);
    int removed = 0, inserted = 0;
    for (std::size_t b = from; b < sink->batches.size(); ++b) {
      for (const ViewUpdate& u : sink->batches[b]) {
        if (const auto* r = u.get_if<vu::RemoveView>(); r && r->node == node) {
          EXPECT_EQ(vu::to_word(u.tag()), 7u);
          ++removed;
        }
        if (const auto* i = u.get_if<vu::InsertView>(); i && i->child == node) {
          EXPECT_EQ(vu::to_word(u.tag()), 6u);
          ++inserted;
        }
      }
    }
    return {removed, inserted};
  }
};

TEST_F(ModalTurnTest, AModalUnderAHiddenAncestorIsDetachedOnceAndAttachedOnce) {
  constexpr NodeId kHolder = 1001, kModal = 1003;
  queue({op::CreateElement{kHolder, 0}});
  queue({op::CreateElement{kModal, qel_core::element_kind::kModal}});
  queue({op::InsertChild{0, qel_core::node_id::kNoNode, kHolder, kModal}});
  queue({op::InsertChild{0, qel_core::node_id::kNoNode, 1, kHolder}});
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 1));
  display(kHolder, "none");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(1, 0));
  // Still hidden: the next turns leave it out.
  display(kHolder, "none");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 0));
  display(kHolder, "flex");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 1));
  display(kHolder, "flex");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 0));
}

}  // namespace
}  // namespace qel_engine::engine

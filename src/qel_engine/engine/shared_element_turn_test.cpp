// A shared-element match through the engine's turn: the script names two
// elements alike, the first leaves in the batch that mounts the second, and
// the turn hands the UI thread the frame groups of the transition.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

struct SharedElementTurnTest : ::testing::Test {
  std::shared_ptr<qel_engine::testing::RecordingSink> sink = std::make_shared<qel_engine::testing::RecordingSink>();
  qel_engine::testing::ScriptEngine engine;
  std::unique_ptr<EngineState>& state = engine.state;

  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
  }
  void TearDown() override { engine.stop(); }

  // An element the script named `name`, other than `other`.
  NodeId named(const std::string& name, NodeId other = 0) const {
    const qel_core::tree::ElementTree& tree = state->dispatcher->tree();
    for (const auto& [key, entry] : tree.shared().names.entries()) {
      if (entry.name && *entry.name == name && tree.element(key).id != other) return tree.element(key).id;
    }
    return 0;
  }
  // A turn's groups and frames, in order, frames with their node.
  std::vector<std::string> groups_and_frames() {
    const std::size_t from = sink->batches.size();
    run_turn(*state);
    std::vector<std::string> lines;
    for (std::size_t b = from; b < sink->batches.size(); ++b) {
      for (const ViewUpdate& u : sink->batches[b]) {
        if (const auto* t = u.get_if<vu::Transaction>()) {
          lines.push_back(t->animation && t->animation->update
                              ? fmt::format("Transaction {}ms", t->animation->update->duration_ms)
                              : "Transaction");
        } else if (const auto* f = u.get_if<vu::SetFrame>()) {
          lines.push_back(fmt::format("SetFrame {} {} {} {} {}", f->node, f->frame.x, f->frame.y, f->frame.width,
                                      f->frame.height));
        }
      }
    }
    return lines;
  }
};

TEST_F(SharedElementTurnTest, AMatchInOneTurnSendsTheFrameGroupsOfItsTransition) {
  engine.run_with_rt(
      "globalThis.hero = element('view'); prop(hero, 'style', {width: 100, height: 50});"
      "prop(hero, 'sharedElement', 'hero'); append(root, hero);");
  run_turn(*state);
  const NodeId first = named("hero");
  ASSERT_NE(first, 0u);
  engine.queue({op::RemoveChild{1, first}});
  engine.run_with_rt(
      "globalThis.card = element('view'); prop(card, 'style', {width: 40, height: 20, marginLeft: 30});"
      "prop(card, 'sharedElement', 'hero'); append(root, card);");
  const std::vector<std::string> lines = groups_and_frames();
  const NodeId second = named("hero", first);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       // The new element travels from the old rectangle.
                       "Transaction",
                       fmt::format("SetFrame {} 0 0 100 50", second),
                       "Transaction 300ms",
                       fmt::format("SetFrame {} 30 0 40 20", second),
                       "Transaction",
                       // The old view, still held, goes along and is taken out.
                       "Transaction",
                       fmt::format("SetFrame {} 0 0 100 50", first),
                       "Transaction 300ms",
                       fmt::format("SetFrame {} 30 0 40 20", first),
                       "Transaction",
                   }));
}

}  // namespace
}  // namespace qel_engine::engine

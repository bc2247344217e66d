// The core's node events for the platform leave with the turn that queued
// them, after that turn's view updates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qel_core/tree/node_events.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
using qel_core::records::NodeId;

// What the sink was handed, in order: "updates" for a batch of view
// updates, "event K node word" for each node event.
class NodeEventSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate>) override { log.emplace_back("updates"); }
  void submit_node_events(std::vector<qel_core::tree::NodeEvent> events) override {
    for (const qel_core::tree::NodeEvent& e : events) log.push_back(fmt::format("event {} {} {}", e.kind, e.node, e.word));
  }
  void run_on_ui(UiClosure) override {}
  void notify_host() override {}
  std::vector<std::string> log;
};

class NodeEventsTurnTest : public ::testing::Test {
 protected:
  void TearDown() override { engine.stop(); }
  void start(std::string_view source) {
    engine.start_with(source, sink);
    ASSERT_TRUE(engine.state);
  }
  // The sink's record of one turn.
  std::vector<std::string> turn() {
    sink->log.clear();
    run_turn(*engine.state);
    return sink->log;
  }
  void set_root(op::PropKind kind, std::int64_t value) {
    op::PropValue prop;
    prop.kind = static_cast<std::uint8_t>(kind);
    prop.payload = value;
    engine.queue(op::OpRecord{op::SetNativeProp{1, std::move(prop)}});
  }

  std::shared_ptr<NodeEventSink> sink = std::make_shared<NodeEventSink>();
  testing::ScriptEngine engine;
};

TEST_F(NodeEventsTurnTest, TheRootsAppearanceAndDirectionReachTheSinkAfterTheTurnsViews) {
  start(R"(
    import { element, append } from 'qel:rt';
    append(root, element('view'));
  )");
  (void)turn();
  set_root(op::PropKind::Appearance, 2);
  set_root(op::PropKind::LayoutDirectionRtl, 1);
  const std::vector<std::string> sent = turn();
  ASSERT_FALSE(sent.empty());
  const std::vector<std::string> events(sent.end() - 2, sent.end());
  EXPECT_EQ(events, (std::vector<std::string>{"event 19 1 2", "event 18 1 1"}));
  for (auto it = sent.begin(); it != sent.end() - 2; ++it) EXPECT_EQ(*it, "updates") << "views go first";
  // Sent once: the next turn has none, and an unchanged setting queues none.
  EXPECT_EQ(turn(), std::vector<std::string>{});
  set_root(op::PropKind::Appearance, 2);
  for (const std::string& line : turn()) EXPECT_FALSE(line.starts_with("event")) << line;
}

}  // namespace
}  // namespace qel_engine::engine

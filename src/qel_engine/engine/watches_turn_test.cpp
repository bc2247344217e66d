// Tree watches through the running path: a script builds and rearranges
// the tree, the platform reports scrolling, and the watches registered on
// the engine's executor hear both in the watch step of the turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qel_core/executor/watch_registry.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::engine_event;
namespace reactive = qel_core::element::reactive;
namespace wr = qel_core::element::watch_registry;
using qel_core::node_id::NodeId;
using Order = std::vector<std::size_t>;

// Each test runs scripts through a live engine and registers watches straight on its executor. A
// watch reports during a turn, so a test registers it, runs a turn for the first report, then
// makes a change and runs another.
class WatchesTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.start_setup(qel_engine::testing::script_setup(qel_engine::testing::kRtBundle), nullptr);
    // A fatal failure here makes gtest skip the test body, which dereferences state without
    // checking it.
    ASSERT_TRUE(engine.state);
  }
  void TearDown() override {
    // The handles go while the engine whose executor they were registered on is still up. The
    // callbacks also refer to locals of the test body, which no longer exist here, so no turn may
    // run before this.
    handles.clear();
    engine.stop();
  }
  qel_core::core::CoreState& core() { return *engine.state->core_state; }
  // at() throws when the child is missing, so a wrong tree fails the test instead of yielding a
  // stray id.
  NodeId child(NodeId parent, std::size_t at) { return engine.state->dispatcher->child_ids(parent).at(at); }
  // Runs the code and then one turn, so an empty string serves to run a turn with no change to the
  // tree.
  void script(const std::string& code) {
    engine.run_with_rt(code);
    run_turn(*engine.state);
  }
  // An element reference signal naming `id`, made under the core's runtime.
  reactive::ReactiveHandle ref(NodeId id) {
    reactive::RuntimeScope scope(*core().reactive_runtime);
    return reactive::create_signal(reactive::make_value<qel_core::element::element_ref::ElementRef>(
                                       qel_core::element::element_ref::ElementRef{core().executor, id}),
                                   reactive::Equality::SameInstance, nullptr);
  }
  static wr::TargetFn target(NodeId id) {
    return std::make_shared<const std::function<std::optional<NodeId>()>>([id] { return std::optional<NodeId>(id); });
  }

  qel_engine::testing::ScriptEngine engine;
  std::vector<wr::WatchHandle> handles;
};

TEST_F(WatchesTurnTest, AnOrderWatchHearsTheOrderTheScriptGivesItsItems) {
  script(R"(
    globalThis.list = element('view');
    globalThis.items = [element('view'), element('view'), element('view')];
    for (const item of items) append(list, item);
    append(root, list);
  )");
  const NodeId list = child(1, 0);
  const NodeId a = child(list, 0), b = child(list, 1), c = child(list, 2);
  // The watch reports positions in this vector, which differs from tree order on purpose: c is 0,
  // a is 1, b is 2. Tree order a, b, c therefore reads {1, 2, 0}.
  const std::vector<reactive::ReactiveHandle> items{ref(c), ref(a), ref(b)};
  std::vector<Order> orders;
  handles.push_back(wr::watch_order(
      *core().executor,
      std::make_shared<const std::function<std::vector<reactive::ReactiveHandle>()>>([items] { return items; }),
      std::make_shared<const std::function<void(std::span<const std::size_t>)>>(
          [&](std::span<const std::size_t> order) { orders.emplace_back(order.begin(), order.end()); })));
  script("");
  EXPECT_EQ(orders, (std::vector<Order>{{1, 2, 0}}));
  // The script moves the first item to the end: b, c, a.
  script("append(list, items[0]);");
  // b, c, a reads {2, 0, 1}. Comparing the whole history also shows that no extra report came in
  // between.
  EXPECT_EQ(orders, (std::vector<Order>{{1, 2, 0}, {2, 0, 1}}));
}

TEST_F(WatchesTurnTest, AScrollWatchHearsThePlatformsScrollReports) {
  script(R"(
    const view = element('scroll');
    prop(view, 'style', { width: 120, height: 80 });
    append(root, view);
  )");
  const NodeId view = child(1, 0);
  std::vector<float> offsets;
  handles.push_back(wr::watch_scroll(*core().executor, target(view),
                                     std::make_shared<const std::function<void(const wr::ScrollMetrics&)>>(
                                         [&](const wr::ScrollMetrics& m) { offsets.push_back(m.offset_y); })));
  script("");
  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ScrollOffset{{0, 25}, view, 1}), engine.record->receiver));
  run_turn(*engine.state);
  run_turn(*engine.state);
  // The 0 comes from the turn before any scrolling, the 25 from the platform's report. The second
  // turn must not repeat it.
  EXPECT_EQ(offsets, (std::vector<float>{0, 25}));
}

}  // namespace
}  // namespace qel_engine::engine

// Focus through the running path: the platform's interaction reports reach
// the core as engine messages, the frame update's focus pass turns them into
// the focus chain's events, and the script's handlers hear them in the same
// turn.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::engine_event;
namespace op = qel_core::op_record;
using qel_core::node_id::NodeId;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class Batches final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    batches.push_back(std::move(updates));
  }
  void run_on_ui(UiClosure) override {}
  void notify_host() override {}
  std::mutex mutex;
  std::vector<std::vector<ViewUpdate>> batches;
};

// root > outer > middle > {inner, sibling}; the handlers log what they hear.
class FocusTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    setup.bundle = bytes_of(R"(
      import { element, append, prop } from 'qel:rt';
      const outer = element('view');
      const middle = element('view');
      const inner = element('view');
      const sibling = element('view');
      const log = (name, what) => () => console.log(what + ' ' + name);
      prop(outer, 'onFocusIn', log('outer', 'in'));
      prop(outer, 'onFocusOut', log('outer', 'out'));
      for (const [node, name] of [[inner, 'inner'], [sibling, 'sibling']]) {
        prop(node, 'onFocusIn', log(name, 'in'));
        prop(node, 'onFocusOut', log(name, 'out'));
        prop(node, 'onBlur', log(name, 'blur'));
      }
      append(middle, inner);
      append(middle, sibling);
      append(outer, middle);
      append(root, outer);
    )");
    setup.root_global = "root";
    setup.clock = std::make_shared<qel_util::ManualClock>();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
    outer = state->dispatcher->child_ids(1).at(0);
    middle = state->dispatcher->child_ids(outer).at(0);
    inner = state->dispatcher->child_ids(middle).at(0);
    sibling = state->dispatcher->child_ids(middle).at(1);
  }
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }

  // One turn after the platform reported `target`'s focus bit; the lines
  // the script logged in it.
  std::vector<std::string> focus(NodeId target, bool focused) {
    EXPECT_TRUE(dispatch_event(
        *state, EngineEvent(ee::InteractionState{target, std::uint16_t(focused ? 0x4 : 0)}), record->receiver));
    return turn();
  }
  std::vector<std::string> turn() {
    logger.lines.clear();
    run_turn(*state);
    std::vector<std::string> out;
    for (const std::string& line : logger.lines) {
      if (line.starts_with("INFO js: ")) out.push_back(line.substr(9));
    }
    return out;
  }

  qel_testing::CapturingLogger logger;
  std::shared_ptr<Batches> sink = std::make_shared<Batches>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
  NodeId outer = 0, middle = 0, inner = 0, sibling = 0;
};

TEST_F(FocusTurnTest, TheFocusChainsEventsReachTheScriptInTheTurn) {
  EXPECT_EQ(focus(inner, true), (std::vector<std::string>{"in inner", "in outer"}));
  EXPECT_EQ(focus(sibling, true), (std::vector<std::string>{"out inner", "in sibling"}));
  // The old element's blur report after the move changes nothing.
  EXPECT_EQ(focus(inner, false), std::vector<std::string>{});
  // Removing the focused subtree: the element is blurred, and the whole
  // old chain goes out.
  state->host->shared->pending_ops.borrow_mut()->push_back(op::OpRecord{op::RemoveChild{1, outer}});
  EXPECT_EQ(turn(), (std::vector<std::string>{"blur sibling", "out sibling", "out outer"}));
  EXPECT_FALSE(state->core_state->tree().class_context().focus.focused_not_root);
}

}  // namespace
}  // namespace qel_engine::engine

// Focus through the running path: the platform's interaction reports reach
// the core as engine messages, the frame update's focus pass turns them into
// the focus chain's events, and the script's handlers hear them in the same
// turn; the key phase keeps the root's escape binding for an open dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_core/tree/node_events.h"
#include "qel_core/frame/key_phase.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
namespace op = qel_core::messages;
using qel_core::records::NodeId;

class NoSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate>) override {}
  void run_on_ui(UiClosure) override {}
  void notify_host() override {}
};

class FocusTurnTest : public ::testing::Test {
 protected:
  void TearDown() override { engine.stop(); }
  void start(std::string_view source) {
    engine.start_with(source, std::make_shared<NoSink>());
    ASSERT_TRUE(engine.state);
  }
  NodeId child(NodeId parent, std::size_t at) { return engine.state->dispatcher->child_ids(parent).at(at); }
  // One turn after the platform reported `target`'s focus bit; the lines
  // the script logged in it.
  std::vector<std::string> focus(NodeId target, bool focused) {
    EXPECT_TRUE(dispatch_event(*engine.state,
                               EngineEvent(ee::InteractionState{target, std::uint16_t(focused ? 0x4 : 0)}),
                               engine.record->receiver));
    return turn();
  }
  std::vector<std::string> turn() {
    engine.logger.lines.clear();
    run_turn(*engine.state);
    return engine.js_lines();
  }

  testing::ScriptEngine engine;
};

TEST_F(FocusTurnTest, TheFocusChainsEventsReachTheScriptInTheTurn) {
  // root > outer > middle > {inner, sibling}; the handlers log what they hear.
  start(R"(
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
  const NodeId outer = child(1, 0);
  const NodeId middle = child(outer, 0);
  const NodeId inner = child(middle, 0);
  const NodeId sibling = child(middle, 1);
  EXPECT_EQ(focus(inner, true), (std::vector<std::string>{"in inner", "in outer"}));
  EXPECT_EQ(focus(sibling, true), (std::vector<std::string>{"out inner", "in sibling"}));
  // The old element's blur report after the move changes nothing.
  EXPECT_EQ(focus(inner, false), std::vector<std::string>{});
  // Removing the focused subtree: the element is blurred, and the whole
  // old chain goes out.
  engine.queue(op::OpRecord{op::RemoveChild{1, outer}});
  EXPECT_EQ(turn(), (std::vector<std::string>{"blur sibling", "out sibling", "out outer"}));
  EXPECT_FALSE(engine.state->core_state->tree().class_context().focus.focused_not_root);
}

TEST_F(FocusTurnTest, TheEscapeBindingStaysWhileATextInputOfTheDialogHasFocus) {
  // A dialog that closes on escape, with a text input inside.
  start(R"(
    import { element, append, prop } from 'qel:rt';
    const dialog = element('overlay');
    const field = element('input');
    prop(dialog, 'onCancel', () => console.log('cancel'));
    append(dialog, field);
    append(root, dialog);
  )");
  const NodeId field = child(child(1, 0), 0);
  auto escape_bound = [&] {
    const auto& kept = engine.state->dispatcher->root_settings().key_bindings;
    return kept && std::any_of(kept->begin(), kept->end(), [](const qel_core::tree::RootKeyBinding& b) {
             return b.key == qel_core::frame::kEscapeKeyCode && b.action == qel_core::frame::kDismissOverlayAction;
           });
  };
  EXPECT_TRUE(escape_bound()) << "the open dialog binds escape";
  EXPECT_TRUE(engine.state->dispatcher->tree().element(*engine.state->dispatcher->key_of(1)).listeners().has(49));
  (void)focus(field, true);
  EXPECT_TRUE(engine.state->core_state->tree().class_context().focus.focused_not_root);
  EXPECT_FALSE(engine.state->core_state->key_phase.escape_consumed_in_focus);
  EXPECT_TRUE(escape_bound());
}

}  // namespace
}  // namespace qel_engine::engine

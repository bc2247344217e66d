/*
 * Drives the script API through its whole round trip: a script registers shortcuts, the tests
 * drain the queued operations and hand the platform's events straight to the menu handler.
 * Callbacks and promise answers append to one log string, so the expectations check order as well
 * as content. Ids are read from the drained requests rather than assumed, and draining empties the
 * queue, so a later check sees just what was queued since.
 */
#include "qel_js/ui/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/desktop_events.h"

namespace qel_js::ui::desktop_shortcut {
namespace {

namespace messages = qel_core::messages;
using qel_core::input::Keystroke;
using qel_core::input::ShortcutKey;

// The script's functions log what they hear into globalThis.out.
constexpr const char* kPrelude =
    "import { GlobalShortcut } from 'qel/desktop';"
    "globalThis.out = '';"
    "globalThis.GlobalShortcut = GlobalShortcut;"
    "globalThis.reg = (keys, name) => GlobalShortcut.register(keys, () => { globalThis.out += name + ';'; })"
    "  .then(ok => { globalThis.out += name + '=' + ok + ';'; });";

// The prelude module has run before a test body starts, so `reg` and the log are globals that its
// scripts can use.
class GlobalShortcutScriptTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
    ASSERT_EQ(run_module(kPrelude), "ok: ");
  }
  // The desktop requests queued since the last call: (form, id, keystroke).
  std::vector<messages::WindowCommand> requests() {
    std::vector<messages::WindowCommand> out;
    // Taking empties the whole queue: operations of other kinds are dropped here too and cannot be
    // read afterwards.
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      EXPECT_EQ(command->node, 1u);
      if (const auto* window = std::get_if<messages::WindowCommand>(&command->data)) out.push_back(*window);
    }
    return out;
  }
  // The platform's event on node 1, as the root's onMenu handler gets it.
  void platform_says(const std::string& event) {
    // The parentheses make the braces an object literal; without them the script would parse as a
    // block.
    with("(" + event + ")", [](JSContext* ctx, JSValueConst value) {
      JS_FreeValue(ctx, desktop_events::on_menu(ctx, JS_UNDEFINED, 1, &value));
    });
    run("0");  // the promise jobs
  }
  std::string out() { return eval_string("globalThis.out"); }
};

// The character is lower case with shift as its own flag, the form in which "mod+shift+k" and
// "Shift+Ctrl+K" both come out of the parser.
Keystroke ctrl_shift(char32_t c) { return Keystroke{.key = ShortcutKey::character(c), .ctrl = true, .shift = true}; }

// One event shape carries both messages: with `registered` it answers the promise, without it it
// is a press. The log grows from "k=true;" to "k=true;k;k;" after two presses.
TEST_F(GlobalShortcutScriptTest, ARegisteredShortcutAnswersItsPromiseAndCallsItsFunctionAtEachPress) {
  run("reg('mod+shift+k', 'k')");
  const auto queued = requests();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].form, messages::kRegisterGlobalShortcutForm);
  EXPECT_EQ(queued[0].shortcut.keystroke, ctrl_shift(U'k')) << "mod is ctrl off macOS";
  const uint32_t id = queued[0].shortcut.id;
  ASSERT_NE(id, 0u);
  platform_says("{ id: " + std::to_string(id) + ", registered: true }");
  EXPECT_EQ(out(), "k=true;");
  platform_says("{ id: " + std::to_string(id) + " }");
  platform_says("{ id: " + std::to_string(id) + " }");
  EXPECT_EQ(out(), "k=true;k;k;");
}

// The refusal removes the entry, so a press that arrives later with the same id finds no callback
// and the log stays at "p=false;".
TEST_F(GlobalShortcutScriptTest, ARefusedShortcutAnswersFalseAndHearsNoPress) {
  run("reg('ctrl+alt+p', 'p')");
  const uint32_t id = requests().at(0).shortcut.id;
  platform_says("{ id: " + std::to_string(id) + ", registered: false }");
  platform_says("{ id: " + std::to_string(id) + " }");
  EXPECT_EQ(out(), "p=false;");
}

// The release of the old id has to be queued ahead of the new request, since both concern the same
// key combination. The second registration gets no platform answer here, so the log shows its
// press but no "second=" entry.
TEST_F(GlobalShortcutScriptTest, RegisteringAKeystrokeAgainWithdrawsTheFirst) {
  run("reg('ctrl+shift+k', 'first')");
  const uint32_t first = requests().at(0).shortcut.id;
  // Written otherwise, the same keystroke.
  run("reg('Shift+Ctrl+K', 'second')");
  const auto queued = requests();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].form, messages::kUnregisterGlobalShortcutForm);
  EXPECT_EQ(queued[0].shortcut.id, first);
  EXPECT_EQ(queued[1].form, messages::kRegisterGlobalShortcutForm);
  const uint32_t second = queued[1].shortcut.id;
  EXPECT_NE(second, first);
  EXPECT_EQ(out(), "first=false;");
  // A press for the withdrawn id goes unheard, while the one for the new id reaches its callback.
  platform_says("{ id: " + std::to_string(first) + " }");
  platform_says("{ id: " + std::to_string(second) + " }");
  EXPECT_EQ(out(), "first=false;second;");
}

// Entries are filed as one, two, three. Taking out two keeps the others in order, so unregisterAll
// releases one before three, and the queued ids and the log agree on that.
TEST_F(GlobalShortcutScriptTest, UnregisterTakesOneKeystrokeAndUnregisterAllTheRest) {
  run("reg('ctrl+1', 'one'); reg('ctrl+2', 'two'); reg('ctrl+3', 'three');");
  const auto registered = requests();
  ASSERT_EQ(registered.size(), 3u);
  // Nothing is registered for ctrl+9, so the second call queues nothing and does not throw; the
  // single request belongs to ctrl+2.
  run("GlobalShortcut.unregister('ctrl+2'); GlobalShortcut.unregister('ctrl+9');");
  auto queued = requests();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].form, messages::kUnregisterGlobalShortcutForm);
  EXPECT_EQ(queued[0].shortcut.id, registered[1].shortcut.id);
  EXPECT_EQ(out(), "two=false;");
  run("GlobalShortcut.unregisterAll()");
  queued = requests();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].shortcut.id, registered[0].shortcut.id);
  EXPECT_EQ(queued[1].shortcut.id, registered[2].shortcut.id);
  EXPECT_EQ(out(), "two=false;one=false;three=false;");
  platform_says("{ id: " + std::to_string(registered[0].shortcut.id) + " }");
  EXPECT_EQ(out(), "two=false;one=false;three=false;");
}

// The keystroke is checked before the callback, so `register()` complains about the keystroke
// although both are missing. In the toString case the thrown 1 is swallowed and the general
// message takes its place.
TEST_F(GlobalShortcutScriptTest, BadArgumentsThrowTypeErrorsAndQueueNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GlobalShortcut.register()",
       "TypeError: qel/desktop: GlobalShortcut.register takes a keystroke such as \"mod+shift+k\""},
      {"GlobalShortcut.register(null, () => {})",
       "TypeError: qel/desktop: GlobalShortcut.register takes a keystroke such as \"mod+shift+k\""},
      {"GlobalShortcut.register({ toString() { throw 1; } }, () => {})",
       "TypeError: qel/desktop: GlobalShortcut.register takes a keystroke such as \"mod+shift+k\""},
      {"GlobalShortcut.register('mod+k mod+s', () => {})",
       "TypeError: qel/desktop: GlobalShortcut.register: invalid keystroke \"mod+k mod+s\": one keystroke per binding "
       "(key sequences such as \"mod+k mod+s\" are not supported)"},
      {"GlobalShortcut.register('ctrl+k')",
       "TypeError: qel/desktop: GlobalShortcut.register takes a function to call at each press"},
      {"GlobalShortcut.unregister()",
       "TypeError: qel/desktop: GlobalShortcut.unregister takes a keystroke such as \"mod+shift+k\""},
      {"GlobalShortcut.unregister('hyper+k')",
       "TypeError: qel/desktop: GlobalShortcut.unregister: invalid keystroke \"hyper+k\": unknown modifier \"hyper\" "
       "(ctrl, alt, shift, cmd or mod)"},
  };
  for (const auto& [call, error] : cases) {
    // The wrapper turns a thrown error into its text and a normal return into 'no error', so a
    // call that unexpectedly succeeds fails the comparison.
    EXPECT_EQ(eval_string("(() => { try { " + call + "; return 'no error'; } catch (e) { return String(e); } })()"),
              error)
        << call;
  }
  EXPECT_TRUE(requests().empty());
}

// Platform 1 lies below the first desktop byte, so the promise is resolved inside the call and
// nothing is filed or queued. The arguments are still checked before that.
TEST_F(GlobalShortcutScriptTest, OffTheDesktopARegistrationAnswersFalseAtOnce) {
  context_state().platform = 1;  // android
  run("reg('ctrl+k', 'k')");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(out(), "k=false;");
}

}  // namespace
}  // namespace qel_js::ui::desktop_shortcut

/*
 * Runs small script modules against the keymap functions and checks the key maps they queue for
 * the root node. The path goes both ways: `result` or `run_module` executes script, `take_sets`
 * reads the native bindings it queued, and `press` sends a key command back in so that a handler
 * runs. Handlers record their calls in the script global `heard`, which later modules of the same
 * test read. Reading the queue also empties it, so what a test sees depends on where it calls
 * `take_sets`. Some tests also look into the context state directly, to prove that a refused call
 * stored nothing.
 */
#include "qel_js/keymap/bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/element_event.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/events.h"

namespace qel_js::keymap {
namespace {

namespace messages = qel_core::messages;
using qel_core::tree::RootKeyBinding;
using qel_core::tree::RootKeyBindings;

class KeyBindingTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
    // The expectations depend on this: mod has to come out as Ctrl, and the refused keystrokes,
    // such as alt+f4, are the ones tested for this platform.
    context_state().platform = 3;  // windows
    // Each call runs a separate module, so names shared between calls have to sit on `globalThis`.
    // The returned text is "ok: " followed by the value of `globalThis.out`.
    ASSERT_EQ(run_module("import { keymap } from 'qel'; globalThis.keymap = keymap; globalThis.heard = [];"
                         "globalThis.out = 1;"),
              "ok: 1");
    // Drops what the set-up itself queued, so a test's first call sees only its own changes.
    take_sets();
  }
  // The key maps queued for the root since the last call, each as its
  // bindings.
  std::vector<RootKeyBindings> take_sets() {
    std::vector<RootKeyBindings> out;
    // Taking the queue removes every pending operation, including the ones skipped below, so
    // nothing taken here can be examined a second time.
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* set = op.get_if<messages::SetNativeProp>();
      if (set == nullptr || set->node != 1 || set->value.kind != messages::to_byte(messages::PropKind::Keymap)) continue;
      // The payload is a type-erased shared pointer. Only the Keymap kind checked above makes the
      // cast to `RootKeyBindings` valid. An empty pointer fails the test and is then skipped
      // instead of being dereferenced.
      const auto* shared = std::get_if<std::shared_ptr<const void>>(&set->value.payload);
      EXPECT_TRUE(shared && *shared);
      if (shared && *shared) out.push_back(*static_cast<const RootKeyBindings*>(shared->get()));
    }
    return out;
  }
  // The platform's key command for a binding id.
  void press(uint32_t action) {
    qel_core::records::FieldList fields;
    // A double represents each `uint32_t` exactly, so action commands from 0x40000000 up arrive
    // unrounded.
    fields.fields.push_back({"action", static_cast<double>(action)});
    fields.fields.push_back({"window", 1.0});
    host::dispatch_element_event(host(), 1, 49, fields);
  }
  std::string result(const std::string& code) {
    // `m` stays 'done' unless the code throws, and then becomes the error's class and message. The
    // module itself completes either way, so an expected error also reads "ok: TypeError: ...".
    // The code runs inside a block, which is why tests put functions they need later on
    // `globalThis`.
    return run_module("let m = 'done'; try { " + code +
                      "; } catch (e) { m = e.constructor.name + ': ' + e.message; } globalThis.out = m;");
  }
};

TEST_F(KeyBindingTest, ABindingIsSentAsThePlatformsBindingAndItsCommandCallsTheHandler) {
  ASSERT_EQ(result("globalThis.off = keymap.bind('mod+k', (e) => heard.push(e.keystroke))"), "ok: done");
  std::vector<RootKeyBindings> sets = take_sets();
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 1u);
  const RootKeyBinding b = sets[0][0];  // a copy: `sets` is taken again below
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.modifiers, 1) << "mod is Ctrl on Windows";
  // A letter is sent as the code of its upper-case form, so the k of the script arrives as 'K',
  // 75.
  EXPECT_EQ(b.key, static_cast<uint32_t>('K'));
  EXPECT_EQ(b.window, 0u);
  press(b.action);
  press(b.action + 1);  // no such binding
  // The handler receives the keystroke as it was written, "mod+k", not the resolved "ctrl+k". The
  // single entry also shows that the unknown number called nothing.
  EXPECT_EQ(run_module("globalThis.out = heard.join();"), "ok: mod+k");
  // Unbinding twice removes once and sends the empty set once.
  EXPECT_EQ(result("off(); off()"), "ok: done");
  sets = take_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(sets[0].empty());
  // The removed binding's number may still arrive after the unbind. It has to find no handler, so
  // the count stays at the one call made before.
  press(b.action);
  EXPECT_EQ(run_module("globalThis.out = heard.length;"), "ok: 1");
}

TEST_F(KeyBindingTest, AMapBindsEachKeystrokeWithTheOptions) {
  // `repeat: 1` and `forFocus: 'y'` are deliberately not booleans: any truthy value has to switch
  // the option on and reach the platform as 1.
  ASSERT_EQ(result("keymap.bind({ 'ctrl+shift+p': () => heard.push('p'), f5: () => heard.push('f5') },"
                   " { repeat: 1, passThrough: true, forFocus: 'y', overFocused: 'pointer' })"),
            "ok: done");
  const std::vector<RootKeyBindings> sets = take_sets();
  // One call queues one set, however many keystrokes its object holds.
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 2u);
  // Ctrl is bit 1 and Shift bit 4, so ctrl+shift arrives as 5.
  EXPECT_EQ(sets[0][0].modifiers, 1 | 4);
  EXPECT_EQ(sets[0][0].key, static_cast<uint32_t>('P'));
  EXPECT_EQ(sets[0][1].key, 0x74u);  // F5
  // Ids are handed out in the order of the object's keys, one after another.
  EXPECT_EQ(sets[0][1].action, sets[0][0].action + 1);
  for (const RootKeyBinding& b : sets[0]) {
    EXPECT_EQ(b.repeats, 1);
    EXPECT_EQ(b.pass_through, 1);
    EXPECT_EQ(b.focus, 1);
    // `overFocused: 'pointer'` travels as priority 2.
    EXPECT_EQ(b.priority, 2);
  }
}

TEST_F(KeyBindingTest, BadArgumentsThrowAndBindNothing) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"keymap.bind()", R"(TypeError: keymap.bind: expected a keystroke ("mod+k") or an object of keystrokes and handlers)"},
      {"keymap.bind(null, () => {})",
       R"(TypeError: keymap.bind: expected a keystroke ("mod+k") or an object of keystrokes and handlers)"},
      {"keymap.bind('k', () => {}, 5)", "TypeError: keymap.bind: options must be an object"},
      {"keymap.bind('k', () => {}, { overFocused: 'mouse' })",
       R"(TypeError: keymap.bind: overFocused must be a boolean or "pointer", not mouse)"},
      {"keymap.bind('k', () => {}, { scope: 'tab' })",
       R"(TypeError: keymap.bind: scope must be "app" or "window", not tab)"},
      {"keymap.bind('k', () => {}, { when: 'never' })",
       R"(TypeError: keymap.bind: when must be "always" or "notEditing", not never)"},
      {"keymap.bind('k', () => {}, { scope: 'window' })",
       R"(TypeError: keymap.bind: scope "window" needs a window: bind it in a component inside <Window>, or use scope "app")"},
      {"keymap.bind('ctrl+q', () => {})", "TypeError: keymap.bind: ctrl+q cannot be bound: it quits the app"},
      {"keymap.bind('alt+f4', () => {})", "TypeError: keymap.bind: alt+f4 cannot be bound: it closes the window"},
      {"keymap.bind('f11', () => {})", "TypeError: keymap.bind: f11 cannot be bound: it toggles full screen"},
      {"keymap.bind('ctrl-k', () => {})",
       R"(TypeError: keymap.bind: invalid keystroke "ctrl-k": unknown key "ctrl-k" (join modifiers and the key with "+": "ctrl+k"))"},
      {"keymap.bind('k', 5)", "TypeError: keymap.bind: the handler of k is not a function"},
      {"keymap.bind({ a: () => {}, b: 7 })", "TypeError: keymap.bind: the handler of b is not a function"},
  };
  // The row `{ a: () => {}, b: 7 }` matters most for the order of work: a is valid and comes
  // first, yet must not be stored, because b is refused. The scope "window" row fails because this
  // code runs outside any window's content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(result(c.call), std::string("ok: ") + c.error);
  }
  // The queue and the stored list are checked separately, since a binding could be stored without
  // a set being sent.
  EXPECT_TRUE(take_sets().empty()) << "nothing was stored or sent";
  EXPECT_TRUE(context_state().key_bindings.borrow()->empty());
}

TEST_F(KeyBindingTest, WhileEditingFollowsWhenAndTheDefaultRule) {
  // `when` is 0 for the default rule, 1 for always and 2 for not while editing. So k is off by
  // default and on with 1, while ctrl+s is on by default and off with 2.
  const struct {
    const char* keystroke;
    uint8_t when;
    bool live;
  } cases[] = {
      {"ctrl+s", 0, true}, {"ctrl+c", 0, false}, {"enter", 0, false}, {"f5", 0, true},
      {"k", 0, false},     {"k", 1, true},       {"ctrl+s", 2, false}, {"cmd+z", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keystroke);
    state::KeyBinding b;
    // The parse result is dereferenced unchecked, so each keystroke in the table has to be valid.
    // The rows name ctrl or cmd outright instead of mod, so they do not depend on the platform.
    b.chord = *qel_core::input::parse_keystroke(c.keystroke, false);
    b.when = c.when;
    EXPECT_EQ(while_editing(b), c.live);
  }
}

TEST_F(KeyBindingTest, ABindingInsideAWindowsContentIsLimitedToThatWindow) {
  ASSERT_EQ(run_module("import { mount } from 'qel'; import { Window } from 'qel/desktop';"
                       "mount(() => { keymap.bind('ctrl+m', () => {}); return null; });"
                       "globalThis.tools = Window.open(() => { keymap.bind('ctrl+t', () => {}, { scope: 'window' });"
                       "  keymap.bind('ctrl+a', () => {}, { scope: 'app' }); return null; }, { id: 'tools' });"
                       "globalThis.out = 1;"),
            "ok: 1");
  const std::vector<RootKeyBindings> sets = take_sets();
  // Each of the three binds sends a set, and each set is complete, so the last one holds all three
  // bindings in the order they were made.
  ASSERT_EQ(sets.size(), 3u);
  const RootKeyBindings& all = sets.back();
  ASSERT_EQ(all.size(), 3u);
  // The window's node number is assigned at run time, so it is looked up by the id given to
  // `Window.open`.
  uint32_t tools = 0;
  for (const auto& e : *context_state().windows.windows.borrow())
    if (e.id == "tools") tools = e.node;
  EXPECT_EQ(all[0].window, 0u) << "the main window's content binds for every window";
  EXPECT_EQ(all[1].window, tools);
  EXPECT_EQ(all[2].window, 0u) << "scope app";
}

TEST_F(KeyBindingTest, BindingIdsStopBelowTheActionCommands) {
  // The counter holds the last id given out. From 0x3FFFFFFE the next bind gets 0x3FFFFFFF, which
  // is 1073741823 and still allowed; the one after would get 0x40000000, the number of the first
  // action command, and must be refused.
  context_state().key_binding_counter = kFirstActionCommand - 2;
  EXPECT_EQ(result("keymap.bind('k', () => {})"), "ok: done") << "the last id below";
  EXPECT_EQ(result("keymap.bind('j', () => {})"),
            "ok: RangeError: keymap.bind: the app made more than 1073741823 key bindings");
  // The newest stored binding is still the first one, so the refused call left no entry behind.
  EXPECT_EQ(context_state().key_bindings.borrow()->back().id, kFirstActionCommand - 1);
}

TEST_F(KeyBindingTest, TheSentSetCarriesWhetherEachBindingIsLiveWhileEditing) {
  ASSERT_EQ(result("keymap.bind({ 'ctrl+s': () => {}, 'ctrl+c': () => {} });"
                   "keymap.bind('k', () => {}, { when: 'always' })"),
            "ok: done");
  // Two calls queue two sets; the last holds the two bindings of the object followed by k.
  const std::vector<RootKeyBindings> sets = take_sets();
  ASSERT_FALSE(sets.empty());
  const RootKeyBindings& all = sets.back();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].while_editing, 1) << "ctrl+s";
  EXPECT_EQ(all[1].while_editing, 0) << "ctrl+c stays with the text input";
  EXPECT_EQ(all[2].while_editing, 1) << "when always";
}

// The action commands of the last set sent: (command number, key).
std::vector<std::pair<uint32_t, uint32_t>> action_commands(const RootKeyBindings& set) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // Binding ids stay below the first action command, so the number alone tells the two sorts of
  // entry apart.
  for (const RootKeyBinding& b : set)
    if (b.action >= kFirstActionCommand) out.emplace_back(b.action, b.key);
  return out;
}

TEST_F(KeyBindingTest, AnActionChordIsAnnouncedWhileAHandlerForItsActionExists) {
  ASSERT_EQ(result("keymap.bind('ctrl+e', 'editor::Rename');"
                   "keymap.bind('ctrl+g', 'editor::Go', { context: 'Editor' });"
                   "keymap.bind('ctrl+j', 'editor::Join')"),
            "ok: done");
  // A set is sent for each action binding even though none of them is announced yet.
  std::vector<RootKeyBindings> sets = take_sets();
  ASSERT_EQ(sets.size(), 3u) << "each bind synchronises";
  EXPECT_TRUE(action_commands(sets.back()).empty()) << "no handler yet";

  // Two handlers are registered for the same action to show which one is called, and that the
  // earlier one takes over again once the later one is removed.
  ASSERT_EQ(result("globalThis.first = keymap.onAction('editor::Rename', (e) => heard.push('first:' + e.action));"
                   "globalThis.second = keymap.onAction('editor::Rename', (e) => heard.push("
                   "  'second:' + e.action + ':' + e.keystroke + ':' + e.args));"
                   "keymap.onAction('editor::Go', () => heard.push('go'))"),
            "ok: done");
  sets = take_sets();
  // Registering a handler also sends a set each time, including the one for editor::Go, which
  // announces no chord.
  ASSERT_EQ(sets.size(), 3u);
  // The context-bound ctrl+g is never announced; ctrl+j has no handler.
  EXPECT_EQ(action_commands(sets.back()),
            (std::vector<std::pair<uint32_t, uint32_t>>{{kFirstActionCommand, static_cast<uint32_t>('E')}}));
  EXPECT_EQ(sets.back()[0].while_editing, 1) << "ctrl+e by the default rule";

  press(kFirstActionCommand);
  press(kFirstActionCommand + 1);  // no such position
  // The binding named an action without arguments, so `e.args` is undefined and is joined into the
  // text as that word.
  EXPECT_EQ(run_module("globalThis.out = heard.join();"), "ok: second:editor::Rename:ctrl+e:undefined")
      << "only the later handler runs";
  // `second` is the function `onAction` returned, and calling it removes only that handler. The
  // chord stays announced under the same number, because the first handler is still registered.
  ASSERT_EQ(result("second(); heard.length = 0"), "ok: done");
  press(kFirstActionCommand);
  EXPECT_EQ(run_module("globalThis.out = heard.join();"), "ok: first:editor::Rename");

  // A null action after the binding unbinds the keystroke.
  take_sets();
  // The first handler is still registered here, so it is the null binding alone that takes ctrl+e
  // out of the announced chords. The old command number then has to reach nobody.
  ASSERT_EQ(result("keymap.bind('ctrl+e', null)"), "ok: done");
  sets = take_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(action_commands(sets[0]).empty());
  ASSERT_EQ(result("heard.length = 0"), "ok: done");
  press(kFirstActionCommand);
  EXPECT_EQ(run_module("globalThis.out = heard.length;"), "ok: 0");
}

TEST_F(KeyBindingTest, ALoadedKeymapsArgumentsReachTheHandler) {
  // `load` is given an array here instead of JSON text. An action written as `[name, arguments]`
  // carries its arguments along, and the nested object and array must reach the handler unchanged.
  ASSERT_EQ(result("keymap.load([{ bindings: { 'ctrl+1': ['pane::Focus', { index: 1, to: [2, 'x'] }] } }]);"
                   "keymap.onAction('pane::Focus', (e) => heard.push(JSON.stringify(e)))"),
            "ok: done");
  const std::vector<RootKeyBindings> sets = take_sets();
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(action_commands(sets.back()).size(), 1u);
  press(kFirstActionCommand);
  EXPECT_EQ(run_module("globalThis.out = heard.join();"),
            R"(ok: {"action":"pane::Focus","args":{"index":1,"to":[2,"x"]},"keystroke":"ctrl+1"})");
}

TEST_F(KeyBindingTest, ActionShapesLoadAndOnActionRefuseBadInput) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"keymap.bind('ctrl+e', 'rename')",
       R"(TypeError: keymap.bind: rename is not an action name: write it as namespace::Name, such as "editor::Rename")"},
      {"keymap.bind(undefined, 'editor::Rename')",
       R"(TypeError: keymap.bind: invalid keystroke "undefined": unknown key "undefined")"},
      {"keymap.bind('ctrl+e', 'editor::Rename', { context: 'Editor &&' })",
       R"(TypeError: keymap.bind: "Editor &&" is not a context predicate: expected a name)"},
      {"keymap.load('{')", "TypeError: keymap.load: the keymap is not valid JSON: "},
      {"keymap.load({ bindings: {} })", "TypeError: keymap.load: the keymap must be an array of sections"},
      {"keymap.load()", "TypeError: keymap.load: the keymap is not valid JSON: "},
      {"keymap.load([{ bindings: { 'ctrl+e': 'rename' } }])",
       R"(TypeError: keymap.load: rename is not an action name: write it as namespace::Name, such as "editor::Rename")"},
      {"keymap.onAction('Rename', () => {})",
       R"(TypeError: keymap.onAction: Rename is not an action name: write it as namespace::Name, such as "editor::Rename")"},
      {"keymap.onAction('editor::Rename', 'x')", "TypeError: keymap.onAction: the handler is not a function"},
  };
  // With an action name as the second argument, an undefined keystroke is read as the text
  // "undefined" and fails to parse, whereas `bind()` without arguments reports a missing
  // keystroke. `load()` without an argument is reported as invalid JSON.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string got = result(c.call);
    // The JSON reader's own reason follows its prefix.
    EXPECT_EQ(got.substr(0, std::string("ok: ").size() + std::strlen(c.error)), std::string("ok: ") + c.error);
  }
  EXPECT_TRUE(take_sets().empty()) << "nothing was changed or sent";
  // The refused `onAction` calls must not leave a handler registered either.
  EXPECT_TRUE(context_state().key_actions.handlers.borrow()->empty());
}

TEST_F(KeyBindingTest, TheLastUnbindLeavesTheRootHandlerWhileAnActionHandlerIsLeft) {
  ASSERT_EQ(result("keymap.bind('ctrl+e', 'editor::Rename');"
                   "keymap.onAction('editor::Rename', () => heard.push('rename'));"
                   "globalThis.off = keymap.bind('ctrl+k', () => heard.push('k'))"),
            "ok: done");
  // This removes the last handler binding. Action commands arrive through the same root handler,
  // so it has to stay while editor::Rename has a handler; if it went with the binding, the press
  // below would record nothing.
  ASSERT_EQ(result("off()"), "ok: done");
  press(kFirstActionCommand);
  EXPECT_EQ(run_module("globalThis.out = heard.join();"), "ok: rename");
}

}  // namespace
}  // namespace qel_js::keymap

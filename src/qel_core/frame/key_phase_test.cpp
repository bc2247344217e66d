/*
 * Checks what the key and inset phase leaves behind by setting state on a CoreFixture, running the
 * phase, and reading back the root's listener bits, its key bindings, the queued node events and
 * the view updates. KeyPhaseTest holds the shared helpers, and the fixtures derived from it each
 * add a small element tree or ways to bind and fire keys. The phase works from change flags and
 * remembered values, so a test either raises the flag itself or changes something the phase
 * compares. Tests that write the overlay stack's published state by hand run key_and_inset_phase
 * alone, because frame_update also runs the overlay step that publishes it. Queues are drained and
 * view updates cleared before a check that a second run does nothing.
 */
#include "qel_core/frame/key_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qel_core/commands/host_filter.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/events/key_routing.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/tree/node_events.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/keymap/key_capture.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::frame {
namespace {

using records::EventKind;
using records::NodeId;
namespace pv = messages;

constexpr std::uint8_t kInputKind = 6;

// The listener refresh only asks whether a handler list is empty, so a handler that does nothing
// is enough to make the root listen.
class NoopHandler final : public components::EventHandler {
 public:
  void call(const records::EventPayload&) override {}
};

// The action repeats the key, so a binding can be followed by its key alone. A non-zero `second`
// sends the binding to the record's second list instead of the capture list.
tree::RootKeyBinding binding(std::uint32_t key, std::uint8_t group = 0, std::uint8_t second = 0) {
  return {.kind = 2, .modifiers = 0, .key = key, .action = key, .group = group, .second_list = second};
}

// Keeps the list's order, because the order of the capture list is part of what the tests check.
std::vector<std::uint32_t> keys_of(const tree::RootKeyBindings& list) {
  std::vector<std::uint32_t> out;
  for (const tree::RootKeyBinding& b : list) out.push_back(b.key);
  return out;
}

class KeyPhaseTest : public ::testing::Test {
 protected:
  // The phase notices a new key map by the address of its payload, not by its contents. The new
  // list is allocated while the core still holds the old one, so its address differs from that of
  // the map it replaces, even when the bindings are equal.
  void key_map(tree::RootKeyBindings bindings) {
    messages::PropValue value;
    value.kind = pv::to_byte(pv::PropKind::Keymap);
    // The payload has to be stored as a shared_ptr<const void>: the phase looks for exactly that
    // alternative and treats anything else as no key map.
    value.payload = std::shared_ptr<const void>(std::make_shared<tree::RootKeyBindings>(std::move(bindings)));
    f.core.components.keymap = std::move(value);
  }
  // The keys of the capture list the root holds.
  std::vector<std::uint32_t> captured() {
    // A root without a list and a root with an empty list both give an empty vector here.
    const auto& kept = f.core.dispatcher.root_settings().key_bindings;
    return kept ? keys_of(*kept) : std::vector<std::uint32_t>{};
  }
  // The key states told to the platform since the last look, as
  // "node handler target".
  std::vector<std::string> key_states() {
    std::vector<std::string> out;
    // Taking the events empties the queue, including the events of other kinds that are skipped
    // below, so a second call tells only what came after the first.
    for (const tree::NodeEvent& e : f.core.dispatcher.node_events().take()) {
      if (e.kind != tree::kNodeEventKeyState) continue;
      // The word packs two values: the low 32 bits say whether keys are handled, the high 32 bits
      // name the target. A word of 0x400000001 from node 1 prints as "1 1 4".
      out.push_back(fmt::format("{} {} {}", e.node, e.word & 0xFFFFFFFF, e.word >> 32));
    }
    return out;
  }
  void frame() {
    // Asks the overlay step to look at every overlay again. Tests that must show a change is
    // noticed without this call frame_update directly.
    f.core.dispatcher.flags().overlay_refresh = true;
    frame_update(f.core);
  }
  // Reads the bit on the root element itself, so it shows the outcome of the applied listen
  // command and not what the phase meant to send.
  bool root_listens(std::uint8_t kind) { return f.core.tree().element(f.key(1)).listeners().has(kind); }
  // The platform blurs the element that had focus, then focuses `id`.
  void focus(NodeId id) {
    // `focused_` is the only memory of who has the focus. A test that blurs an element through
    // report() must reset it, or the next focus() blurs that element a second time.
    if (focused_) report(*focused_, 0);
    report(id, 0x4);
    focused_ = id;
  }
  void report(NodeId id, std::uint16_t state) {
    (void)events::handle_event(nullptr, f.core, messages::EngineEvent(messages::InteractionState{id, state}));
  }
  std::optional<NodeId> focused_;
  // The key bindings the root holds after the phase, as (key, action).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> root_bindings() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (const auto& kept = f.core.dispatcher.root_settings().key_bindings) {
      for (const tree::RootKeyBinding& b : *kept) out.emplace_back(b.key, b.action);
    }
    return out;
  }
  // Key and action must both match, so an escape binding that carries another action does not
  // count.
  bool escape_bound() {
    const auto kept = root_bindings();
    return std::find(kept.begin(), kept.end(), std::pair{kEscapeKeyCode, kDismissOverlayAction}) != kept.end();
  }
  // The element takes every key, or only the listed keystrokes.
  void capture(NodeId id, std::uint8_t code, std::vector<std::string> strokes = {}) {
    auto keys = std::make_shared<std::vector<input::Keystroke>>();
    // The parse result is dereferenced at once, so each keystroke passed in must be one that
    // parses.
    for (const std::string& s : strokes) keys->push_back(*input::parse_keystroke(s, false));
    messages::PropValue value;
    value.kind = pv::to_byte(pv::PropKind::CaptureKeys);
    value.payload = std::shared_ptr<const void>(std::make_shared<pv::KeyCapture>(pv::KeyCapture{code, keys}));
    // Goes through an applied command, so the element must have been created before its keys can
    // be set.
    f.apply({messages::SetNativeProp(id, std::move(value))});
  }

  testing::CoreFixture f;
};

TEST_F(KeyPhaseTest, TheRootListensToBackPressesWhileSomethingNeedsThem) {
  struct Case {
    const char* name;
    bool script;
    bool handler;
    bool overlay;
    bool listens;
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, false, false},
      {"the script", true, false, false, true},
      {"a handler", false, true, false, true},
      {"an overlay dismissed by back", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    components::ComponentState& cs = f.core.components;
    cs.app_script_listens[state::kBackPressList] = c.script;
    // The cases share one fixture, so the handler of an earlier case has to go before the next one
    // is set up.
    cs.app_event_listeners[state::kBackPressList].clear();
    if (c.handler) cs.app_event_listeners[state::kBackPressList].emplace_back(new NoopHandler);
    cs.overlays_want_back_press = c.overlay;
    // The script's bit and the handler list are written directly, which marks nothing as changed.
    // Without the flag the phase would skip the list. Only the overlay case would raise it by
    // itself, through note_overlay_states.
    f.core.key_phase.lists_changed[state::kBackPressList] = true;
    key_and_inset_phase(f.core);
    EXPECT_EQ(root_listens(commands::kBackPressEvent), c.listens);
    // The flag is taken when it is read, whether the root ends up listening or not.
    EXPECT_FALSE(f.core.key_phase.lists_changed[state::kBackPressList]);
  }
  // Without the list's change flag, nothing is applied.
  f.core.components.app_event_listeners[state::kBackPressList].emplace_back(new NoopHandler);
  // The last case left this true and the phase has already seen it, so writing true again is no
  // change and the flag stays down.
  f.core.components.overlays_want_back_press = true;
  // Clears the root's bit behind the phase's back. A refresh would set it again, as a handler and
  // an overlay both ask for it, so a bit that stays clear proves that no refresh ran.
  f.apply({messages::SetEventListening{1, commands::kBackPressEvent, 0}});
  key_and_inset_phase(f.core);
  EXPECT_FALSE(root_listens(commands::kBackPressEvent));
}

TEST_F(KeyPhaseTest, AnOverlayDismissedByBackMakesTheRootListenWhileItIsUp) {
  f.create(2, messages::element_kind::kOverlay);
  f.listen(2, static_cast<std::uint8_t>(EventKind::BackRequest));
  f.insert(1, 2);
  frame_update(f.core);
  EXPECT_TRUE(root_listens(commands::kBackPressEvent));
  // The overlay listens to BackRequest and not to Cancel, so it wants the back press but not
  // Escape, and no key has to be captured.
  EXPECT_FALSE(root_listens(commands::kKeyCommandEvent));
  // The stack publishes that no overlay is dismissed by back any more.
  f.core.tree().overlays().back_dismissible = false;
  // No flag is raised by hand: note_overlay_states compares the published value with the one it
  // saw last and marks the back list itself.
  key_and_inset_phase(f.core);
  EXPECT_FALSE(root_listens(commands::kBackPressEvent));
}

TEST_F(KeyPhaseTest, BackProgressFollowsItsHandlersAndTheScript) {
  components::ComponentState& cs = f.core.components;
  cs.app_event_listeners[state::kBackProgressList].emplace_back(new NoopHandler);
  f.core.key_phase.lists_changed[state::kBackProgressList] = true;
  frame_update(f.core);
  EXPECT_TRUE(root_listens(commands::kBackProgressEvent));
  cs.app_event_listeners[state::kBackProgressList].clear();
  cs.overlays_want_back_press = true;  // back progress does not follow overlays
  // Raised again so that the refresh runs and decides against listening. Otherwise the old bit
  // would simply stay.
  f.core.key_phase.lists_changed[state::kBackProgressList] = true;
  frame_update(f.core);
  EXPECT_FALSE(root_listens(commands::kBackProgressEvent));
}

// root > dialog (an overlay that closes on escape) > box > {field (a text
// input), button}; outside (beside the dialog) under the root.
class EscapeTest : public KeyPhaseTest {
 protected:
  void SetUp() override {
    f.create(2, messages::element_kind::kOverlay);
    f.create(3);
    f.create(4, kInputKind);
    f.create(5);
    f.create(6);
    f.insert(1, 2);
    f.insert(2, 3);
    f.insert(3, 4);
    f.insert(3, 5);
    f.insert(1, 6);
    // Listening to Cancel is what makes the dialog want Escape. The overlay step publishes that as
    // escape_wanted in the first frame, so tests run a frame before they rely on it.
    f.listen(2, static_cast<std::uint8_t>(EventKind::Cancel));
  }
};

TEST_F(EscapeTest, TheEscapeBindingStaysWhileTheFocusIsInATextInputOfTheDialog) {
  capture(4, 1);  // a text input never takes escape for itself
  focus(4);
  frame_update(f.core);
  // If the dialog did not want Escape, the consumed state below would be false for the wrong
  // reason.
  ASSERT_TRUE(f.core.tree().overlays().escape_wanted) << "the overlay step placed the dialog";
  EXPECT_FALSE(f.core.key_phase.escape_consumed_in_focus);
  EXPECT_TRUE(escape_bound());
  // The escape binding alone is reason enough for the root to listen to key commands.
  EXPECT_TRUE(root_listens(commands::kKeyCommandEvent));
}

TEST_F(EscapeTest, AnElementThatBindsEscapeLeavesTheBindingOutUntilTheFocusLeavesIt) {
  struct Case {
    const char* name;
    std::uint8_t code;
    std::vector<std::string> strokes;
    NodeId captured;
    NodeId focused;
    bool consumed;
  };
  // A case consumes Escape only if the focused element, or one between it and the dialog, takes
  // the plain key. "shift+escape" is a different keystroke, keys that produce text do not include
  // Escape, and element 6 lies outside the dialog.
  const std::vector<Case> cases = {
      {"the focused element takes every key", 1, {}, 5, 5, true},
      {"the focused element lists escape", 2, {"ctrl+k", "escape"}, 5, 5, true},
      {"an element between it and the dialog takes every key", 1, {}, 3, 5, true},
      {"the list holds other keys", 2, {"shift+escape"}, 5, 5, false},
      {"keys that produce text", 3, {}, 5, 5, false},
      {"the focus outside the dialog", 1, {}, 6, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture(c.captured, c.code, c.strokes);
    focus(c.focused);
    frame_update(f.core);
    EXPECT_EQ(f.core.key_phase.escape_consumed_in_focus, c.consumed);
    // The dialog stays open in all cases, so the binding is present exactly when the focus does
    // not consume Escape.
    EXPECT_EQ(escape_bound(), !c.consumed);
    // The focus leaves for the text input: the binding comes back.
    focus(4);
    frame_update(f.core);
    // In the third case box 3 still takes every key and is an ancestor of field 4, yet the state
    // is cleared: a focused text input settles the question by itself.
    EXPECT_FALSE(f.core.key_phase.escape_consumed_in_focus);
    EXPECT_TRUE(escape_bound());
    // Takes the capture off again, so that the next case depends only on its own element.
    capture(c.captured, 0);
  }
}

TEST_F(EscapeTest, ClosingTheDialogClearsTheConsumedStateAndRebuildsTheKeyCommands) {
  capture(5, 1);
  focus(5);
  frame_update(f.core);
  ASSERT_TRUE(f.core.key_phase.escape_consumed_in_focus);
  // The overlay step publishes that the dialog closed.
  f.core.tree().overlays().escape_wanted = false;
  key_and_inset_phase(f.core);
  // Element 5 still has the focus and still takes every key. With no overlay wanting Escape there
  // is nothing left to consume.
  EXPECT_FALSE(f.core.key_phase.escape_consumed_in_focus);
  // Escape was missing before because the focus consumed it, and it is missing now because nobody
  // wants it. With the list empty, the root has no need for key commands either.
  EXPECT_FALSE(escape_bound());
  EXPECT_FALSE(root_listens(commands::kKeyCommandEvent));
}

TEST_F(KeyPhaseTest, TheScriptsKeyMapIsKeptInTheRebuiltKeyCommands) {
  auto script_map = [&](std::uint32_t key) { key_map({{.kind = 2, .modifiers = 1, .key = key, .action = 3}}); };
  using Bindings = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  script_map(65);
  f.core.tree().overlays().escape_wanted = true;
  key_and_inset_phase(f.core);
  // The script's binding comes first and the escape binding last.
  EXPECT_EQ(root_bindings(), (Bindings{{65, 3}, {kEscapeKeyCode, kDismissOverlayAction}}));
  // The script's own command holds its bindings only; the next phase sees
  // a new key map and merges it with the escape binding again, as a forced
  // rebuild does.
  script_map(66);
  // This command replaces the root's whole list, escape binding included. Escape stays lost until
  // the phase builds the list again.
  f.apply({messages::SetNativeProp(1, messages::clone_prop_value(*f.core.components.keymap))});
  EXPECT_EQ(root_bindings(), (Bindings{{66, 3}}));
  key_and_inset_phase(f.core);
  EXPECT_EQ(root_bindings(), (Bindings{{66, 3}, {kEscapeKeyCode, kDismissOverlayAction}}));
  f.apply({messages::SetNativeProp(1, messages::clone_prop_value(*f.core.components.keymap))});
  // The command above changed the root's list but not the key map held by the components, so the
  // phase would see the same payload address and return early. The forced flag makes it rebuild
  // anyway.
  f.core.key_phase.key_commands_forced = true;
  key_and_inset_phase(f.core);
  EXPECT_EQ(root_bindings(), (Bindings{{66, 3}, {kEscapeKeyCode, kDismissOverlayAction}}));
  EXPECT_FALSE(f.core.key_phase.key_commands_forced) << "one rebuild";
}

using KeyCaptureTest = KeyPhaseTest;

TEST_F(KeyCaptureTest, TheGlobalGroupComesAfterTheOtherEntriesAndEscapeLast) {
  // The record is made of the capture list, the second list and the flag. Binding 2 is placed in
  // the middle on purpose, to show that the global group is moved behind the others.
  f.core.key_phase.capture.base = std::make_shared<const tree::KeyCaptureRecord>(
      tree::KeyCaptureRecord{{binding(1), binding(2, keymap::kGlobalGroup), binding(3)}, {binding(4)}, 0});
  key_map({binding(10, keymap::kGlobalGroup), binding(11), binding(12, 0, 1), binding(13)});
  f.core.tree().overlays().escape_wanted = true;
  const std::shared_ptr<const tree::KeyCaptureRecord> record = keymap::build_key_capture(f.core);
  // Entries outside the global group come first, 1 and 3 from the base and then 11 and 13 from the
  // key map. The global ones follow in the same order, 2 and then 10. Binding 12 is marked for the
  // second list and is absent here.
  EXPECT_EQ(keys_of(record->capture), (std::vector<std::uint32_t>{1, 3, 11, 13, 2, 10, kEscapeKeyCode}));
  EXPECT_EQ(record->capture.back().action, kDismissOverlayAction);
  EXPECT_EQ(keys_of(record->second), (std::vector<std::uint32_t>{4, 12})) << "marked bindings in their order";
  EXPECT_EQ(record->flag, 0);
  // Through the phase, the root holds the same list.
  key_and_inset_phase(f.core);
  EXPECT_EQ(captured(), (std::vector<std::uint32_t>{1, 3, 11, 13, 2, 10, kEscapeKeyCode}));
}

TEST_F(KeyCaptureTest, WithNothingToAddTheWindowGetsTheBaseListItself) {
  const auto base = std::make_shared<const tree::KeyCaptureRecord>(tree::KeyCaptureRecord{{binding(1)}, {}, 0});
  f.core.key_phase.capture.base = base;
  f.core.key_phase.lists_changed[state::kKeyCommandList] = true;
  // Compares the pointers, so an equal copy would fail.
  EXPECT_EQ(keymap::build_key_capture(f.core), base) << "shared, not copied";
  // build_key_capture is what clears this flag. The phase itself only reads it, so without the
  // build the list would be rebuilt on each frame.
  EXPECT_FALSE(f.core.key_phase.lists_changed[state::kKeyCommandList]);
  key_map({});
  EXPECT_EQ(keymap::build_key_capture(f.core), base) << "an empty key map adds nothing";
  // Escape alone is the whole list without a base list.
  f.core.key_phase.capture.base.reset();
  f.core.tree().overlays().escape_wanted = true;
  EXPECT_EQ(keys_of(keymap::build_key_capture(f.core)->capture), std::vector<std::uint32_t>{kEscapeKeyCode});
}

TEST_F(KeyCaptureTest, ANewKeyMapIsCapturedAtTheNextFrameWithEscapeKept) {
  f.core.tree().overlays().escape_wanted = true;
  key_and_inset_phase(f.core);
  EXPECT_EQ(captured(), std::vector<std::uint32_t>{kEscapeKeyCode});
  key_map({binding(20)});
  // No flag is set for the new key map: its payload address differs from the one the phase kept,
  // and that alone causes the rebuild.
  key_and_inset_phase(f.core);
  EXPECT_EQ(captured(), (std::vector<std::uint32_t>{20, kEscapeKeyCode}));
  EXPECT_TRUE(root_listens(commands::kKeyCommandEvent));
  // An unchanged frame hands nothing over again.
  f.core.dispatcher.node_events().take();
  key_and_inset_phase(f.core);
  // The payload address is the same and no flag is up, so the refresh returns before it applies a
  // command. The queue was drained just before, so any event found here would come from this run.
  EXPECT_TRUE(f.core.dispatcher.node_events().take().empty());
}

TEST_F(EscapeTest, AnOpenCancelOverlayAddsEscapeLastUnlessAModalOrTheFocusTakesIt) {
  struct Case {
    const char* name;
    bool modal_open;
    std::optional<NodeId> focus;
    std::uint8_t capture_code;  // of the focused element
    bool escape;
  };
  // The last two cases differ only in the focused element. Both take every key, but a text input
  // never claims Escape, so the binding stays for field 4 and goes for button 5.
  const std::vector<Case> cases = {
      {"nothing else", false, std::nullopt, 0, true},
      {"a modal open in its window", true, std::nullopt, 0, false},
      {"the focused button binds every key", false, 5, 1, false},
      {"the focused text input binds every key", false, 4, 1, true},
  };
  key_map({binding(65)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.modal_open) {
      f.create(9, messages::element_kind::kModal);
      // The modal hangs under the root beside the dialog, which puts it in the dialog's window.
      // The dialog then stops wanting Escape although it is still open.
      f.insert(1, 9);
    }
    if (c.focus) {
      capture(*c.focus, c.capture_code);
      focus(*c.focus);
    }
    frame();
    const std::vector<std::uint32_t> expected =
        c.escape ? std::vector<std::uint32_t>{65, kEscapeKeyCode} : std::vector<std::uint32_t>{65};
    EXPECT_EQ(captured(), expected);
    // Back to the plain dialog.
    if (c.modal_open) {
      f.remove(1, 9);
      f.release(9);
    }
    if (c.focus) {
      capture(*c.focus, 0);
      report(*c.focus, 0);
      // The blur went through report(), so the remembered focus has to be dropped by hand.
      focused_.reset();
    }
    frame();
    // Each case ends by showing that Escape is back, so the next one is known to start from the
    // plain dialog.
    EXPECT_EQ(captured(), (std::vector<std::uint32_t>{65, kEscapeKeyCode}));
  }
}

TEST_F(EscapeTest, ClosingTheOverlayTakesEscapeOutAtTheNextFrame) {
  frame();
  ASSERT_EQ(captured(), std::vector<std::uint32_t>{kEscapeKeyCode});
  EXPECT_TRUE(root_listens(commands::kKeyCommandEvent));
  // The dialog is hidden but not removed: it stays in the tree and still listens to Cancel. Escape
  // leaves only because the overlay is no longer shown.
  f.style(2, {{"display", style::StyleInput::str("none")}});
  frame_update(f.core);
  EXPECT_EQ(captured(), std::vector<std::uint32_t>{}) << "without asking the overlay step to look at every overlay";
  EXPECT_FALSE(root_listens(commands::kKeyCommandEvent)) << "nothing else asks for key commands";
}

// root 1 > 2 > 3 > 4; root > modal 5 (in a window of its own) > 6.
class KeyScopeTest : public KeyPhaseTest {
 protected:
  void SetUp() override {
    for (NodeId id : {2, 3, 4, 6}) f.create(id);
    f.create(5, messages::element_kind::kModal);
    f.insert(1, 2);
    f.insert(2, 3);
    f.insert(3, 4);
    f.insert(1, 5);
    f.insert(5, 6);
    // Indexing creates the entry, and the entry is what gives modal 5 a window of its own. Without
    // it the key scope of element 6 would reach up to the root.
    f.core.windows[5];
  }
  void key_down(NodeId id, bool on) {
    f.apply({messages::SetEventListening{id, static_cast<std::uint8_t>(EventKind::KeyDown), std::uint8_t(on)}});
  }
};

TEST_F(KeyScopeTest, AnElementHandlesKeysWhenItOrAnAncestorInItsScopeDoes) {
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 4), 0);
  key_down(2, true);
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 4), 1) << "an ancestor listens to key-down";
  // An unknown id answers 0, while env_value stops the thread for a key that names no element.
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 99), 0) << "no such element";
  struct Case {
    const char* name;
    std::uint8_t code;
    std::vector<std::string> strokes;
    std::uint8_t handler;
  };
  // Element 2 must be silent here, or it would answer for element 4 whatever element 3 captures.
  key_down(2, false);
  const std::vector<Case> cases = {
      {"every key", 1, {}, 1},
      {"the keys that make text", 3, {}, 1},
      {"a list of keystrokes", 2, {"ctrl+k"}, 1},
      {"no key", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture is set on element 3 and the question is asked of its child 4, so each answer has
    // to come from an ancestor.
    capture(3, c.code, c.strokes);
    EXPECT_EQ(keymap::key_handler_in_scope(f.core, 4), c.handler);
  }
  // An empty list answers no, before an ancestor that listens is reached.
  key_down(2, true);
  capture(3, 2, {});
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 4), 0);
  // Keys do not leave a window: the root's handler is outside the modal's
  // scope, unless the modal has no window of its own.
  key_down(1, true);
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 6), 0);
  key_down(5, true);
  // The modal is part of its own scope. Only what lies above it is cut off.
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 6), 1);
  key_down(5, false);
  // The root still listens from above. With the window entry gone, the way up from 6 passes modal
  // 5 and reaches it.
  f.core.windows.erase(5);
  EXPECT_EQ(keymap::key_handler_in_scope(f.core, 6), 1);
}

TEST_F(KeyScopeTest, EachWindowRootTellsItsKeyStateWhenItChanges) {
  key_and_inset_phase(f.core);
  EXPECT_EQ(key_states(), std::vector<std::string>{}) << "no scope handles keys";
  key_down(3, true);
  focus(4);
  key_and_inset_phase(f.core);
  // The root does not listen itself. Element 4 has the focus and its parent 3 listens to key-down,
  // which is enough for the window's scope.
  EXPECT_EQ(key_states(), std::vector<std::string>{"1 1 4"}) << "the main root's target is the focused element";
  key_and_inset_phase(f.core);
  EXPECT_EQ(key_states(), std::vector<std::string>{}) << "unchanged";
  key_down(5, true);
  key_and_inset_phase(f.core);
  EXPECT_EQ(key_states(), std::vector<std::string>{"5 1 5"}) << "the modal's window, its own target";
  key_down(3, false);
  key_and_inset_phase(f.core);
  // The focus has not moved, so the target is still 4 and only the handler part changes. The
  // modal's state is the same as before and is not told again.
  EXPECT_EQ(key_states(), std::vector<std::string>{"1 0 4"});
}

TEST_F(KeyScopeTest, APlacedOverlayTellsWhetherItsParentsScopeHandlesKeys) {
  f.create(7, messages::element_kind::kOverlay);
  f.insert(3, 7);
  key_down(2, true);
  f.core.dispatcher.flags().overlay_refresh = true;
  frame_update(f.core);
  // The target is the overlay's parent 3, and the 1 comes from element 2 above it, not from the
  // overlay.
  EXPECT_EQ(key_states(), std::vector<std::string>{"7 1 3"});
  // Only a placement change asks again, and an unchanged state is not told.
  key_down(2, false);
  frame_update(f.core);
  EXPECT_EQ(key_states(), std::vector<std::string>{});
  // Set by hand in place of a real move of the overlay. The phase clears it once it has asked
  // again.
  f.core.tree().overlays().placements_changed = true;
  key_and_inset_phase(f.core);
  EXPECT_EQ(key_states(), std::vector<std::string>{"7 0 3"});
  EXPECT_FALSE(f.core.tree().overlays().placements_changed);
}

class InsetTest : public KeyPhaseTest {
 protected:
  void SetUp() override {
    f.create(2);
    f.create(3);
    f.insert(1, 2);
    f.insert(1, 3);
    state::EnvRecord keyboard;
    keyboard.units[0] = kKeyboardInsetUnit;
    // The record is stored directly, without a class that uses env(). Its remembered value starts
    // at 0, which agrees with an inset of 0, so only a later change restyles the element.
    f.core.key_phase.env_users[2] = keyboard;
    state::EnvRecord top;
    // Unit 0 is the top safe-area inset.
    top.units[0] = 0;
    f.core.key_phase.env_users[3] = top;
  }
  std::vector<std::string> transactions() {
    std::vector<std::string> out;
    for (const records::ViewUpdate& u : f.core.view_updates()) {
      // Updates of other kinds, such as the RemoveView entries the tests add, are left out.
      if (const auto* t = u.get_if<records::Transaction>()) {
        const bool keyboard = t->animation && t->animation->update &&
                              t->animation->update->curve == records::TransitionCurve(records::SimpleCurve::Keyboard);
        // Prints id, curve and duration. The keyboard's own animation carries no transaction id
        // and shows as -1, so 250 ms gives "-1 keyboard 250".
        out.push_back(fmt::format("{} {} {}", t->id == records::kNoTransaction ? -1 : std::int64_t(t->id),
                                  keyboard ? "keyboard" : "other",
                                  t->animation && t->animation->update ? t->animation->update->duration_ms : 0.0f));
      }
    }
    return out;
  }
};

TEST_F(InsetTest, AKeyboardInsetChangeRestylesItsUsersAndSendsTheKeyboardAnimationFirst) {
  f.core.view_updates().clear();
  // Puts something in the list for the animation to go ahead of. In an empty list, being first
  // would prove nothing.
  f.core.view_updates().emplace_back(records::RemoveView{9});
  f.core.key_phase.keyboard_animation_value = 250;
  f.core.key_phase.keyboard_inset = 300;
  const std::uint64_t before = f.core.tree().class_context().restyles;
  // Element 2 remembers 0 and now gets 300, so it is restyled and the keyboard counts as changed.
  // No animation is pending and the keyboard's duration is above 0, so a 250 ms keyboard
  // transition is put at the front.
  key_and_inset_phase(f.core);
  EXPECT_EQ(f.core.tree().class_context().restyles - before, 1u) << "only the keyboard inset's user";
  EXPECT_EQ(f.core.key_phase.env_users.at(2).values[0], 300.0f);
  ASSERT_FALSE(f.core.view_updates().empty());
  EXPECT_EQ(f.core.view_updates().front().tag(), records::ViewUpdateTag::Transaction);
  EXPECT_EQ(transactions(), std::vector<std::string>{"-1 keyboard 250"});
  // Sending the keyboard's animation writes its transition into the pending slot but sets no id.
  // The id is what would make a later frame send it.
  EXPECT_FALSE(f.core.key_phase.pending_layout_animation.id) << "the keyboard's animation is no pending one";
  // Unchanged insets: nothing is restyled or sent.
  f.core.view_updates().clear();
  key_and_inset_phase(f.core);
  EXPECT_EQ(f.core.tree().class_context().restyles - before, 1u);
  EXPECT_TRUE(transactions().empty());
}

TEST_F(InsetTest, ASafeAreaChangeRestylesItsUserWithoutAnAnimation) {
  f.core.components.window_insets = {20, 0, 0, 0};
  // With a duration set, the only reason for no animation is that a safe-area change does not
  // count as a keyboard change.
  f.core.key_phase.keyboard_animation_value = 250;
  const std::uint64_t before = f.core.tree().class_context().restyles;
  key_and_inset_phase(f.core);
  EXPECT_EQ(f.core.tree().class_context().restyles - before, 1u);
  EXPECT_EQ(f.core.key_phase.env_users.at(3).values[0], 20.0f);
  EXPECT_TRUE(transactions().empty());
}

TEST_F(KeyPhaseTest, EnvValuesTakeTheNearestRuleOnTheWayUp) {
  // root 1 > override holder 4 > screen 5 > view 6; root > modal 7 > view 8;
  // root > view 9 > view 10.
  for (NodeId id = 4; id <= 10; ++id) {
    f.create(id, id == 5 ? messages::element_kind::kScreen
                         : id == 7 ? messages::element_kind::kModal : messages::element_kind::kView);
  }
  for (const auto& [parent, child] : std::vector<std::pair<NodeId, NodeId>>{
           {1, 4}, {4, 5}, {5, 6}, {1, 7}, {7, 8}, {1, 9}, {9, 10}}) {
    f.insert(parent, child);
  }
  components::ComponentState& cs = f.core.components;
  cs.window_insets = {30, 4, 20, 2};
  struct Case {
    NodeId node;
    std::array<float, 4> insets;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.node);
      // A cache belongs to one element. env_value does not check whose insets it holds, so reusing
      // it for the next case would return this element's values.
      tree::classes::EnvInsetCache cache;
      for (std::uint8_t side = 0; side < 4; ++side) {
        EXPECT_EQ(env_value(f.core, f.key(c.node), cache, side), c.insets[side]) << int(side);
      }
      EXPECT_TRUE(cache.present);
    }
  };
  check({{6, {0, 4, 20, 2}}, {8, {30, 4, 20, 2}}, {10, {30, 4, 20, 2}}, {1, {30, 4, 20, 2}}});
  // An override above the screen: the screen's rule comes first on the way.
  cs.inset_overrides[4] = {1, 1, 1, 1};
  cs.inset_overrides[9] = {7, 8, 9, 10};
  // Element 6 gets the window's 4, 20 and 2 and not the 1s of element 4, because the way up from 6
  // meets screen 5 first. Element 4 uses its own override, and 10 takes that of its parent 9.
  check({{6, {0, 4, 20, 2}}, {4, {1, 1, 1, 1}}, {10, {7, 8, 9, 10}}, {8, {30, 4, 20, 2}}});

  // A filled cache answers without walking again.
  tree::classes::EnvInsetCache cache;
  EXPECT_EQ(env_value(f.core, f.key(10), cache, 0), 7.0f);
  cs.inset_overrides.erase(9);
  // The first call stored all four values of the override, 7, 8, 9 and 10. The override is gone by
  // now, so the 9 can only come from the cache; resolving again would give the window's 20.
  EXPECT_EQ(env_value(f.core, f.key(10), cache, 2), 9.0f);

  // The keyboard inset: 0 while none shows or the height is not positive.
  tree::classes::EnvInsetCache unused;
  // NaN is not greater than 0, so it ends up as 0 just like the negative height.
  for (const auto& [height, expected] : std::vector<std::pair<float, float>>{{0, 0}, {300, 300}, {-5, 0}, {NAN, 0}}) {
    f.core.key_phase.keyboard_inset = height;
    EXPECT_EQ(env_value(f.core, f.key(6), unused, kKeyboardInsetUnit), expected) << height;
  }
  // The keyboard value is returned before the cache is looked at, so it neither fills nor needs
  // it.
  EXPECT_FALSE(unused.present);
  EXPECT_EQ(env_value(f.core, f.key(6), unused, kNoInsetUnit), 0.0f);
}

// The keyboard inset is 0 at and below a keyboard stop, even while the
// keyboard shows; beside it the keyboard's height stays.
TEST_F(KeyPhaseTest, NoKeyboardInsetAtOrBelowAKeyboardStop) {
  // root 1 > stop 4 > view 5 > view 6; root > view 7.
  for (NodeId id = 4; id <= 7; ++id) f.create(id);
  for (const auto& [parent, child] : std::vector<std::pair<NodeId, NodeId>>{{1, 4}, {4, 5}, {5, 6}, {1, 7}}) {
    f.insert(parent, child);
  }
  tree::node_extra_mut(f.core.tree().element_mut(f.key(4))).keyboard_stop = true;
  f.core.key_phase.keyboard_inset = 300;
  // The walk starts at the element itself, so stop 4 gives 0 for itself as well as for 5 and 6
  // below it. From 7 the way up is only root 1, and both keep 300.
  for (const auto& [node, expected] : std::vector<std::pair<NodeId, float>>{{4, 0}, {5, 0}, {6, 0}, {7, 300}, {1, 300}}) {
    tree::classes::EnvInsetCache cache;
    EXPECT_EQ(env_value(f.core, f.key(node), cache, kKeyboardInsetUnit), expected) << node;
  }
}

TEST_F(InsetTest, AnElementGoneOrFreedLeavesTheUsers) {
  f.core.key_phase.env_users[3].free = true;
  // No element has this id. Record 3 is the opposite case: its element exists, but the record is
  // marked free.
  f.core.key_phase.env_users[77] = {};
  // The ids are copied out before the records are visited, so both entries can be erased during
  // the same pass.
  key_and_inset_phase(f.core);
  EXPECT_EQ(f.core.key_phase.env_users.size(), 1u);
  EXPECT_TRUE(f.core.key_phase.env_users.contains(2));
}

TEST_F(InsetTest, ThePendingLayoutAnimationIsSentOnceAheadOfTheFrame) {
  f.core.key_phase.pending_layout_animation.id = 5;
  f.core.key_phase.pending_layout_animation.animation.update =
      records::LayoutTransition{records::SimpleCurve::Linear, records::LayoutProperty::Opacity, 120, 0};
  f.core.key_phase.keyboard_animation_value = 250;
  // The keyboard inset changes in the same frame, so both animations could be sent. The keyboard's
  // is used only while no id is pending.
  f.core.key_phase.keyboard_inset = 300;
  f.core.view_updates().emplace_back(records::RemoveView{9});
  key_and_inset_phase(f.core);
  EXPECT_EQ(f.core.view_updates().front().tag(), records::ViewUpdateTag::Transaction);
  EXPECT_EQ(transactions(), std::vector<std::string>{"5 other 120"}) << "the pending one wins over the keyboard's";
  // The id is kept as current because the animation has an update transition. One without create,
  // update or remove would leave it empty.
  EXPECT_EQ(f.core.key_phase.current_layout_animation.id, std::optional<std::uint32_t>(5));
  EXPECT_FALSE(f.core.key_phase.pending_layout_animation.id);
  f.core.view_updates().clear();
  // The id was taken when the animation was sent, and the keyboard inset is now the remembered
  // one, so neither branch has anything to send.
  key_and_inset_phase(f.core);
  EXPECT_TRUE(transactions().empty());
}


// The components' key bindings on the executor: captured after the
// script's key map, taken out again when unbound, and a key command naming
// one runs its handler under the owner that bound it.
class ComponentKeysTest : public KeyPhaseTest {
 protected:
  // Returns the binding's id. Its key commands carry kFirstKeyBindingAction plus that id, which is
  // how command() addresses it.
  std::uint32_t bind(std::string_view keystroke, std::function<void()> handler, reactive::OptionalHandle scope) {
    executor::KeyBinding b;
    b.keystroke = std::make_shared<const std::string>(keystroke);
    b.parsed = *input::parse_keystroke(keystroke, false);
    b.flag = 1;
    b.options = 2;
    b.handler = std::make_shared<const std::function<void()>>(std::move(handler));
    b.scope = scope;
    return executor::bind_key(*f.executor, std::move(b));
  }
  // Answers whether the event was taken as a component's binding, which does not mean that a
  // handler ran: an unbound id is taken too. The action is a double, so a value that is no whole
  // number can be tried.
  bool command(double action) {
    records::FieldList fields;
    fields.fields.push_back({std::string(events::kKeyCommandAction), action});
    return events::take_component_key_command(
        f.core, records::ElementEvent{std::move(fields), records::kRootNode, records::EventKind::KeyCommand});
  }
};

TEST_F(ComponentKeysTest, BindingsAreCapturedAfterTheScriptsAndRunUnderTheirOwner) {
  using Bindings = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  key_map({{.kind = 2, .modifiers = 0, .key = 65, .action = 3}});
  reactive::RuntimeScope scope(f.runtime);
  reactive::NewOwnerGuard made = reactive::enter_new_owner();
  const reactive::OptionalHandle owner = made.new_owner;
  made.armed = false;  // the owner outlives the guard
  reactive::leave_new_owner(made);
  // The bindings below are made under this owner, so it has to be still alive after its guard has
  // been left.
  ASSERT_TRUE(reactive::is_live_handle(owner));
  std::vector<std::string> ran;
  const std::uint32_t right = bind("right", [&] {
    // Looks up the current owner while the handler runs, which shows that the command enters the
    // owner that made the binding.
    ran.push_back(reactive::current_owner_handle().index == owner.index ? "right under its owner" : "right elsewhere");
  }, owner);
  const std::uint32_t home = bind("shift+home", [&] { ran.push_back("shift+home"); }, owner);
  EXPECT_NE(right, home);

  key_and_inset_phase(f.core);
  const auto kept = f.core.dispatcher.root_settings().key_bindings;
  ASSERT_TRUE(kept);
  // The script's binding stays first and the components' follow in the order they were bound.
  EXPECT_EQ(root_bindings(), (Bindings{{65, 3},
                                       {0x27, executor::kFirstKeyBindingAction + right},
                                       {0x24, executor::kFirstKeyBindingAction + home}}));
  EXPECT_EQ((*kept)[2].modifiers, 4) << "shift";
  EXPECT_EQ((*kept)[1].kind, 2) << "the platform matches it";
  EXPECT_EQ((*kept)[1].focus, 1) << "option 2: it holds while a pressable element has the focus";
  EXPECT_TRUE(root_listens(commands::kKeyCommandEvent));

  EXPECT_TRUE(command(executor::kFirstKeyBindingAction + right));
  EXPECT_TRUE(command(executor::kFirstKeyBindingAction + home));
  EXPECT_FALSE(command(3)) << "the script's own binding goes on to the script";
  EXPECT_FALSE(command(tree::kDismissOverlayAction));
  EXPECT_FALSE(command(executor::kFirstKeyBindingAction + 0.5)) << "not an action word";
  // Two entries for five commands: the three that answered false ran nothing.
  EXPECT_EQ(ran, (std::vector<std::string>{"right under its owner", "shift+home"}));

  // Unbound, a binding leaves the capture list at the next phase and its
  // late key command runs nothing; the list empty, the root stops
  // listening unless the script's map still needs it.
  executor::unbind_key(*f.executor, right);
  // Unbinding an id that is already gone changes nothing; the other binding is still there
  // afterwards.
  executor::unbind_key(*f.executor, right);
  key_and_inset_phase(f.core);
  EXPECT_EQ(root_bindings(), (Bindings{{65, 3}, {0x24, executor::kFirstKeyBindingAction + home}}));
  // The command is still taken, so it is not passed on to the script, but the count below stays at
  // 2.
  EXPECT_TRUE(command(executor::kFirstKeyBindingAction + right));
  EXPECT_EQ(ran.size(), 2u);
  executor::unbind_key(*f.executor, home);
  key_map({});
  key_and_inset_phase(f.core);
  EXPECT_TRUE(root_bindings().empty());
  EXPECT_FALSE(root_listens(commands::kKeyCommandEvent));
  // An unchanged list hands nothing over again.
  f.core.dispatcher.node_events().take();
  key_and_inset_phase(f.core);
  // The phase takes this flag on each run while the executor has key bindings, so nothing is left
  // to take here.
  EXPECT_FALSE(executor::take_key_bindings_dirty(*f.executor));
}

TEST_F(ComponentKeysTest, AHandlerMayUnbindItselfAndIdsSkipThoseStillBound) {
  reactive::RuntimeScope scope(f.runtime);
  // Declared before the handler, which captures it by reference: the id is known only after bind()
  // returns.
  std::uint32_t self = 0;
  int runs = 0;
  self = bind("down", [&] {
    ++runs;
    executor::unbind_key(*f.executor, self);
  }, {});
  EXPECT_TRUE(command(executor::kFirstKeyBindingAction + self));
  // The first call removed the binding, so this one is taken without running the handler and the
  // count stays at 1.
  EXPECT_TRUE(command(executor::kFirstKeyBindingAction + self));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(f.executor->key_bindings->entries.empty());

  // Near the end of the id range the counter wraps to the first free id.
  const std::uint32_t kept = bind("up", [] {}, {});
  // The next id is the counter plus one, so this makes "left" get the last id of the range.
  f.executor->key_bindings->counter = executor::kLastKeyBindingId - 1;
  EXPECT_EQ(bind("left", [] {}, {}), executor::kLastKeyBindingId);
  // Puts the counter just before `kept`, so that `kept` is the first id tried. If `kept` is 1 the
  // place before it is the end of the range, and the counter wraps to reach it.
  f.executor->key_bindings->counter = kept - 1 == 0 ? executor::kLastKeyBindingId : kept - 1;
  const std::uint32_t next = bind("end", [] {}, {});
  EXPECT_NE(next, kept) << "an id still bound is skipped";
  // Ids start above 0, so the bare first action word names no binding.
  EXPECT_FALSE(executor::key_binding_of_action(executor::kFirstKeyBindingAction));
  EXPECT_FALSE(executor::key_binding_of_action(0xFFFF'FFFEu)) << "Escape's word is the core's";
}

}  // namespace
}  // namespace qel_core::frame

/*
 * Tests key bindings at two levels. The BoundKeysTest cases fill a KeyCaptureTables through
 * apply_key_event and ask bound_key directly, mostly in tables of cases with the expected action
 * id. The BoundKeyDispatchTest cases send the same list events through surface::apply_node_events,
 * press Escape through input::dispatch_key and read what reached the engine end. Both build their
 * events with list_event and their key records with key.
 */
#include "qel_platform_windows/key_bindings/bound_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_core/keymap/key_capture.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/surface/node_events.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::key_bindings {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;
namespace tree = qel_core::tree;

// The action id that the tests expect from Escape, both for kEscape and for the binding the core
// supplies.
constexpr std::uint32_t kDismiss = 0xFFFFFFFEu;

// The message decides whether the record is a key-down: WM_KEYUP gives one that bound_key refuses
// before it looks at the list.
keys::KeyRecord key(std::uint32_t message, std::uint32_t vk, std::uint32_t modifiers = 0) {
  return keys::make_key_record(message, vk, 1, 0, modifiers);
}

// The root's capture list event: `bindings` for the window, none to empty it.
tree::NodeEvent list_event(rec::NodeId window, std::optional<tree::RootKeyBindings> bindings) {
  tree::NodeEvent event{.kind = tree::kNodeEventKeyBindings, .node = window};
  // Without bindings the event's record pointer stays null, which apply_key_event takes as an
  // order to erase the window's entry.
  if (bindings) {
    auto record = std::make_shared<tree::KeyBindingsRecord>();
    record->bindings = std::make_shared<const tree::RootKeyBindings>(std::move(*bindings));
    event.bindings = std::move(record);
  }
  return event;
}

// The fields not named here keep their defaults, which the tests rely on: switched on, not limited
// to a window, live while editing, and without the focus mark.
const tree::RootKeyBinding kEscape{.kind = kPlatformBinding, .modifiers = 0, .key = w::VK_ESCAPE, .action = kDismiss};

// One list with three bindings serves all the cases, so a case that expects nothing also shows
// that no other binding of the list steps in. Ctrl+Alt+S, for instance, has the modifier bits 3
// while the save binding has 1, and a subset is not a match.
TEST(BoundKeysTest, AKeyDownIsBoundOnlyByAPlatformBindingOfItsWindowWithExactlyItsModifiers) {
  KeyCaptureTables tables;
  const tree::RootKeyBinding save{.kind = kPlatformBinding, .modifiers = kBindingControl, .key = 'S', .action = 7};
  // Kind 0 is not kPlatformBinding, so the key and modifiers match but the search still passes
  // over it.
  const tree::RootKeyBinding script_handled{.kind = 0, .modifiers = 0, .key = 'Q', .action = 9};
  ASSERT_TRUE(apply_key_event(tables, list_event(rec::kRootNode, tree::RootKeyBindings{script_handled, save, kEscape})));
  struct Case {
    const char* name;
    keys::KeyRecord record;
    rec::NodeId window;
    std::optional<std::uint32_t> action;
  };
  const Case cases[] = {
      {"Escape", key(w::WM_KEYDOWN, w::VK_ESCAPE), rec::kRootNode, kDismiss},
      {"Shift+Escape", key(w::WM_KEYDOWN, w::VK_ESCAPE, keys::kShiftBit), rec::kRootNode, std::nullopt},
      {"Escape released", key(w::WM_KEYUP, w::VK_ESCAPE), rec::kRootNode, std::nullopt},
      {"Escape in another window", key(w::WM_KEYDOWN, w::VK_ESCAPE), 5, std::nullopt},
      {"Ctrl+S", key(w::WM_KEYDOWN, 'S', keys::kCtrlBit), rec::kRootNode, 7u},
      {"Ctrl+Alt+S", key(w::WM_KEYDOWN, 'S', keys::kCtrlBit | keys::kAltBit), rec::kRootNode, std::nullopt},
      {"a binding the script handles", key(w::WM_KEYDOWN, 'Q'), rec::kRootNode, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<tree::RootKeyBinding> bound = bound_key(tables, c.window, c.record);
    // Comparing optionals covers both outcomes in one check: a case with no action fails if
    // anything is bound, and a case with an action fails if nothing is.
    EXPECT_EQ(bound ? std::optional(bound->action) : std::nullopt, c.action);
  }
}

// The core's Escape that dismisses an overlay holds while a pressable
// element has the focus (an overlay's trigger, a button in it): such an
// element takes Enter and Space for its activation, never Escape.
TEST(BoundKeysTest, TheOverlaysEscapeHoldsWhileAPressableHasTheFocus) {
  // The binding comes from the core instead of kEscape, because kEscape lacks the focus mark and
  // would be passed over in the second context below. The test thus fails if the core's binding
  // loses what makes it apply there.
  const std::optional<tree::RootKeyBinding> escape = qel_core::keymap::escape_binding();
  ASSERT_TRUE(escape);
  KeyCaptureTables tables;
  ASSERT_TRUE(apply_key_event(tables, list_event(rec::kRootNode, tree::RootKeyBindings{*escape})));
  for (const FocusContext focus : {FocusContext{}, FocusContext{.field = false, .activates_pressable = true}}) {
    const std::optional<tree::RootKeyBinding> bound =
        bound_key(tables, rec::kRootNode, key(w::WM_KEYDOWN, w::VK_ESCAPE), focus);
    ASSERT_TRUE(bound) << "pressable focused: " << focus.activates_pressable;
    EXPECT_EQ(bound->action, kDismiss);
  }
}

// The entry itself must go, not just its bindings, hence the check that the map is empty after the
// second event.
TEST(BoundKeysTest, AListWithoutBindingsEmptiesTheWindowsAndKeyStatesKeepTheLastTold) {
  KeyCaptureTables tables;
  ASSERT_TRUE(apply_key_event(tables, list_event(rec::kRootNode, tree::RootKeyBindings{kEscape})));
  ASSERT_TRUE(apply_key_event(tables, list_event(rec::kRootNode, std::nullopt)));
  EXPECT_FALSE(bound_key(tables, rec::kRootNode, key(w::WM_KEYDOWN, w::VK_ESCAPE)));
  EXPECT_TRUE(tables.lists.empty());
  // The first word tells handler 1 and target 40, the second handler 0 and target 42. The second
  // replaces the state whole, so the handler flag falls back to 0 instead of staying from the
  // first.
  for (const std::uint64_t word : {std::uint64_t{1} | (std::uint64_t{40} << 32), std::uint64_t{42} << 32}) {
    ASSERT_TRUE(apply_key_event(tables, {.kind = tree::kNodeEventKeyState, .node = 30, .word = word}));
  }
  EXPECT_EQ(tables.states.at(30), (KeyState{0, 42}));
  // An event of another kind is answered with false, which tells the caller that it was not a key
  // event.
  EXPECT_FALSE(apply_key_event(tables, {.kind = tree::kNodeEventAppearance, .node = 1, .word = 2}));
}

// Bindings are tried from the last to the first: the last candidate
// applies, except that with a focused pressable element that the key
// could activate only a binding with the focus mark does (or, with the
// list's priority flag, first one of priority 2).
TEST(BoundKeysTest, TheLastCandidateAppliesUnlessAFocusedPressableElementDecides) {
  // Makes a plain platform binding without modifiers. Each variant below changes one field of it,
  // so that a case turns on that field alone, and its action number tells which binding was
  // chosen.
  const auto b = [](std::uint32_t key, std::uint32_t action) {
    return tree::RootKeyBinding{.kind = kPlatformBinding, .modifiers = 0, .key = key, .action = action};
  };
  tree::RootKeyBinding off = b(w::VK_RETURN, 5);
  off.enabled = 0;
  tree::RootKeyBinding other_window = b(w::VK_RETURN, 6);
  other_window.window = 9;
  tree::RootKeyBinding marked = b(w::VK_RETURN, 2);
  marked.focus = 1;
  tree::RootKeyBinding urgent = b(w::VK_RETURN, 3);
  // The priority is set without the focus mark, so this binding can win over a focused pressable
  // element only through the list's priority flag.
  urgent.priority = 2;
  tree::RootKeyBinding not_editing = b(w::VK_RETURN, 7);
  not_editing.while_editing = 0;
  tree::RootKeyBinding shifted_eight = b('8', 8);
  shifted_eight.modifiers = kBindingShift;
  tree::RootKeyBinding shifted_equals = b(w::VK_OEM_PLUS, 9);
  shifted_equals.modifiers = kBindingShift;
  struct Case {
    const char* name;
    tree::RootKeyBindings bindings;
    std::uint8_t priority_flag;
    FocusContext focus;
    std::uint32_t vk;
    std::optional<std::uint32_t> action;
  };
  const FocusContext pressable{.field = false, .activates_pressable = true};
  // Both flags are set on purpose: the field must win, so that the focus marks play no part. With
  // {marked, 4} the result is then 4, the last, where the pressable context gives 2.
  const FocusContext field{.field = true, .activates_pressable = true};
  // The bindings stand in list order and are searched from the back. For {urgent, marked} with the
  // flag at 0 the search meets marked first and answers 2; with the flag at 1 the earlier pass
  // skips marked, whose priority is not 2, and answers 3 from urgent.
  const Case cases[] = {
      {"the last of two", {b(w::VK_RETURN, 1), b(w::VK_RETURN, 4)}, 0, {}, w::VK_RETURN, 4u},
      {"a binding switched off is no candidate", {b(w::VK_RETURN, 1), off}, 0, {}, w::VK_RETURN, 1u},
      {"one limited to another window is none", {b(w::VK_RETURN, 1), other_window}, 0, {}, w::VK_RETURN, 1u},
      {"a focused pressable takes the marked one", {marked, b(w::VK_RETURN, 4)}, 0, pressable, w::VK_RETURN, 2u},
      {"without a marked one the key is left to it", {b(w::VK_RETURN, 4)}, 0, pressable, w::VK_RETURN, std::nullopt},
      {"priority 2 counts only with the flag", {urgent, marked}, 0, pressable, w::VK_RETURN, 2u},
      {"with the flag priority 2 comes first", {urgent, marked}, 1, pressable, w::VK_RETURN, 3u},
      {"a focused field takes the last", {marked, b(w::VK_RETURN, 4)}, 0, field, w::VK_RETURN, 4u},
      {"one not live while editing passes over a field", {b(w::VK_RETURN, 1), not_editing}, 0, field, w::VK_RETURN,
       1u},
      {"and is the last without one", {b(w::VK_RETURN, 1), not_editing}, 0, {}, w::VK_RETURN, 7u},
      {"the keypad's multiply is Shift+8", {shifted_eight}, 0, {}, w::VK_MULTIPLY, 8u},
      {"the keypad's add is Shift+=", {shifted_equals}, 0, {}, w::VK_ADD, 9u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyCaptureTables tables;
    ASSERT_TRUE(apply_key_event(tables, list_event(rec::kRootNode, c.bindings)));
    // The table holds its record as const, so the flag is set on a copy that then takes the
    // record's place. The copy still points to the same vector of bindings.
    auto record = std::make_shared<tree::KeyBindingsRecord>(*tables.lists.at(rec::kRootNode));
    record->priority = c.priority_flag;
    tables.lists[rec::kRootNode] = record;
    const std::optional<tree::RootKeyBinding> bound = bound_key(tables, rec::kRootNode, key(w::WM_KEYDOWN, c.vk), c.focus);
    EXPECT_EQ(bound ? std::optional(bound->action) : std::nullopt, c.action);
  }
}

// Gives each dispatch test a surface with a window and an engine end attached to it, through which
// the test reads the events the surface sends. The engine end is built on the surface, so it is
// created after the surface and released before it, and the base fixture is set up first and torn
// down last.
class BoundKeyDispatchTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    engine.emplace(*surface);
  }
  void TearDown() override {
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  // Answers what dispatch_key answers: true when the key was taken, false when it is left to the
  // window.
  bool press_escape() { return input::dispatch_key(*surface, rec::kRootNode, key(w::WM_KEYDOWN, w::VK_ESCAPE)); }

  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
};

// Follows one list through its life: told, used for a key press, then emptied. The press must
// produce exactly one event, so a second event for the same key would fail the test too.
TEST_F(BoundKeyDispatchTest, TheEngineHearsABoundKeyAsTheRootsKeyCommandUntilTheListDropsIt) {
  const std::vector<tree::NodeEvent> told{list_event(rec::kRootNode, tree::RootKeyBindings{kEscape})};
  surface::apply_node_events(*surface, told);
  EXPECT_TRUE(press_escape());
  const std::vector<rec::ElementEvent> events = engine->element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, rec::kRootNode);
  EXPECT_EQ(events[0].kind, rec::EventKind::KeyCommand);
  const auto* fields = std::get_if<rec::FieldList>(&events[0].payload);
  ASSERT_NE(fields, nullptr);
  const double* action = fields->find<double>("action");
  ASSERT_NE(action, nullptr);
  // The fields carry numbers as doubles. 0xFFFFFFFE is 4294967294, which a double holds exactly,
  // so comparing for equality is sound.
  EXPECT_EQ(*action, static_cast<double>(kDismiss));
  const double* window = fields->find<double>("window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(*window, static_cast<double>(rec::kRootNode));
  // The overlay closed: the list comes without Escape, and Escape is the
  // window's own again (nothing to go back to here).
  const std::vector<tree::NodeEvent> emptied{list_event(rec::kRootNode, std::nullopt)};
  surface::apply_node_events(*surface, emptied);
  EXPECT_FALSE(press_escape());
  // This counts on the earlier read having taken the first command out, so anything found here
  // would come from the second press.
  EXPECT_TRUE(engine->element_events().empty());
}

// A modal shown in a window of its own is told its window's list: Escape
// is bound in that window, and neither list binds it in the other window.
TEST_F(BoundKeyDispatchTest, AFurtherWindowsListBindsEscapeOnlyInThatWindow) {
  constexpr rec::NodeId kModalWindow = 7;
  struct Case {
    const char* name;
    rec::NodeId told;
    rec::NodeId pressed_in;
    bool bound;
  };
  for (const Case& c : {Case{"the modal's window", kModalWindow, kModalWindow, true},
                        Case{"the main window, told the modal's list", kModalWindow, rec::kRootNode, false},
                        Case{"the modal's window, told the main list", rec::kRootNode, kModalWindow, false}}) {
    SCOPED_TRACE(c.name);
    // Each case starts with empty tables. Otherwise the list told to the modal's window in the
    // first case would still bind Escape there in the third, which expects nothing.
    surface->key_capture = {};
    const std::vector<tree::NodeEvent> told{list_event(c.told, tree::RootKeyBindings{kEscape})};
    surface::apply_node_events(*surface, told);
    EXPECT_EQ(input::dispatch_key(*surface, c.pressed_in, key(w::WM_KEYDOWN, w::VK_ESCAPE)), c.bound);
    const std::vector<rec::ElementEvent> events = engine->element_events();
    // The command is searched for by target and kind instead of by position, so other events that
    // a press may cause do not disturb the check.
    const auto command = std::find_if(events.begin(), events.end(), [](const rec::ElementEvent& e) {
      return e.target == rec::kRootNode && e.kind == rec::EventKind::KeyCommand;
    });
    // An assertion and not an expectation, because the iterator is dereferenced below and must not
    // be the end.
    ASSERT_EQ(command != events.end(), c.bound);
    if (!c.bound) continue;
    // The command names the window the key was pressed in, so that the
    // engine cancels an overlay of that window only.
    const auto* fields = std::get_if<rec::FieldList>(&command->payload);
    ASSERT_NE(fields, nullptr);
    const double* window = fields->find<double>("window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(*window, static_cast<double>(c.pressed_in));
  }
  // The card in the modal's window closed: its emptied list unbinds Escape
  // there and leaves the main window's list alone.
  surface->key_capture = {};
  // The three events go in as one batch and are applied in order: the last erases what the second
  // stored for window 7, and the entry of the main window stays.
  const std::vector<tree::NodeEvent> both{list_event(rec::kRootNode, tree::RootKeyBindings{kEscape}),
                                          list_event(kModalWindow, tree::RootKeyBindings{kEscape}),
                                          list_event(kModalWindow, std::nullopt)};
  surface::apply_node_events(*surface, both);
  EXPECT_FALSE(input::dispatch_key(*surface, kModalWindow, key(w::WM_KEYDOWN, w::VK_ESCAPE)));
  EXPECT_TRUE(press_escape());
}

}  // namespace
}  // namespace qel_platform_windows::key_bindings

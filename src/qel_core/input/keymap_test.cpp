/*
 * Exercises the path from keymap text to bindings, the built-in keymaps of each platform and the
 * lookup of reserved keystrokes. parse_keymap appends to a Keymap the caller already holds and
 * reads "mod" by that map's mod_is_meta, so the tests start from an empty map, a map with one
 * binding or a default map. Expected keystrokes are built by parse_keystroke itself, so a change
 * in that parser moves both sides of many comparisons here.
 */
#include "qel_core/input/keymap.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace qel_core::input {
namespace {

// The text must parse, because the result is dereferenced without a check. With the default flag
// "mod" means ctrl.
Keystroke key(std::string_view text, bool mod_is_meta = false) { return *parse_keystroke(text, mod_is_meta); }

// Every case ends with exactly one binding in the map: a refused text must leave the map as it
// was, and the two accepted texts have no bindings to add.
TEST(Keymap, SectionsAreReadWholeOrNotAtAll) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: it reads
  };
  const Case cases[] = {
      {"[]", ""},
      {R"([{"context": null, "bindings": {}}])", ""},
      {"{}", "the keymap must be an array of sections"},
      {"[1]", "each keymap section must be an object with \"bindings\""},
      {R"([{"context": 5, "bindings": {}}])", "a section's \"context\" must be a string"},
      {R"([{"context": "Editor"}])", "each keymap section needs a \"bindings\" object"},
      {R"([{"bindings": []}])", "each keymap section needs a \"bindings\" object"},
      {R"([{"bindings": {"ctrl+k": 3}}])", "the action of \"ctrl+k\" must be a name, [name, args] or null"},
      {R"([{"bindings": {"ctrl+k": ["editor::Rename"]}}])",
       "the action of \"ctrl+k\" must be a name, [name, args] or null"},
      {R"([{"bindings": {"ctrl+k": ["editor::Rename", 1, 2]}}])",
       "the action of \"ctrl+k\" must be a name, [name, args] or null"},
      {R"([{"bindings": {"ctrl+k": [1, 2]}}])", "the action of \"ctrl+k\" must be a name, [name, args] or null"},
      {R"([{"bindings": {"ctrl+k": "rename"}}])",
       "rename is not an action name: write it as namespace::Name, such as \"editor::Rename\""},
      {R"([{"bindings": {"ctrl-k": "x::A"}}])",
       R"(invalid keystroke "ctrl-k": unknown key "ctrl-k" (join modifiers and the key with "+": "ctrl+k"))"},
      {R"([{"context": "a &", "bindings": {}}])", R"("a &" is not a context predicate: unexpected '&')"},
      // A good first section and a bad second one add nothing.
      {R"([{"bindings": {"ctrl+k": "x::A"}}, {"bindings": {"ctrl+j": 7}}])",
       "the action of \"ctrl+j\" must be a name, [name, args] or null"},
  };
  for (const Case& c : cases) {
    Keymap keymap;
    // This binding is there before each parse, so a final size of 1 shows that a failure neither
    // appends to the map nor clears it.
    keymap.bindings.push_back({std::nullopt, Action{"x::Kept", std::nullopt}, key("f1")});
    auto read = parse_keymap(keymap, c.text);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().message, c.error);
    }
    // In the last case "ctrl+k" is a valid binding read before the bad "ctrl+j"; a parser that
    // appended as it went would leave 2 here.
    EXPECT_EQ(keymap.bindings.size(), 1u) << c.text;
  }
  Keymap keymap;
  auto bad = parse_keymap(keymap, "[1,");
  ASSERT_FALSE(bad.has_value());
  // Only the prefix is compared, since what follows it is the detail of the JSON error.
  EXPECT_TRUE(bad.error().message.starts_with("the keymap is not valid JSON: ")) << bad.error().message;
  EXPECT_EQ(debug_text(ActionError{"a \"b\""}), R"(ActionError("a \"b\""))");
}

// Sections keep the order of the text, but inside a section the keystrokes come out sorted: "b" is
// written before "a" and lands at index 1, after it.
TEST(Keymap, BindingsFollowSectionOrderThenSortedKeystrokes) {
  Keymap keymap;
  ASSERT_TRUE(parse_keymap(keymap, R"([
    {"context": "Editor && !completing", "bindings": {"b": "x::A", "a": "x::B"}},
    {"bindings": {"ctrl+k": ["editor::Rename", {"x": 1}], "ctrl+j": null}}
  ])"));
  // Two bindings from each section; the null action of "ctrl+j" still makes a binding of its own.
  ASSERT_EQ(keymap.bindings.size(), 4u);
  EXPECT_EQ(keymap.bindings[0].keystroke, key("a"));
  EXPECT_EQ(keymap.bindings[0].action->name, "x::B");
  EXPECT_EQ(keymap.bindings[1].keystroke, key("b"));
  ASSERT_TRUE(keymap.bindings[1].context.has_value());
  // Contexts are compared as parsed predicates, not as text.
  EXPECT_EQ(*keymap.bindings[1].context, *parse_predicate("Editor && !completing"));
  EXPECT_EQ(keymap.bindings[2].keystroke, key("ctrl+j"));
  EXPECT_FALSE(keymap.bindings[2].action.has_value());  // unbound
  EXPECT_FALSE(keymap.bindings[2].context.has_value());
  EXPECT_EQ(keymap.bindings[3].action->name, "editor::Rename");
  // The argument is compared as a JSON value, so its spacing in the keymap text does not matter.
  EXPECT_EQ(keymap.bindings[3].action->argument, qel_util::json::parse(R"({"x": 1})").value());
}

// Counts the bindings of a keystroke to an action whatever their context. The text is read with
// the map's own mod_is_meta, and an unbound entry counts as 0 because the action is tested before
// its name is read.
size_t count_bindings(const Keymap& keymap, std::string_view stroke_text, std::string_view action) {
  const Keystroke stroke = key(stroke_text, keymap.mod_is_meta);
  size_t n = 0;
  for (const KeymapBinding& b : keymap.bindings) n += b.keystroke == stroke && b.action && b.action->name == action;
  return n;
}

// The totals are exact, so adding or removing a default binding means updating the row of each
// platform it reaches, and perhaps the count of distinct actions too.
TEST(Keymap, DefaultKeymapsByPlatform) {
  struct Case {
    PlatformKind platform;
    // The two Web rows differ only in this flag: without it the map has 212 bindings and ctrl as
    // "mod", with it 229 and meta, the same figures as Macos.
    bool apple;
    size_t bindings;
    bool mod_is_meta;
  };
  const Case cases[] = {
      {PlatformKind::Windows, false, 212, false}, {PlatformKind::Linux, false, 210, false},
      {PlatformKind::Android, false, 210, false}, {PlatformKind::Macos, false, 229, true},
      {PlatformKind::Ios, false, 229, true},      {PlatformKind::Web, false, 212, false},
      {PlatformKind::Web, true, 229, true},
  };
  // Collects names over all seven rows, so an action bound on several platforms counts once.
  std::set<std::string> actions;
  for (const Case& c : cases) {
    const Keymap keymap = default_keymap(c.platform, c.apple);
    EXPECT_EQ(keymap.bindings.size(), c.bindings) << static_cast<int>(c.platform);
    EXPECT_EQ(keymap.mod_is_meta, c.mod_is_meta);
    for (const KeymapBinding& b : keymap.bindings) {
      // A default map holds no unbound keystrokes and no actions with arguments; both come only
      // from loaded texts in these tests.
      ASSERT_TRUE(b.action.has_value());
      EXPECT_FALSE(b.action->argument.has_value());
      actions.insert(b.action->name);
    }
  }
  EXPECT_EQ(actions.size(), 188u);

  const Keymap windows = default_keymap(PlatformKind::Windows, false);
  const Keymap linux = default_keymap(PlatformKind::Linux, false);
  // One keystroke may have several bindings in a map: on Windows "ctrl+y" is bound once to each of
  // these two actions.
  EXPECT_EQ(count_bindings(windows, "ctrl+y", "editor::Redo"), 1u);
  EXPECT_EQ(count_bindings(windows, "ctrl+y", "text::Redo"), 1u);
  EXPECT_EQ(count_bindings(linux, "ctrl+y", "editor::Redo"), 0u);
  EXPECT_EQ(count_bindings(windows, "ctrl+shift+p", "command::Toggle"), 1u);
  const Keymap mac = default_keymap(PlatformKind::Macos, false);
  EXPECT_EQ(count_bindings(mac, "cmd+shift+p", "command::Toggle"), 1u);
  EXPECT_EQ(count_bindings(mac, "alt+left", "editor::WordLeft"), 1u);
  EXPECT_EQ(count_bindings(mac, "ctrl+a", "editor::LineStart"), 1u);
  EXPECT_EQ(count_bindings(mac, "cmd+.", "overlay::Dismiss"), 1u);
  // The last section has no context.
  EXPECT_FALSE(windows.bindings.back().context.has_value());
  EXPECT_EQ(*windows.bindings.front().context, *parse_predicate("Editor"));
}

// One text gives different keystrokes depending on the map it is loaded into: "mod+k" becomes
// meta+k in the Macos map and ctrl+k in the Windows map.
TEST(Keymap, ALoadedTextReadsModByTheMapsPlatform) {
  Keymap mac = default_keymap(PlatformKind::Macos, false);
  Keymap windows = default_keymap(PlatformKind::Windows, false);
  for (Keymap* keymap : {&mac, &windows}) ASSERT_TRUE(parse_keymap(*keymap, R"([{"bindings": {"mod+k": "x::K"}}])"));
  // A loaded section goes after the default bindings, so the new one is at the back.
  EXPECT_EQ(mac.bindings.back().keystroke, key("meta+k"));
  EXPECT_EQ(windows.bindings.back().keystroke, key("ctrl+k"));
}

// A reserved keystroke must match exactly and on the right platform: one more modifier, as in
// "ctrl+shift+q" or "shift+f11", or another platform, as in "alt+f4" on Macos, gives no
// description.
TEST(Keymap, ReservedKeystrokesByPlatform) {
  struct Case {
    std::string_view stroke;
    PlatformKind platform;
    std::optional<std::string_view> description;
  };
  const Case cases[] = {
      {"ctrl+q", PlatformKind::Windows, "it quits the app"},
      {"ctrl+q", PlatformKind::Android, "it quits the app"},
      {"f11", PlatformKind::Linux, "it toggles full screen"},
      {"alt+f4", PlatformKind::Windows, "it closes the window"},
      {"meta+q", PlatformKind::Macos, "it quits the app"},
      {"meta+h", PlatformKind::Ios, "it hides the app"},
      {"meta+alt+h", PlatformKind::Macos, "it hides the other apps"},
      {"meta+m", PlatformKind::Macos, "it minimizes the window"},
      {"ctrl+meta+f", PlatformKind::Macos, "it toggles full screen"},
      {"ctrl+shift+q", PlatformKind::Windows, std::nullopt},
      {"meta+q", PlatformKind::Windows, std::nullopt},
      {"alt+f4", PlatformKind::Macos, std::nullopt},
      {"ctrl+q", PlatformKind::Web, std::nullopt},
      {"meta+q", PlatformKind::Web, std::nullopt},
      {"shift+f11", PlatformKind::Windows, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(role_description(key(c.stroke), c.platform), c.description) << c.stroke;
  }
  Keystroke marked = key("f11");
  // Set by hand because the parser leaves this flag false; a keystroke that carries it is not
  // taken for a reserved one.
  marked.fifth = true;
  EXPECT_EQ(role_description(marked, PlatformKind::Windows), std::nullopt);
  // This call reports the same wording as parse_keystroke, but in an error object with a message
  // instead of a plain string.
  EXPECT_EQ(parse_keystroke_text("ctrl+", false).error().message, R"(invalid keystroke "ctrl+": no key after the modifiers)");
}

}  // namespace
}  // namespace qel_core::input

/*
 * Checks the keymap texts at two levels. The table tests parse a keystroke natively and pass the
 * result straight to `keystroke_label` or `canonical_keystroke`. The fixture tests go through
 * script instead: they import `keymap`, call `keymap.label` in a module and compare the text it
 * leaves behind, after setting the context's platform byte and, where a flag matters, applying an
 * environment snapshot. The meaning of "mod" is settled while parsing, so the platform and flag
 * given to the parser must agree with those given to the label.
 */
#include "qel_js/keymap/labels.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_core/ambient/ambient.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/environment.h"

namespace qel_js::keymap {
namespace {

// These stand for the platform byte: the tests pass them to the native functions and also write
// them to `context_state().platform`, so the numbers must stay equal to what the code under test
// expects.
constexpr uint8_t kIos = 0, kAndroid = 1, kMacos = 2, kWindows = 3, kLinux = 4, kWeb = 5;

// Parses as the running platform would, resolving "mod" through `primary_is_meta`. A text that
// does not parse is recorded as a failure but yields an empty keystroke, so the remaining rows of
// a table still run.
Keystroke parsed(const std::string& text, uint8_t platform, bool mod_is_meta = false) {
  auto stroke = qel_core::input::parse_keystroke(text, primary_is_meta(platform, mod_is_meta));
  EXPECT_TRUE(stroke.has_value()) << text;
  return stroke.value_or(Keystroke{});
}

// "mod" is gone by the time a label is made: "mod+k" parses to Meta+K on macOS and to Ctrl+K on
// Windows, while "cmd" stays Meta everywhere and only its word changes (Win, Super, Meta).
// Modifiers come out in the order Ctrl, Alt, Shift, Meta, whatever the order in the input.
TEST(KeystrokeLabel, ByPlatformAndFlags) {
  struct Case {
    const char* keystroke;
    uint8_t platform;
    KeyFlags flags;
    const char* label;
  };
  const Case cases[] = {
      {"mod+k", kMacos, {}, "\u2318K"},
      {"mod+k", kIos, {}, "\u2318K"},
      {"mod+k", kWindows, {}, "Ctrl+K"},
      {"mod+k", kLinux, {}, "Ctrl+K"},
      {"mod+k", kAndroid, {}, "Ctrl+K"},
      {"mod+k", kWeb, {}, "Ctrl+K"},
      {"mod+k", kWeb, {.mod_is_meta = true}, "\u2318K"},
      {"cmd+shift+p", kWindows, {}, "Shift+Win+P"},
      {"cmd+shift+p", kLinux, {}, "Shift+Super+P"},
      {"cmd+shift+p", kAndroid, {}, "Shift+Super+P"},
      {"cmd+shift+p", kWeb, {}, "Shift+Meta+P"},
      {"cmd+shift+p", kMacos, {}, "\u21E7\u2318P"},
      {"ctrl+alt+shift+cmd+a", kMacos, {}, "\u2303\u2325\u21E7\u2318A"},
      {"ctrl+alt+shift+cmd+a", kWindows, {}, "Ctrl+Alt+Shift+Win+A"},
      // Meta shown as Ctrl: only a chord with the command key but not Ctrl.
      {"cmd+k", kWindows, {.meta_shown_as_ctrl = true}, "Ctrl+K"},
      {"ctrl+cmd+k", kWindows, {.meta_shown_as_ctrl = true}, "Ctrl+Win+K"},
      {"cmd+k", kMacos, {.meta_shown_as_ctrl = true}, "\u2303K"},
      // Characters other than letters keep their form.
      {"shift+/", kWindows, {}, "Shift+/"},
      {"ctrl+=", kWindows, {}, "Ctrl+="},
      {"space", kWindows, {}, "Space"},
      {"mod+space", kMacos, {}, "\u2318Space"},
      {"f12", kWindows, {}, "F12"},
      {"f12", kMacos, {}, "F12"},
      {"Ctrl+K", kLinux, {}, "Ctrl+K"},
  };
  for (const Case& c : cases) {
    // The row's `mod_is_meta` is used twice, for parsing and for the label. On the web with the
    // flag set, "mod+k" must become Meta+K first and then be drawn in the symbol style.
    EXPECT_EQ(keystroke_label(parsed(c.keystroke, c.platform, c.flags.mod_is_meta), c.platform, c.flags), c.label)
        << c.keystroke << " on platform " << int(c.platform);
  }
}

// Each key is labelled without modifiers on Windows for the words and on macOS for the symbols.
// The arrow keys are the ones whose text is the same in both columns.
TEST(KeystrokeLabel, NamedKeysInBothStyles) {
  struct Case {
    const char* key;
    const char* words;
    const char* symbols;
  };
  const Case cases[] = {
      {"enter", "Enter", "\u21A9"},   {"escape", "Esc", "\u238B"},     {"tab", "Tab", "\u21E5"},
      {"backspace", "Backspace", "\u232B"}, {"delete", "Del", "\u2326"}, {"insert", "Ins", "Help"},
      {"up", "\u2191", "\u2191"},     {"down", "\u2193", "\u2193"},    {"left", "\u2190", "\u2190"},
      {"right", "\u2192", "\u2192"},  {"home", "Home", "\u2196"},      {"end", "End", "\u2198"},
      {"pageup", "PgUp", "\u21DE"},   {"pagedown", "PgDn", "\u21DF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keystroke_label(parsed(c.key, kWindows), kWindows, {}), c.words) << c.key;
    EXPECT_EQ(keystroke_label(parsed(c.key, kMacos), kMacos, {}), c.symbols) << c.key;
  }
}

// Aliases and letter case collapse to one spelling, for example "esc" to "escape" and "ctrl+plus"
// to "ctrl+=", and modifiers are put in a fixed order. The text must then parse back to the same
// keystroke.
TEST(CanonicalKeystroke, TextsAndRoundTrip) {
  struct Case {
    const char* keystroke;
    uint8_t platform;
    const char* canonical;
  };
  const Case cases[] = {
      {"Mod+Enter", kWindows, "ctrl+enter"},
      {"Mod+Enter", kMacos, "cmd+enter"},
      {"cmd+=", kWindows, "cmd+="},
      {"Shift+Space", kWindows, "shift+space"},
      {"cmd+shift+alt+ctrl+f5", kLinux, "ctrl+alt+shift+cmd+f5"},
      {"option+pagedown", kWindows, "alt+pagedown"},
      {"esc", kWindows, "escape"},
      {"ctrl+plus", kWindows, "ctrl+="},
      {"arrowleft", kWindows, "left"},
      {"shift+del", kWindows, "shift+delete"},
      {"f24", kWindows, "f24"},
  };
  for (const Case& c : cases) {
    const Keystroke stroke = parsed(c.keystroke, c.platform);
    const std::string text = canonical_keystroke(stroke);
    EXPECT_EQ(text, c.canonical) << c.keystroke;
    // Passing false is right even for the macOS row: canonical text spells out "ctrl" or "cmd" and
    // never "mod", so "cmd+enter" gives Meta whatever the primary modifier is.
    auto again = qel_core::input::parse_keystroke(text, false);
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*again, stroke) << text;
  }
}

class KeymapLabelTest : public testing::ModuleFixture {
 protected:
  // `argument` is pasted in as script source, so a string needs its own quotes and a row can also
  // pass `undefined` or an object literal. A thrown error is caught and turned into text, which is
  // why expected errors also begin with "ok: ".
  std::string label_of(const std::string& argument) {
    return run_module("import { keymap } from 'qel';\n"
                      "try { globalThis.out = keymap.label(" +
                      argument +
                      "); }\n"
                      "catch (e) { globalThis.out = e.constructor.name + ': ' + e.message; }\n");
  }
};

// The platform byte is changed between calls in one context, so each call has to read it afresh; a
// platform remembered from the first call would fail here.
TEST_F(KeymapLabelTest, FollowsTheContextPlatformAndEnvironment) {
  context_state().platform = kWindows;
  EXPECT_EQ(label_of("'mod+k'"), "ok: Ctrl+K");
  EXPECT_EQ(label_of("'cmd+k'"), "ok: Win+K");
  context_state().platform = kMacos;
  EXPECT_EQ(label_of("'mod+k'"), "ok: \u2318K");
  // On the web the environment's flag decides what "mod" means and the style.
  context_state().platform = kWeb;
  EXPECT_EQ(label_of("'mod+k'"), "ok: Ctrl+K");
  qel_core::ambient::AmbientEnvironment env;
  env.os = qel_core::ambient::PlatformOs::Web;
  env.web_command_key = true;
  host::environment_snapshot(host(), env, 1);
  EXPECT_EQ(label_of("'mod+k'"), "ok: \u2318K");
  // The flag is the web's only: on Windows "mod" stays Ctrl.
  context_state().platform = kWindows;
  // The environment applied above is still in force, so this runs with `web_command_key` set and
  // proves that the platform is checked before the flag.
  EXPECT_EQ(label_of("'mod+k'"), "ok: Ctrl+K");
}

// Linux makes the change visible: Meta reads "Super" until the flag is set, "Ctrl" while it is
// set, and "Super" again once a later snapshot clears it.
TEST_F(KeymapLabelTest, TheEnvironmentsMetaAsCtrlFlagRelabelsAMetaOnlyChord) {
  context_state().platform = kLinux;
  EXPECT_EQ(label_of("'cmd+k'"), "ok: Super+K");
  qel_core::ambient::AmbientEnvironment env;
  env.meta_shown_as_ctrl = true;
  host::environment_snapshot(host(), env, 1);
  EXPECT_EQ(label_of("'cmd+k'"), "ok: Ctrl+K");
  // A chord that also holds Ctrl keeps its command key.
  EXPECT_EQ(label_of("'ctrl+cmd+k'"), "ok: Ctrl+Super+K");
  env.meta_shown_as_ctrl = false;
  host::environment_snapshot(host(), env, 2);
  EXPECT_EQ(label_of("'cmd+k'"), "ok: Super+K");
}

// Each message is made of the function's prefix, the quoted input and the parser's reason.
// `undefined` is not treated as a missing argument: it is converted to the text "undefined" and
// then refused as an unknown key.
TEST_F(KeymapLabelTest, RefusesWhatDoesNotParse) {
  context_state().platform = kWindows;
  struct Case {
    const char* argument;
    const char* result;
  };
  const Case cases[] = {
      {"'mod+k mod+s'",
       "ok: TypeError: keymap.label: invalid keystroke \"mod+k mod+s\": one keystroke per binding (key sequences "
       "such as \"mod+k mod+s\" are not supported)"},
      {"''", "ok: TypeError: keymap.label: invalid keystroke \"\": empty"},
      {"'ctrl+'", "ok: TypeError: keymap.label: invalid keystroke \"ctrl+\": no key after the modifiers"},
      {"undefined", "ok: TypeError: keymap.label: invalid keystroke \"undefined\": unknown key \"undefined\""},
      // A throwing string conversion comes back unchanged.
      {"{ toString() { throw new RangeError('no text'); } }", "ok: RangeError: no text"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_of(c.argument), c.result) << c.argument;
}

}  // namespace
}  // namespace qel_js::keymap

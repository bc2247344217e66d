/*
 * Checks the keystroke parser through texts it accepts and texts it refuses, then the list and
 * filter matching. Accepted texts are compared with keystrokes built by hand, so that table does
 * not depend on the parser for its expected values. Refusals are compared as whole messages, so
 * any change of wording in the header shows up here.
 */
#include "qel_core/input/keystroke.h"

#include <vector>

#include <gtest/gtest.h>

namespace qel_core::input {
namespace {

using input::KeyKind;
using input::ShortcutKey;

// The flags come in the order of Keystroke's members; fifth is not given and stays false, as the
// parser leaves it.
Keystroke stroke(ShortcutKey key, bool ctrl, bool alt, bool shift, bool meta) { return {key, ctrl, alt, shift, meta}; }

// Covers letter case, modifier aliases, modifier order and both readings of "mod": "Mod+K" sets
// ctrl with the flag off and meta with it on.
TEST(Keystroke, Parses) {
  struct Case {
    std::string_view text;
    bool mod_is_meta;
    Keystroke expected;
  };
  const auto k = ShortcutKey::character(U'k');
  const auto equals = ShortcutKey::character(U'=');
  // "ctrl+plus" and "ctrl+shift+=" share a key but are different keystrokes, because "plus" names
  // the key and does not add Shift. The rows "f" and "F24" stand at the edges of the function-key
  // reading.
  const Case cases[] = {
      {"Mod+K", false, stroke(k, true, false, false, false)},
      {"Mod+K", true, stroke(k, false, false, false, true)},
      // "plus" names the key that types "+" with Shift.
      {"ctrl+plus", false, stroke(equals, true, false, false, false)},
      {"ctrl+shift+=", false, stroke(equals, true, false, true, false)},
      {"minus", false, stroke(ShortcutKey::character(U'-'), false, false, false, false)},
      {"shift+1", false, stroke(ShortcutKey::character(U'1'), false, false, true, false)},
      {"ctrl+A", false, stroke(ShortcutKey::character(U'a'), true, false, false, false)},
      {"ctrl+alt+shift+F11", false, stroke(ShortcutKey::function(11), true, true, true, false)},
      {"Option+Win+a", false, stroke(ShortcutKey::character(U'a'), false, true, false, true)},
      {"super+enter", false, stroke(ShortcutKey::named(KeyKind::Enter), false, false, false, true)},
      {"CmdOrCtrl+/", true, stroke(ShortcutKey::character(U'/'), false, false, false, true)},
      {"commandorcontrol+pagedown", false, stroke(ShortcutKey::named(KeyKind::PageDown), true, false, false, false)},
      {"cmd+ctrl+a", false, stroke(ShortcutKey::character(U'a'), true, false, false, true)},
      {"f12", false, stroke(ShortcutKey::function(12), false, false, false, false)},
      {"F24", false, stroke(ShortcutKey::function(24), false, false, false, false)},
      {"f", false, stroke(ShortcutKey::character(U'f'), false, false, false, false)},
      {"space", false, stroke(ShortcutKey::character(U' '), false, false, false, false)},
      {"ESC", false, stroke(ShortcutKey::named(KeyKind::Escape), false, false, false, false)},
      {"arrowleft", false, stroke(ShortcutKey::named(KeyKind::ArrowLeft), false, false, false, false)},
  };
  for (const Case& c : cases) {
    auto got = parse_keystroke(c.text, c.mod_is_meta);
    // Stops the test on a failure, since the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
  // Two failures could not pass for equal here, because each error quotes its own text.
  EXPECT_EQ(parse_keystroke("esc", false), parse_keystroke("escape", false));
  EXPECT_EQ(parse_keystroke("left", false), parse_keystroke("arrowleft", false));
}

// Each message quotes the text with its original capitals, while suggestions and names in the
// reason are lower case: "Ctrl++" is answered with "ctrl+plus".
TEST(Keystroke, RefusalsQuoteTheTextAndSayHowToWriteIt) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Several rows depend on the order of the parser's checks. "ctrl+ k" is refused for its white
  // space before any splitting, and "Ctrl++" for its plus sign before the missing key is noticed,
  // while "ctrl+" does reach the missing-key test.
  const Case cases[] = {
      {"", R"(invalid keystroke "": empty)"},
      {"ctrl+", R"(invalid keystroke "ctrl+": no key after the modifiers)"},
      {"Ctrl++", R"(invalid keystroke "Ctrl++": write the plus key as "plus": "ctrl+plus")"},
      {"+", R"(invalid keystroke "+": write the plus key as "plus": "plus")"},
      {"++", R"(invalid keystroke "++": write the plus key as "plus": "plus")"},
      {"mod+k mod+s",
       R"(invalid keystroke "mod+k mod+s": one keystroke per binding (key sequences such as "mod+k mod+s" are not supported))"},
      {"ctrl+ k",
       R"(invalid keystroke "ctrl+ k": one keystroke per binding (key sequences such as "mod+k mod+s" are not supported))"},
      {"ctrl+\xE3\x80\x80k", "invalid keystroke \"ctrl+\xE3\x80\x80k\": one keystroke per binding (key sequences such "
                             "as \"mod+k mod+s\" are not supported)"},
      {"\tk", R"(invalid keystroke "\tk": one keystroke per binding (key sequences such as "mod+k mod+s" are not supported))"},
      {"ctrl++a", R"(invalid keystroke "ctrl++a": an empty modifier)"},
      {"+a", R"(invalid keystroke "+a": an empty modifier)"},
      {"Hyper+a", R"(invalid keystroke "Hyper+a": unknown modifier "hyper" (ctrl, alt, shift, cmd or mod))"},
      {"shift+shift+a", R"(invalid keystroke "shift+shift+a": "shift" twice)"},
      {"ctrl+Control+a", R"(invalid keystroke "ctrl+Control+a": "control" twice)"},
      {"cmd+command+q", R"(invalid keystroke "cmd+command+q": "command" twice)"},
      {"ctrl+mod+a", R"(invalid keystroke "ctrl+mod+a": "mod" twice)"},
      {"ctrl+!", R"(invalid keystroke "ctrl+!": '!' is typed with Shift: write "shift+1")"},
      {"\"", R"(invalid keystroke "\"": '"' is typed with Shift: write "shift+'")"},
      {"ctrl+\xC3\xA9",
       "invalid keystroke \"ctrl+\xC3\xA9\": keys are named by the US layout's characters (they match on any layout)"},
      {"f25", R"(invalid keystroke "f25": unknown key "f25")"},
      {"f0", R"(invalid keystroke "f0": unknown key "f0")"},
      {"f01", R"(invalid keystroke "f01": unknown key "f01")"},
      {"ctrl+Ab", R"(invalid keystroke "ctrl+Ab": unknown key "ab")"},
      {"ctrl-k", R"(invalid keystroke "ctrl-k": unknown key "ctrl-k" (join modifiers and the key with "+": "ctrl+k"))"},
      {"ctrl-shift-k",
       R"(invalid keystroke "ctrl-shift-k": unknown key "ctrl-shift-k" (join modifiers and the key with "+": "ctrl+shift+k"))"},
      {"ctrl--", R"(invalid keystroke "ctrl--": unknown key "ctrl--" (join modifiers and the key with "+": "ctrl+-"))"},
      {"Mod-x", R"(invalid keystroke "Mod-x": unknown key "mod-x" (join modifiers and the key with "+": "mod+x"))"},
      {"foo-bar", R"(invalid keystroke "foo-bar": unknown key "foo-bar")"},
  };
  for (const Case& c : cases) {
    // "ctrl+mod+a" is a repeat only because the flag is false here; with true, mod would set meta
    // and the text would parse.
    auto got = parse_keystroke(c.text, false);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.message);
  }
}

// The list holds "ctrl+k" only in its marked form, so the plain keystroke differs from that entry
// in the fifth flag alone.
TEST(Keystroke, ListsAndFiltersCompareTheKeyAndAllFiveFlags) {
  const Keystroke ctrl_k = *parse_keystroke("ctrl+k", false);
  Keystroke marked = ctrl_k;
  marked.fifth = true;
  const std::vector<Keystroke> list = {*parse_keystroke("f5", false), marked};
  // Fails if equality ever stops looking at fifth.
  EXPECT_FALSE(keystroke_in_list(ctrl_k, list));
  EXPECT_TRUE(keystroke_in_list(marked, list));
  EXPECT_FALSE(keystroke_in_list(ctrl_k, {}));
  EXPECT_FALSE(keystroke_in_list(*parse_keystroke("f6", false), list));

  // All needs neither a list nor a keystroke.
  EXPECT_TRUE(keystroke_matches(KeyFilter::All, {}, std::nullopt));
  EXPECT_TRUE(keystroke_matches(KeyFilter::List, list, marked));
  EXPECT_FALSE(keystroke_matches(KeyFilter::List, list, std::nullopt));
  // The list does hold this keystroke, which shows that None and Text ignore the list.
  EXPECT_FALSE(keystroke_matches(KeyFilter::None, list, marked));
  EXPECT_FALSE(keystroke_matches(KeyFilter::Text, list, marked));
  // Every occurrence is replaced, including the two neighbouring ones at the end; join_hint has to
  // handle a final "--" itself for that reason.
  EXPECT_EQ(replace_byte("a-b--", '-', '+'), "a+b++");
}

}  // namespace
}  // namespace qel_core::input

#include "qel_core/input/keystroke.h"

#include <gtest/gtest.h>

namespace qel_core::keymap {
namespace {

using keys::KeyKind;
using keys::ShortcutKey;

Keystroke stroke(ShortcutKey key, bool ctrl, bool alt, bool shift, bool meta) { return {key, ctrl, alt, shift, meta}; }

TEST(Keystroke, Parses) {
  struct Case {
    std::string_view text;
    bool command_platform;
    Keystroke expected;
  };
  const auto k = ShortcutKey::character(U'k');
  const Case cases[] = {
      {"Mod+K", false, stroke(k, true, false, false, false)},
      {"Mod+K", true, stroke(k, false, false, false, true)},
      {"ctrl+plus", false, stroke(ShortcutKey::character(U'+'), true, false, false, false)},
      {"ctrl+alt+shift+F11", false, stroke(ShortcutKey::function(11), true, true, true, false)},
      {"Option+Win+a", false, stroke(ShortcutKey::character(U'a'), false, true, false, true)},
      {"super+enter", false, stroke(ShortcutKey::named(KeyKind::Enter), false, false, false, true)},
      {"CmdOrCtrl+/", true, stroke(ShortcutKey::character(U'/'), false, false, false, true)},
      {"commandorcontrol+pagedown", false, stroke(ShortcutKey::named(KeyKind::PageDown), true, false, false, false)},
      {"f24", false, stroke(ShortcutKey::function(24), false, false, false, false)},
      {"Escape", false, stroke(ShortcutKey::named(KeyKind::Escape), false, false, false, false)},
  };
  for (const Case& c : cases) {
    auto got = parse_keystroke(c.text, c.command_platform);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(Keystroke, RefusalsQuoteTheTextAndSayWhy) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "invalid keystroke : empty"},
      {"ctrl+", "invalid keystroke ctrl+: no key after the modifiers"},
      {"Ctrl++", "invalid keystroke Ctrl++: write the plus key as \"plus\": ctrl+plus"},
      {"+", "invalid keystroke +: write the plus key as \"plus\": plus"},
      {"++", "invalid keystroke ++: write the plus key as \"plus\": plus"},
      {"mod+k mod+s",
       "invalid keystroke mod+k mod+s: one keystroke per binding (key sequences such as \"mod+k mod+s\" are not "
       "supported)"},
      {"ctrl+ k", "invalid keystroke ctrl+ k: one keystroke per binding (key sequences such as \"mod+k mod+s\" are "
                  "not supported)"},
      {"ctrl+\xE3\x80\x80k", "invalid keystroke ctrl+\xE3\x80\x80k: one keystroke per binding (key sequences such "
                             "as \"mod+k mod+s\" are not supported)"},
      {"\tk", "invalid keystroke \tk: one keystroke per binding (key sequences such as \"mod+k mod+s\" are not "
              "supported)"},
      {"ctrl++a", "invalid keystroke ctrl++a: an empty modifier"},
      {"+a", "invalid keystroke +a: an empty modifier"},
      {"hyper+a", "invalid keystroke hyper+a: unknown modifier hyper (ctrl, alt, shift, cmd or mod)"},
      {"shift+shift+a", "invalid keystroke shift+shift+a: shift twice"},
      {"ctrl+Control+a", "invalid keystroke ctrl+Control+a: control twice"},
      {"cmd+meta+a", "invalid keystroke cmd+meta+a: meta twice"},
      {"ctrl+mod+a", "invalid keystroke ctrl+mod+a: mod twice"},
      {"ctrl+Ab", "invalid keystroke ctrl+Ab: Ab is not a key"},
      {"ctrl+f25", "invalid keystroke ctrl+f25: f25 is not a key"},
      {"ctrl+\xC3\xA9", "invalid keystroke ctrl+\xC3\xA9: \xC3\xA9 is not a key"},
  };
  for (const Case& c : cases) {
    auto got = parse_keystroke(c.text, false);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.message);
  }
  EXPECT_TRUE(parse_keystroke("cmd+ctrl+a", false).has_value());  // mod is ctrl here, cmd meta: no clash
}

}  // namespace
}  // namespace qel_core::keymap

#include "qel_core/input/typed_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::input {
namespace {

using MatchKind = TypedTextMatch::Kind;

TEST(TypedText, ACharacterGoesToTheLastMatchingBindingUnlessItIsAShortcutOrControl) {
  // Kind 1 binds key 65 only; kind 0 every key.
  const std::vector<TypedTextBinding> bindings{{0, 0, 7, false}, {1, 65, 9, true}};
  struct Case {
    const char* name;
    uint32_t key;
    const char* text;
    TypedModifiers modifiers;
    bool skip, consume;
    TypedTextMatch expected;
  };
  const Case cases[] = {
      {"its own key, the last binding first", 65, "a", {}, false, false, {MatchKind::Action, 9}},
      {"another key: the binding of every key", 66, "b", {}, false, false, {MatchKind::Action, 7}},
      {"a space is text", 32, " ", {}, false, false, {}},
      {"two spaces are not the single space", 32, "  ", {}, false, false, {MatchKind::Action, 7}},
      {"a control character", 9, "\t", {}, false, false, {}},
      {"delete", 46, "\x7f", {}, false, false, {}},
      {"a C1 control", 66, "\xc2\x85", {}, false, false, {}},
      {"a letter past the C1 range", 66, "\xc2\xa9", {}, false, false, {MatchKind::Action, 7}},
      {"control alone makes a shortcut", 65, "a", {true, false, false}, false, false, {}},
      {"alt alone makes a shortcut", 65, "a", {false, true, false}, false, false, {}},
      {"control with alt is AltGr text", 65, "a", {true, true, false}, false, false, {MatchKind::Action, 9}},
      {"the system key makes a shortcut", 65, "a", {true, true, true}, false, false, {}},
      {"skipped", 65, "a", {}, true, false, {}},
      {"consuming, a flagged binding still acts", 65, "a", {}, false, true, {MatchKind::Action, 9}},
      {"consuming, an unflagged binding consumes", 66, "b", {}, false, true, {MatchKind::Consumed, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_typed_text(bindings, c.key, c.text, c.modifiers, c.skip, c.consume), c.expected);
  }
  EXPECT_EQ(match_typed_text({}, 65, "a", {}, false, false), TypedTextMatch{});
  const std::vector<TypedTextBinding> only_key{{1, 65, 3, false}};
  EXPECT_EQ(match_typed_text(only_key, 66, "b", {}, false, false), TypedTextMatch{}) << "no binding matches";
}

}  // namespace
}  // namespace qel_core::input

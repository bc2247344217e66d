/*
 * Checks menu building, reduction to plain actions and shortcut search with tables of small menus.
 * The helpers sep, act and sub build the trees, and text turns a finished list back into one short
 * string, so a whole structure is compared at once. What that string leaves out, such as shortcuts
 * and roles, needs checks of its own.
 */
#include "qel_core/messages/menu_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_core::messages::menu {
namespace {

using Items = std::vector<MenuItem>;

MenuItem sep() { return MenuItem{MenuSeparator{}}; }
// The select callback, checked state and icon stay at their defaults.
MenuItem act(std::string label, uint8_t role = kNoRole, std::optional<Keystroke> shortcut = std::nullopt,
             bool enabled = true) {
  return MenuItem{MenuAction{.label = std::move(label), .enabled = enabled, .role = role, .shortcut = shortcut}};
}
// The inline flag comes before the enabled flag, so a call ending in "true, false" makes a
// disabled inline section.
MenuItem sub(std::string label, Items items, bool inline_items = false, bool enabled = true) {
  return MenuItem{
      MenuSubmenu{.label = std::move(label), .enabled = enabled, .inline_items = inline_items, .items = std::move(items)}};
}

// "-" a separator, an action's label ("!" after it when disabled), a
// submenu's label with its items in brackets.
std::string text(const Items& items) {
  std::string out;
  for (const MenuItem& item : items) {
    if (!out.empty()) out += ' ';
    if (std::holds_alternative<MenuSeparator>(item.item)) {
      out += '-';
    } else if (const auto* a = std::get_if<MenuAction>(&item.item)) {
      // A missing label prints as "?", which keeps it apart from an empty one.
      out += a->label.value_or("?");
      if (!a->enabled) out += '!';
    } else {
      const auto& s = std::get<MenuSubmenu>(item.item);
      out += s.label.value_or("?");
      if (!s.enabled) out += '!';
      // The mark for a disabled submenu comes before the bracket, so a disabled n that holds an
      // enabled z prints as "n![z]".
      out += "[" + text(s.items) + "]";
    }
  }
  return out;
}

TEST(MenuBuildEntries, TidiesSeparatorsAndFoldsInlineSections) {
  struct Case {
    const char* name;
    Items in;
    const char* built;
  };
  // In the submenu row the second of two separators is dropped, the inline section finds one
  // already there and adds none before y, and the one it adds after y is trimmed as trailing,
  // leaving "- x - y". In the last row the first separator is kept as a leading one, then removed
  // because it is also the last.
  const Case cases[] = {
      {"a run collapses, the trailing one goes, the leading one stays", {sep(), sep(), act("a"), sep()}, "- a"},
      {"an inline section stands between separators",
       {act("a"), sub("s", {act("x"), act("y")}, true), act("b")},
       "a - x y - b"},
      {"a disabled inline section disables its items",
       {act("a"), sub("s", {act("x"), sub("n", {act("z")})}, true, false), act("b")},
       "a - x! n![z] - b"},
      {"an inline section at the front opens no separator", {sub("s", {act("x")}, true), act("b")}, "x - b"},
      {"an inline section after a separator adds none", {act("a"), sep(), sub("s", {act("x")}, true)}, "a - x"},
      {"an empty inline section leaves one separator", {act("a"), sub("s", {}, true), act("b")}, "a - b"},
      {"a submenu is built the same way, inside",
       {sub("m", {sep(), act("x"), sep(), sep(), sub("i", {act("y")}, true), sep()})},
       "m[- x - y]"},
      {"nothing stays nothing", {}, ""},
      {"separators alone leave none past the front", {sep(), sep()}, ""},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since all rows share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(build_entries(c.in)), c.built);
  }
}

TEST(MenuPlainActions, KeepsLabelledActionsWithoutRoles) {
  struct Case {
    const char* name;
    Items in;
    const char* plain;
  };
  // Roles 8 and 4 show that every role is dropped here, not just the editing ones. The action with
  // the label "" has a label that is present but empty. A disabled action stays in the list and
  // keeps its state, hence "b!".
  const Case cases[] = {
      {"only role actions", {act("Copy", 8), act("Quit", 4)}, ""},
      {"separators only between actions",
       {sep(), act("a"), sep(), act("Copy", 8), sep(), act("b"), sep()},
       "a - b"},
      {"submenus and unlabelled actions go", {act(""), sub("m", {act("x")}), act("b", kNoRole, std::nullopt, false)},
       "b!"},
      {"an inline section's actions are kept", {act("a"), sub("s", {act("x")}, true)}, "a - x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(plain_actions(c.in)), c.plain);
  }
  // The keystroke's second value is Ctrl, so the input really has a shortcut to lose.
  const Items kept = plain_actions(Items{act("a", kNoRole, Keystroke{input::ShortcutKey::character(U'a'), true})});
  // ASSERT ends the test here on a wrong size, before kept[0] is read.
  ASSERT_EQ(kept.size(), 1u);
  const auto& action = std::get<MenuAction>(kept[0].item);
  EXPECT_FALSE(action.shortcut.has_value());
  EXPECT_EQ(action.role, kNoRole);
}

Keystroke ctrl(char32_t c) { return Keystroke{.key = input::ShortcutKey::character(c), .ctrl = true}; }

TEST(MenuFindShortcut, FindsTheFirstEnabledMatchOutsideEditingRoles) {
  struct Case {
    const char* name;
    Items menu;
    Keystroke pressed;
    std::optional<std::string> found;
  };
  const Keystroke f5{.key = input::ShortcutKey::function(5)};
  const Keystroke enter{.key = input::ShortcutKey::named(input::KeyKind::Enter)};
  // Role 8 lies inside the editing range 5 to 10 and role 14 outside it, so the same kind of
  // shortcut is refused for one and found for the other. The Shift row fails on a flag the action
  // lacks, which shows that extra modifiers count too. U'\r' is a Char key and so differs in kind
  // from Enter, whatever its code.
  const Case cases[] = {
      {"an editing role's key belongs to the text", {act("Copy", 8, ctrl(U'c'))}, ctrl(U'c'), std::nullopt},
      {"the same key without a role is found", {act("Copy", kNoRole, ctrl(U'c'))}, ctrl(U'c'), "Copy"},
      {"a window role is found", {act("Close", 14, ctrl(U'w'))}, ctrl(U'w'), "Close"},
      {"the flags must be the same",
       {act("Save", kNoRole, ctrl(U's'))},
       Keystroke{.key = input::ShortcutKey::character(U's'), .ctrl = true, .shift = true},
       std::nullopt},
      {"a disabled action is skipped for the next",
       {act("Off", kNoRole, ctrl(U'k'), false), act("On", kNoRole, ctrl(U'k'))},
       ctrl(U'k'),
       "On"},
      {"depth first: a submenu before a later action",
       {sub("m", {act("Inner", kNoRole, ctrl(U'k'))}), act("Outer", kNoRole, ctrl(U'k'))},
       ctrl(U'k'),
       "Inner"},
      {"a disabled submenu is not searched",
       {sub("m", {act("Inner", kNoRole, ctrl(U'k'))}, false, false)},
       ctrl(U'k'),
       std::nullopt},
      {"function keys compare by number", {act("Run", kNoRole, Keystroke{.key = input::ShortcutKey::function(6)})}, f5,
       std::nullopt},
      {"named keys compare by kind", {act("Go", kNoRole, enter)}, enter, "Go"},
      {"a character is not a named key", {act("Go", kNoRole, enter)}, Keystroke{.key = input::ShortcutKey::character(U'\r')},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<MenuAction> action = find_shortcut(c.menu, c.pressed);
    // Every action in the table has a label, so an empty optional here can only mean that no
    // action was found.
    EXPECT_EQ(action ? action->label : std::nullopt, c.found);
  }
}

}  // namespace
}  // namespace qel_core::messages::menu

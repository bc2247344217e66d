/*
 * Checks how compiled utility classes are matched against an element's situation, how the current
 * colour is picked from the matching rules, and which inputs end up in a resolved style key. Class
 * strings are compiled against real code, either as one token through conditions() or as a whole
 * string through a ClassCompiler, and the outcome is evaluated against a hand-filled MatchContext.
 * Questions about ancestors and containers go to the Queries stub, whose maps the tests fill
 * between assertions so that the same conditions change from failing to matching.
 */
#include "qel_core/style/utility/matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "qel_core/style/utility/test_helpers.h"

namespace qel_core::style::utility {
namespace {

using testing::theme;

// Stands in for the element tree. The maps compare with std::less<> so that a string_view can be
// looked up without building a std::string.
struct Queries final : ConditionQueries {
  std::map<std::string, uint16_t, std::less<>> groups;
  std::map<std::string, std::vector<std::string>, std::less<>> group_flags;
  std::vector<std::string> own_flags;
  std::map<std::string, float, std::less<>> containers;

  uint16_t group_state(std::string_view g) const override {
    // An undeclared group reads as 0, the same as a declared group with no state bits set.
    auto it = groups.find(g);
    return it == groups.end() ? 0 : it->second;
  }
  bool has_data_flag(std::optional<std::string_view> group, std::string_view flag) const override {
    const std::vector<std::string>* list = &own_flags;
    if (group) {
      auto it = group_flags.find(*group);
      // A named group that is missing gives false; it does not fall back to own_flags, which
      // answer only when no group is given.
      if (it == group_flags.end()) return false;
      list = &it->second;
    }
    return std::find(list->begin(), list->end(), flag) != list->end();
  }
  std::optional<float> container_width(std::string_view name) const override {
    // An empty name takes the first container in key order, not a nearest ancestor. With no
    // containers it falls through to the lookup and gives nullopt.
    if (name.empty() && !containers.empty()) return containers.begin()->second;
    auto it = containers.find(name);
    if (it == containers.end()) return std::nullopt;
    return it->second;
  }
};

// Compiles one token straight to its first rule, so nothing that ClassCompiler adds when it
// appends rules is present. The check is not fatal: after a failure the conditions are still read,
// and the token is printed to identify the case.
RuleConditions conditions(std::string_view token) {
  ClassCompileResult r = compile_class(theme(), token);
  EXPECT_EQ(r.kind, ClassCompileResult::Kind::Rules) << token;
  return r.first.conditions;
}

TEST(RuleMatches, MediaConditions) {
  Queries q;
  MatchContext light{800, 600};
  MatchContext dark = light;
  dark.dark = 1;
  EXPECT_FALSE(rule_matches(conditions("dark:p-1"), light, q));
  EXPECT_TRUE(rule_matches(conditions("dark:p-1"), dark, q));
  EXPECT_TRUE(rule_matches(conditions("p-1"), dark, q));

  // Both limits sit at 640. The minimum includes 640 and the maximum excludes it, so a known width
  // satisfies exactly one of the pair; 639.9 shows that widths are not rounded first.
  RuleConditions min = conditions("[640px]:p-1");
  RuleConditions max = conditions("max-[640px]:p-1");
  MatchContext at{640, 480};
  EXPECT_TRUE(rule_matches(min, at, q));
  EXPECT_FALSE(rule_matches(max, at, q));
  MatchContext below{639.9f, 480};
  EXPECT_FALSE(rule_matches(min, below, q));
  EXPECT_TRUE(rule_matches(max, below, q));
  // NaN stands for a width not known yet. Both rules must match, so a width condition may reject
  // only when a comparison proves it false.
  MatchContext unknown{NAN, 480};
  EXPECT_TRUE(rule_matches(min, unknown, q));
  EXPECT_TRUE(rule_matches(max, unknown, q));

  // Equal sides count as portrait, so a square satisfies exactly one orientation.
  MatchContext square{500, 500};
  EXPECT_TRUE(rule_matches(conditions("portrait:p-1"), square, q));
  EXPECT_FALSE(rule_matches(conditions("landscape:p-1"), square, q));
  MatchContext web{500, 500};
  web.platform = 2;
  EXPECT_TRUE(rule_matches(conditions("web:p-1"), web, q));
  EXPECT_FALSE(rule_matches(conditions("ios:p-1"), web, q));
  EXPECT_FALSE(rule_matches(conditions("motion-reduce:p-1"), web, q));
  EXPECT_FALSE(rule_matches(conditions("rtl:p-1"), web, q));
}

TEST(RuleMatches, StatesEnabledAndStructure) {
  Queries q;
  // The rule append sets the enabled requirement of a hover rule.
  ClassCompiler compiler;
  const CompiledRule& hover = compiler.compile_class_string("hover:p-1").classes->rules[0];
  MatchContext ctx{100, 100};
  ctx.states = kStateHover;
  EXPECT_TRUE(rule_matches(hover.conditions, ctx, q));
  // The hover bit is still set here; the disabled bit alone blocks the hover rule, while the extra
  // hover bit does not disturb the disabled rule.
  ctx.states = kStateHover | kStateDisabled;
  EXPECT_FALSE(rule_matches(hover.conditions, ctx, q));
  EXPECT_TRUE(rule_matches(conditions("disabled:p-1"), ctx, q));
  ctx.states = 0;
  EXPECT_FALSE(rule_matches(hover.conditions, ctx, q));
  // Positions are bits that may be combined, and a condition looks for its own bit: a first child
  // is odd too, but not last.
  ctx.positions = kFirstChild | kOddChild;
  EXPECT_TRUE(rule_matches(conditions("odd:p-1"), ctx, q));
  EXPECT_FALSE(rule_matches(conditions("last:p-1"), ctx, q));
}

TEST(RuleMatches, GroupsDataAndContainers) {
  Queries q;
  MatchContext ctx{100, 100};
  RuleConditions g = conditions("group-hover/card:p-1");
  EXPECT_FALSE(rule_matches(g, ctx, q));  // no ancestor declares the group
  q.groups["card"] = kStateHover | kStateFocus;
  EXPECT_TRUE(rule_matches(g, ctx, q));
  EXPECT_FALSE(rule_matches(conditions("group-hover:p-1"), ctx, q));  // only the exact name
  // This token carries two data conditions, one on the element and one on the group, and both must
  // hold. It fails while neither flag is set and matches once both are supplied.
  RuleConditions data = conditions("data-open:group-data-on/card:p-1");
  EXPECT_FALSE(rule_matches(data, ctx, q));
  q.own_flags.push_back("open");
  q.group_flags["card"] = {"on"};
  EXPECT_TRUE(rule_matches(data, ctx, q));

  RuleConditions c = conditions("@md:p-1");
  EXPECT_FALSE(rule_matches(c, ctx, q));
  // The unnamed query finds this container through the empty-name branch of Queries. The same 500
  // then fails the max form, and a query naming an undeclared container fails whatever the width.
  q.containers["side"] = 500;
  EXPECT_TRUE(rule_matches(c, ctx, q));
  EXPECT_FALSE(rule_matches(conditions("@max-md/side:p-1"), ctx, q));
  EXPECT_FALSE(rule_matches(conditions("@lg/main:p-1"), ctx, q));
}

TEST(CurrentColor, ImportantThenInlineThenNormalThenInherited) {
  Queries q;
  MatchContext ctx{100, 100};
  ClassCompiler compiler;
  auto colour = [&](std::string_view classes, std::optional<css::PackedColor> inline_color,
                    std::optional<css::PackedColor> inherited) {
    const CompiledClasses& c = *compiler.compile_class_string(classes).classes;
    return current_color_from_rules(c.rules, ctx, q, inline_color, inherited);
  };
  EXPECT_EQ(colour("text-red-500", std::nullopt, std::nullopt), 0xFB2C36FFu);
  EXPECT_EQ(colour("text-red-500", 0x0000FFFFu, std::nullopt), 0x0000FFFFu);
  // The important rule beats the inline colour, and also the normal rule that comes after it in
  // the string.
  EXPECT_EQ(colour("!text-green-500 text-red-500", 0x0000FFFFu, std::nullopt), 0x00C950FFu);
  EXPECT_EQ(colour("p-1", std::nullopt, 0x123456FFu), 0x123456FFu);
  EXPECT_EQ(colour("p-1", std::nullopt, std::nullopt), 0x000000FFu);
  // A colour of another form forgets the one remembered before it.
  EXPECT_EQ(colour("text-red-500 text-current", std::nullopt, 0x123456FFu), 0x123456FFu);
  // The context has no hover bit, so this rule does not apply; the placeholder rule below must not
  // colour the element itself.
  EXPECT_EQ(colour("hover:text-red-500", std::nullopt, 0x123456FFu), 0x123456FFu);
  EXPECT_EQ(colour("placeholder:text-red-500", std::nullopt, 0x123456FFu), 0x123456FFu);
}

TEST(StyleKey, HoldsOnlyWhatTheClassesDependOn) {
  ClassCompiler compiler;
  const CompiledClasses& plain = *compiler.compile_class_string("p-1").classes;
  Environment env{1, 1, 1, 1, 2};
  // The two calls differ in environment, viewport, state, positions and inherited colour. A plain
  // padding depends on none of these, so the keys and their hashes must agree, or equal styles
  // would be stored twice.
  ResolvedStyleKey a = make_style_key(plain, env, 800, 600, 0, kStateHover, kFirstChild, 0xFFu);
  ResolvedStyleKey b = make_style_key(plain, Environment{}, 320, 200, 0, 0, 0, std::nullopt);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ResolvedStyleKeyHash{}(a), ResolvedStyleKeyHash{}(b));
  EXPECT_NE(a, make_style_key(plain, env, 800, 600, 1, 0, 0, std::nullopt));  // direction always

  // Gathers a dependency of each tested kind in one string, so the inputs that the plain key
  // dropped must now show up in the key.
  const CompiledClasses& dep =
      *compiler
           .compile_class_string(
               "md:hover:dark:first:motion-reduce:terminal:p-1 border portrait:m-1")
           .classes;
  ResolvedStyleKey k = make_style_key(dep, env, 800, 600, 1, kStateHover, kFirstChild, 0x11u);
  EXPECT_EQ(k.viewport_width, 800.0f);
  EXPECT_EQ(k.viewport_height, 600.0f);
  EXPECT_EQ(k.state, kStateHover);
  EXPECT_EQ(k.positions, kFirstChild);
  EXPECT_EQ(k.current_color, 0x11u);
  EXPECT_EQ(k.environment, 0x3F);
}

TEST(StyleKey, FloatsCompareByBits) {
  ClassCompiler compiler;
  const CompiledClasses& w = *compiler.compile_class_string("md:p-1").classes;
  // Zero and negative zero are equal under == but differ in their sign bit, so they make different
  // keys. NaN is the reverse: it is unequal to itself under ==, yet equal bits let a key with an
  // unknown width be found again.
  EXPECT_NE(make_style_key(w, {}, 0.0f, 0, 0, 0, 0, std::nullopt),
            make_style_key(w, {}, -0.0f, 0, 0, 0, 0, std::nullopt));
  EXPECT_EQ(make_style_key(w, {}, NAN, 0, 0, 0, 0, std::nullopt),
            make_style_key(w, {}, NAN, 0, 0, 0, 0, std::nullopt));
}

}  // namespace
}  // namespace qel_core::style::utility

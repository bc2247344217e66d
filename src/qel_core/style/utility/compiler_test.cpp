/*
 * The tests compile single class tokens, then check variant-key ordering and theme classes, and
 * then go on to whole class strings, cache behaviour and allocation counts. Single-token tests go
 * through a small helper that calls the compiler directly, so no cache takes part. String tests
 * build their own ClassCompiler, so cache sizes start at zero and one test cannot warm another.
 * Several of them hold a plain reference into a returned record, which works only while that
 * compiler and its string cache keep the record alive. The allocation test compiles its tokens
 * once beforehand, because first use builds lasting tables that would otherwise be counted.
 */
#include "qel_core/style/utility/compiler.h"

#include <gtest/gtest.h>

#include "qel_core/style/utility/dispatch.h"
#include "qel_core/style/utility/test_helpers.h"
#include "testing/allocation_counter.h"

namespace qel_core::style::utility {
namespace {

using testing::theme;
using Kind = ClassCompileResult::Kind;
using P = PropertyId;

ClassCompileResult compile(std::string_view token) { return compile_class(theme(), token); }

TEST(CompileClass, StateVariantsAddConditionsAndKeys) {
  ClassCompileResult r = compile("hover:bg-red-500");
  ASSERT_EQ(r.kind, Kind::Rules);
  EXPECT_EQ(r.first.conditions.states, kStateHover);
  ASSERT_EQ(r.first.variant_keys.size(), 1u);
  // Ranks place variants in the cascade: hover has 34, so its rule sorts after a group variant at
  // rank 1 and before a data variant at rank 46.
  EXPECT_EQ(r.first.variant_keys[0].rank, 34);
  EXPECT_FALSE(r.second);
  // State variants OR into one mask: 0x0002 for hover and 0x0004 for focus give 0x0006, and both
  // must hold.
  EXPECT_EQ(compile("hover:focus:p-4").first.conditions.states, kStateHover | kStateFocus);
}

TEST(CompileClass, WidthVariantsKeepTheNarrowestBounds) {
  ClassCompileResult a = compile("md:lg:p-4");
  // Both lower bounds must hold, so the larger of 768 and 1024 is the one kept. For upper bounds
  // below, the smaller one is kept.
  EXPECT_EQ(a.first.conditions.min_width, 1024.0f);
  ClassCompileResult b = compile("max-md:max-lg:p-4");
  EXPECT_EQ(b.first.conditions.max_width, 768.0f);
  // Upper bounds are keyed by the negated width: max-lg sorts before max-md.
  ASSERT_EQ(b.first.variant_keys.size(), 2u);
  // The key is the width in thousandths of its unit: 1024 px is 64 rem, hence -64000, and 768 px
  // is 48 rem, hence -48000. The smaller key comes first, so the narrower bound sorts later.
  EXPECT_EQ(b.first.variant_keys[0].key, -64000);
  EXPECT_EQ(b.first.variant_keys[0].unit, 3);
  EXPECT_EQ(b.first.variant_keys[1].key, -48000);

  ClassCompileResult c = compile("[800px]:p-4");
  EXPECT_EQ(c.first.conditions.min_width, 800.0f);
  // A bracketed width keeps the unit it was written in. Keys compare by unit before value, so
  // within one rank a px width (2) sorts before a rem width (3), whatever their sizes.
  EXPECT_EQ(c.first.variant_keys[0].unit, 2);
  ClassCompileResult d = compile("max-[50.5rem]:p-4");
  // The condition is in pixels, 50.5 * 16 = 808, while the key stays in rem: -(50.5 * 1000) =
  // -50500.
  EXPECT_EQ(d.first.conditions.max_width, 808.0f);
  EXPECT_EQ(d.first.variant_keys[0].key, -50500);
  EXPECT_EQ(d.first.variant_keys[0].unit, 3);
}

TEST(CompileClass, BracketsAndParenthesesHideColons) {
  // The colon sits inside brackets, so it does not end a variant. Splitting there would leave
  // "[font-feature-settings" as a variant that does not exist.
  ClassCompileResult a = compile("[font-feature-settings:'liga']");
  ASSERT_EQ(a.kind, Kind::Rules);
  EXPECT_TRUE(a.first.variant_keys.empty());
  ClassCompileResult b = compile("hover:[font-feature-settings:'liga']");
  ASSERT_EQ(b.kind, Kind::Rules);
  EXPECT_EQ(b.first.variant_keys.size(), 1u);
}

TEST(CompileClass, ImportantMarkers) {
  EXPECT_TRUE(compile("!p-4").first.important);
  EXPECT_TRUE(compile("p-4!").first.important);
  EXPECT_FALSE(compile("p-4").first.important);
  // The marker may stand at either end, but not at both.
  EXPECT_EQ(compile("!p-4!").kind, Kind::Unknown);
}

TEST(CompileClass, GroupAndContainerTokens) {
  struct Case {
    std::string_view token;
    Kind kind;
    std::string_view name;
  } cases[] = {
      {"group", Kind::Group, ""},
      {"group/", Kind::Group, ""},
      {"group/card", Kind::Group, "card"},
      {"md:group", Kind::Unknown, ""},
      {"@container", Kind::Container, ""},
      {"@container/", Kind::Unknown, ""},
      {"@container/sidebar", Kind::Container, "sidebar"},
  };
  // An empty name after the slash is accepted for group, where it means the unnamed group, but
  // rejected for @container. A group token takes no variants, so md:group is unknown. Unknown
  // results must leave the name empty.
  for (const Case& c : cases) {
    ClassCompileResult r = compile(c.token);
    EXPECT_EQ(r.kind, c.kind) << c.token;
    EXPECT_EQ(r.name, c.name) << c.token;
  }
}

TEST(CompileClass, GroupVariants) {
  ClassCompileResult r = compile("group-hover/card:group-focus/card:p-4");
  ASSERT_EQ(r.kind, Kind::Rules);
  EXPECT_EQ(r.first.conditions.group, "card");
  // Two variants on the same group merge into one condition, 0x0002 | 0x0004 = 0x0006, instead of
  // two separate group conditions.
  EXPECT_EQ(r.first.conditions.group_states, kStateHover | kStateFocus);
  EXPECT_EQ(r.first.variant_keys[0].rank, 1);
  // A rule has room for one group name, so variants that name different groups cannot be combined.
  // The unnamed group counts as a name of its own, which is why the next case fails too.
  EXPECT_EQ(compile("group-hover/a:group-focus/b:p-4").kind, Kind::Unknown);
  EXPECT_EQ(compile("group-hover:group-focus/b:p-4").kind, Kind::Unknown);
  EXPECT_EQ(compile("group-enabled:p-4").kind, Kind::Unknown);
  ClassCompileResult d = compile("group-data-open:p-4");
  ASSERT_EQ(d.kind, Kind::Rules);
  // An empty string means the unnamed group; an absent value would mean that the rule has no group
  // condition.
  EXPECT_EQ(d.first.conditions.group, "");
  EXPECT_EQ(d.first.conditions.group_data_attributes, std::vector<std::string>{"open"});
}

TEST(CompileClass, DataAndContainerVariants) {
  // The bracketed attribute form is not accepted. In the dashed form everything after "data-" is
  // one attribute text, so "state-open" is not split into a name and a value.
  EXPECT_EQ(compile("data-[state=open]:p-4").kind, Kind::Unknown);
  ClassCompileResult d = compile("data-state-open:p-4");
  ASSERT_EQ(d.kind, Kind::Rules);
  EXPECT_EQ(d.first.conditions.data_attributes, std::vector<std::string>{"state-open"});
  EXPECT_EQ(d.first.variant_keys[0].rank, 46);

  ClassCompileResult md = compile("@md:p-4");
  // Container breakpoints have a scale of their own: @md is 448 px, while the md variant is 768
  // px.
  EXPECT_EQ(md.first.conditions.container_min_width, 448.0f);
  EXPECT_EQ(md.first.conditions.container, "");
  ClassCompileResult main = compile("@max-[400px]/main:p-4");
  EXPECT_EQ(main.first.conditions.container_max_width, 400.0f);
  EXPECT_EQ(main.first.conditions.container, "main");
  ClassCompileResult rem = compile("@[20rem]:p-4");
  // 20 rem * 16 = 320 px for the condition; the key is 20 * 1000 = 20000, positive because this is
  // a lower bound.
  EXPECT_EQ(rem.first.conditions.container_min_width, 320.0f);
  EXPECT_EQ(rem.first.variant_keys[0].key, 20000);
  EXPECT_EQ(rem.first.variant_keys[0].unit, 3);
  // Key units cover pt, px and rem only, so an em width makes the token unknown.
  EXPECT_EQ(compile("@[2em]:p-4").kind, Kind::Unknown);
}

TEST(CompileClass, PlaceholderAndSelectionConstraint) {
  ClassCompileResult p = compile("placeholder:text-gray-400");
  ASSERT_EQ(p.kind, Kind::Rules);
  EXPECT_EQ(p.first.items().size(), 1u);
  EXPECT_EQ(p.first.items()[0].property_set(), P::Color);
  // These two variants restrict what the base may set: placeholder takes a text colour but not
  // padding, and selection takes a background but not a text colour.
  EXPECT_EQ(compile("placeholder:p-4").kind, Kind::Unknown);
  EXPECT_EQ(compile("selection:bg-blue-200").kind, Kind::Rules);
  EXPECT_EQ(compile("selection:text-red-500").kind, Kind::Unknown);
}

TEST(CompileClass, IgnoredBasesAndEdgeForms) {
  // Ignored marks a base that is recognised but yields no rule, which keeps it out of the unknown
  // tokens. An empty bracket value does not qualify.
  EXPECT_EQ(compile("will-change-[opacity]").kind, Kind::Ignored);
  EXPECT_EQ(compile("appearance-none").kind, Kind::Ignored);
  EXPECT_EQ(compile("will-change-[]").kind, Kind::Unknown);
  ClassCompileResult dir = compile("ltr:rtl:p-4");
  // Direction holds a single value, so the later variant overwrites the earlier one and rtl (1)
  // remains. Both keys still enter the list and count for sorting.
  EXPECT_EQ(dir.first.conditions.direction, 1);
  EXPECT_EQ(dir.first.variant_keys.size(), 2u);
  // An empty variant, whether doubled or leading, and an empty base each make the token unknown.
  EXPECT_EQ(compile("hover::p-4").kind, Kind::Unknown);
  EXPECT_EQ(compile(":p-4").kind, Kind::Unknown);
  EXPECT_EQ(compile("hover:").kind, Kind::Unknown);
  EXPECT_EQ(compile("nope:p-4").kind, Kind::Unknown);
  // The base is unknown here because this theme does not resolve "brand"; the same token compiles
  // once the design tokens define that colour.
  EXPECT_EQ(compile("bg-brand").kind, Kind::Unknown);
}

TEST(VariantKeys, OrderAndDuplicates) {
  std::vector<VariantKey> list;
  insert_variant_key(list, {std::nullopt, 0, 34, 0});
  insert_variant_key(list, {std::nullopt, 0, 10, 0});
  // Equal to the first key inserted, so it is dropped: seven inserts leave six entries.
  insert_variant_key(list, {std::nullopt, 0, 34, 0});
  insert_variant_key(list, {std::string("b"), 0, 1, 0});
  insert_variant_key(list, {std::nullopt, 0, 1, 0});
  insert_variant_key(list, {std::string("ab"), 0, 1, 0});
  insert_variant_key(list, {std::string("a"), 0, 1, 0});
  ASSERT_EQ(list.size(), 6u);
  // Within rank 1 the absent name comes first, then "a", "ab" and "b" bytewise. Ranks 10 and 34
  // follow, although they were inserted first.
  EXPECT_FALSE(list[0].name);
  EXPECT_EQ(list[1].name, "a");
  EXPECT_EQ(list[2].name, "ab");
  EXPECT_EQ(list[3].name, "b");
  EXPECT_EQ(list[4].rank, 10);
  EXPECT_EQ(list[5].rank, 34);
  std::vector<VariantKey> shorter(list.begin(), list.begin() + 3);
  // The empty list is a prefix of any other, so this same rule puts rules without variants ahead
  // of varied ones.
  EXPECT_TRUE(compare_key_lists(shorter, list) < 0);
}

// Light mode is red (hue 0). Hue is a fraction of a full turn, so 2/3 makes dark mode blue, and 0
// makes both modes equal.
ThemeTokens brand_tokens(float dark_hue) {
  ThemeTokens t;
  t.colors["brand"] = {tokens::Hsla{0, 1, 0.5f, 1}, tokens::Hsla{dark_hue, 1, 0.5f, 1}};
  t.numbers["space"] = 16;
  return t;
}

TEST(ThemeClassRules, LightAndDarkRules) {
  UtilityTheme t = default_utility_theme();
  t.tokens = std::make_shared<const ThemeTokens>(brand_tokens(2.0f / 3.0f));
  ClassCompileResult r = compile_class(t, "bg-brand");
  ASSERT_EQ(r.kind, Kind::Rules);
  ASSERT_TRUE(r.second);
  EXPECT_EQ(r.first.conditions.dark, 0);
  EXPECT_EQ(r.second->conditions.dark, 1);
  EXPECT_TRUE(r.first.from_theme);
  EXPECT_EQ(testing::property(r.first.items()[0]).value, testing::color(0xFF0000FFu));
  EXPECT_EQ(testing::property(r.second->items()[0]).value, testing::color(0x0000FFFFu));

  // The dark variant already fixes the mode, so only the dark value is compiled and no second rule
  // is needed.
  ClassCompileResult dark = compile_class(t, "dark:bg-brand");
  ASSERT_EQ(dark.kind, Kind::Rules);
  EXPECT_FALSE(dark.second);
  EXPECT_EQ(dark.first.conditions.dark, 1);
  EXPECT_EQ(testing::property(dark.first.items()[0]).value, testing::color(0x0000FFFFu));

  // The token "brand" exists but a background is not allowed under placeholder, which gives
  // ThemeFailed; a name missing from the tokens gives Unknown.
  EXPECT_EQ(compile_class(t, "placeholder:bg-brand").kind, Kind::ThemeFailed);
  EXPECT_EQ(compile_class(t, "bg-other").kind, Kind::Unknown);

  t.tokens = std::make_shared<const ThemeTokens>(brand_tokens(0.0f));
  // Equal values in both modes collapse into one rule that leaves the mode open. The /50 modifier
  // halves the alpha: 0.5 * 255 = 127.5, rounded to 128, or 0x80.
  ClassCompileResult same = compile_class(t, "bg-brand/50");
  ASSERT_EQ(same.kind, Kind::Rules);
  EXPECT_FALSE(same.second);
  EXPECT_EQ(same.first.conditions.dark, kEither);
  EXPECT_EQ(testing::property(same.first.items()[0]).value, testing::color(0xFF000080u));
  ClassCompileResult space = compile_class(t, "p-(--space)");
  ASSERT_EQ(space.kind, Kind::Rules);
  EXPECT_EQ(testing::property(space.first.items()[0]).value, testing::number(P::Padding, 16));
}

TEST(ClassStrings, AggregateSortAndCache) {
  ClassCompiler compiler;
  ClassCompiler::Compiled first = compiler.compile_class_string(
      "  hover:p-2 p-4\tmd:p-6 p-4 !m-1 bogus group/card @container "
      "@container transform ");
  ASSERT_TRUE(first.compiled_now);
  const CompiledClasses& c = *first.classes;
  // "transform" is a known utility with no declarations: a rule of its own.
  ASSERT_EQ(c.rules.size(), 6u);
  // Unvaried rules first in token order, then by variant keys, important last.
  EXPECT_TRUE(c.rules[0].variant_keys.empty());
  // Entries 0 and 1 are the two p-4 tokens; the repeat is kept as a rule of its own.
  EXPECT_TRUE(c.rules[1].variant_keys.empty());
  EXPECT_TRUE(c.rules[2].items().empty());
  EXPECT_EQ(c.rules[3].conditions.states, kStateHover);
  EXPECT_EQ(c.rules[4].conditions.min_width, 768.0f);
  EXPECT_TRUE(c.rules[5].important);
  EXPECT_EQ(c.unknown_tokens, std::vector<std::string>{"bogus"});
  EXPECT_EQ(c.group_names, std::vector<std::string>{"card"});
  // The repeated @container adds its empty name only once.
  EXPECT_EQ(c.container_names, std::vector<std::string>{""});
  // The group token alone brings in 0x0013, which already contains the hover bit.
  EXPECT_EQ(c.tracked_states, kStateHover | kGroupTrackedStates);
  // Being a group adds no group dependence; that flag comes from group variants, which follow
  // another element.
  EXPECT_EQ(c.dependence, kDependsWidth | kDependsState);
  EXPECT_EQ(c.rules[3].conditions.enabled_requirement, kStateDisabled);
  // Declaration lists are shared between the cache and the record.
  EXPECT_EQ(c.rules[0].declarations, c.rules[1].declarations);

  ClassCompiler::Compiled again = compiler.compile_class_string(
      "  hover:p-2 p-4\tmd:p-6 p-4 !m-1 bogus group/card @container @container transform ");
  EXPECT_FALSE(again.compiled_now);
  // Both literals join to the same text, so the lookup hits and hands back the very same record,
  // not an equal copy.
  EXPECT_EQ(again.classes, first.classes);
  compiler.set_theme(default_utility_theme());
  EXPECT_EQ(compiler.string_cache_size(), 0u);
  EXPECT_EQ(compiler.token_cache_size(), 0u);
}

TEST(ClassStrings, LongStringsSortStablyToo) {
  for (int n : {10, 70}) {
    std::string text;
    // Even numbers become plain tokens and odd ones md tokens, so sorting must pull the two
    // interleaved series apart. Both lengths are even, which gives n / 2 rules of each kind.
    for (int i = 0; i < n; ++i) text += (i % 2 ? "md:p-" : "p-") + std::to_string(i % 20) + " ";
    ClassCompiler compiler;
    // The returned handle is a temporary; the record lives on through the compiler's string cache.
    // Clearing or overflowing that cache would leave this reference dangling.
    const CompiledClasses& c = *compiler.compile_class_string(text).classes;
    ASSERT_EQ(c.rules.size(), size_t(n));
    for (int i = 0; i < n / 2; ++i) {
      // Token order kept among equal keys: p-0, p-2, ... then md:p-1, md:p-3, ...
      EXPECT_TRUE(c.rules[i].variant_keys.empty());
      EXPECT_TRUE(declarations_equal(
          c.rules[i].items(), *compile_utility(theme(), "p-" + std::to_string((2 * i) % 20))));
      // For n = 70 and i = 12, rule 12 is p-4 (24 % 20) and rule 47 is md:p-5 (25 % 20). Paddings
      // repeat after 20, so the order of equal keys is checked well beyond the first cycle.
      const CompiledRule& md = c.rules[n / 2 + i];
      EXPECT_EQ(md.conditions.min_width, 768.0f);
      EXPECT_TRUE(declarations_equal(
          md.items(), *compile_utility(theme(), "p-" + std::to_string((2 * i + 1) % 20))));
    }
  }
}

TEST(ClassStrings, UnknownTokensMessage) {
  ClassCompiler compiler;
  // An unknown token is reported whole, variants included, in the order of the string.
  EXPECT_EQ(unknown_classes_message(*compiler.compile_class_string("p-4 nope md:zz").classes),
            "unknown classes: nope md:zz");
  EXPECT_EQ(unknown_classes_message(*compiler.compile_class_string("p-4").classes), "");
  // Ignored bases and known utilities that set nothing are not unknown.
  EXPECT_EQ(
      unknown_classes_message(*compiler.compile_class_string("appearance-none transform").classes),
      "");
}

TEST(ClassStrings, CachesAreEmptiedWhenFull) {
  ClassCompiler compiler;
  // The bound is inclusive, so 4096 distinct strings of one token go in. Before the last insert
  // the size is 4095, which is not above the limit, so nothing is dropped yet.
  for (int i = 0; i <= int(ClassCompiler::kCacheLimit); ++i) {
    compiler.compile_class_string("p-" + std::to_string(i));
  }
  EXPECT_EQ(compiler.token_cache_size(), ClassCompiler::kCacheLimit + 1);
  compiler.compile_class_string("m-1");
  // With 4096 entries the limit is exceeded, so the whole cache is emptied before m-1 goes in,
  // leaving one entry.
  EXPECT_EQ(compiler.token_cache_size(), 1u);
  EXPECT_EQ(compiler.string_cache_size(), 1u);
}

TEST(ClassStrings, FlagsFromDeclarations) {
  ClassCompiler compiler;
  const CompiledClasses& a =
      *compiler
           .compile_class_string(
               "border hover:bg-red-500 shadow-md w-screen max-w-prose placeholder:text-red-500")
           .classes;
  EXPECT_TRUE(a.declaration_flags & kHasDefaults);
  EXPECT_TRUE(a.declaration_flags & kStateSetsBackground);
  EXPECT_TRUE(a.declaration_flags & kHasVisuals);
  EXPECT_TRUE(a.declaration_flags & kHasPlaceholderOrSelection);
  EXPECT_TRUE(a.dependence & kDependsCurrentColor);
  // No breakpoint is used here: w-screen makes the record depend on the width through its value
  // alone, and height stays unaffected.
  EXPECT_TRUE(a.dependence & kDependsWidth);
  EXPECT_FALSE(a.dependence & kDependsHeight);
  EXPECT_TRUE(a.dependence & kDependsCharWidth);
  const CompiledClasses& b =
      *compiler.compile_class_string("group-hover/x:p-1 group-active/x:m-1 group-data-on/x:p-2")
           .classes;
  ASSERT_EQ(b.referenced_groups.size(), 1u);
  // Three variants on group x merge into one entry: the states OR to 0x0002 | 0x0001 = 0x0003, and
  // the data variant sets the last flag.
  EXPECT_EQ(b.referenced_groups[0], (ReferencedGroup{"x", kStateHover | kStateActive, true}));
  EXPECT_EQ(b.dependence, kDependsGroup | kDependsData);
  // Start and end edges follow the writing direction; physical sides do not.
  for (const char* logical : {"ms-4", "border-s-2", "pe-1", "rounded-s-lg", "end-2", "border-e-red-500"}) {
    EXPECT_TRUE(compiler.compile_class_string(logical).classes->dependence & kDependsDirection) << logical;
  }
  for (const char* physical : {"ml-4", "border-l-2", "rounded-l-lg", "right-2"}) {
    EXPECT_FALSE(compiler.compile_class_string(physical).classes->dependence & kDependsDirection) << physical;
  }
}

TEST(ClassStrings, SameTokenTwiceGivesTwoRulesInOrder) {
  ClassCompiler compiler;
  const CompiledClasses& c = *compiler.compile_class_string("p-4 p-4").classes;
  // Repeats are not collapsed, although both rules come from a single cached token result.
  ASSERT_EQ(c.rules.size(), 2u);
  EXPECT_TRUE(declarations_equal(c.rules[0].items(), c.rules[1].items()));
}

TEST(ClassStrings, RulesFromListsSortStably) {
  std::vector<CompiledRule> rules;
  // The input order runs against the expected result: sorted, it becomes p-2, hover:p-3, md:p-1,
  // !m-1.
  for (std::string_view t : {"!m-1", "md:p-1", "p-2", "hover:p-3"}) {
    rules.push_back(compile(t).first);
  }
  CompiledClassesRef c = compiled_classes_from_rules(std::move(rules), {"g"});
  // Passing a group name has the same effect as a group token in a string: it adds the tracked
  // group states.
  EXPECT_EQ(c->tracked_states, kStateHover | kGroupTrackedStates);
  EXPECT_EQ(c->group_names, std::vector<std::string>{"g"});
  EXPECT_TRUE(c->rules[0].variant_keys.empty());
  EXPECT_EQ(c->rules[1].conditions.states, kStateHover);
  EXPECT_TRUE(c->rules[3].important);
}

// Compiling a token allocates its result and nothing else: the rule's
// variant-key list (with its names), the declaration list and its shared
// block, and the condition texts.
TEST(CompileClassAllocations, OnlyTheResultIsAllocated) {
  // The counts are exact. For md:hover:w-[37px], two keys must fit in a single list allocation, so
  // growing the list key by key would fail, and a rejected token must not allocate at all.
  struct Case {
    std::string_view token;
    long allocations;
  } cases[] = {
      {"p-4", 2},  // list, shared block
      {"flex", 2},
      {"hover:bg-red-500", 3},  // + key list
      {"md:hover:w-[37px]", 3},
      {"bg-[#ff0000]/50", 2},
      {"text-lg", 2},
      {"data-open:p-1", 4},  // + the attribute list (short texts stay inline)
      {"unknown-thing", 0},
      {"translate-x-1/2", 2},
      {"shadow-md", 4},  // + the shared layer block and its vector
      {"w-[calc(100px_-_2rem)]", 2},
  };
  // The one-time tables (the prefix map, the property readers) are built
  // by a first compile of each token.
  for (const Case& c : cases) compile(c.token);
  for (const Case& c : cases) {
    long before = qel_testing::thread_allocations();
    ClassCompileResult r = compile(c.token);
    // Read before the expectation runs, so that the test framework's own allocations stay out of
    // the count.
    long used = qel_testing::thread_allocations() - before;
    EXPECT_EQ(used, c.allocations) << c.token;
  }
}

}  // namespace
}  // namespace qel_core::style::utility

/*
 * Checks value resolution by flattening each answer to a string: a number as std::to_string prints
 * it, a colour as color_text prints it, a failure as "error " plus its text, and no value as
 * "none". `number_of` and `color_of` put the text under test into the merged map as token `t` and
 * ask for `t` over a freshly built base, so the cases share no state. Where the asked name itself
 * matters, the tests call the resolvers directly. The last two tests run the text scanners on bare
 * texts.
 */
#include "qel_base/theme/resolve.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_base::theme {
namespace {

namespace tk = qel_core::tokens;

// A base with the numbers, colours and fonts the cases refer to.
Tokens base_tokens() {
  Tokens base;
  base.numbers["radius"] = 10.0f;  // 0.625rem
  const tk::Hsla blue = *tk::color_from_text("#0000ffff");
  const tk::Hsla white = *tk::color_from_text("#ffffffff");
  // The first entry is the light colour and the second the dark one, so var(--primary) reads as
  // #0000ffff in Light and #ffffffff in Dark.
  base.colors["primary"] = {blue, white};
  base.fonts["font-sans"] = std::make_shared<const std::string>("Inter");
  return base;
}

// Both overloads ask for the error first, then the value; what is left is the monostate, shown as
// "none".
std::string show(const Resolved<float>& r) {
  if (const auto* e = std::get_if<std::string>(&r)) return "error " + *e;
  if (const auto* v = std::get_if<float>(&r)) return std::to_string(*v);
  return "none";
}
std::string show(const Resolved<Hsla>& r) {
  if (const auto* e = std::get_if<std::string>(&r)) return "error " + *e;
  if (const auto* v = std::get_if<Hsla>(&r)) return tk::color_text(*v);
  return "none";
}

// The map is taken by value, so adding `t` leaves the caller's map alone; an entry already named
// `t` would be replaced by the text.
std::string number_of(std::string text, MergedMap merged = {}) {
  merged["t"] = std::move(text);
  return show(resolve_number("t", merged, base_tokens()));
}
std::string color_of(std::string text, MergedMap merged = {}, Appearance appearance = Appearance::Light) {
  merged["t"] = std::move(text);
  return show(resolve_color("t", merged, base_tokens(), appearance));
}
// Expected values go through the same std::to_string as `show`, so both sides have the same six
// decimals. A kept minus sign would print as "-0.000000", which is how the "-0" case tells zero
// from negative zero.
std::string num(float v) { return std::to_string(v); }

TEST(ThemeNumbers, TextsEvaluateOnFloatsInPixels) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // A sum needs blanks around its sign, so calc(1px+2px) is none, while 2*3px needs none and gives
  // 6. Subtraction groups from the left: 10 - 2 - 3 is 5, where the other grouping would give 11.
  // 1e39 is beyond the largest finite f32, about 3.4e38, and 1e38 * 10 reaches the same value by
  // arithmetic.
  const Case cases[] = {
      {"calc(1px + 2px)", num(3)},
      {"calc(1px+2px)", "none"},
      {"calc(1px -2px)", "none"},
      {"calc(2 * 3px)", num(6)},
      {"calc(2*3px)", num(6)},
      {"calc(var(--radius) - 4px)", num(6)},
      {"0.625rem", num(10)},
      {"10PX", num(10)},
      {"1REM", num(16)},
      {"50%", "none"},
      {"3em", "none"},
      {"-2px", num(-2)},
      {"-0", num(0)},
      {".5", num(0.5f)},
      {"1e2px", num(100)},
      {"2e", "none"},
      {"calc(1px / 0)", "none"},
      {"calc((2px + 2px) * 2)", num(8)},
      {"calc(10px - 2px - 3px)", num(5)},
      {"calc(1px + 2px * 3)", num(7)},
      {"1e39", "none"},
      {"calc(1e38 * 10)", "none"},
      {"var(--x)", "none"},
      {"var(--x, 4px)", num(4)},
      {"var(--x, calc(1rem / 2))", num(8)},
      {"  4px  ", num(4)},
      {"4px 2px", "none"},
      {"calc(1px + 2px", "none"},
      {"var(--primary, 4px)", "none"},    // a colour in the base
      {"var(--font-sans, 4px)", "none"},  // a font in the base
  };
  for (const Case& c : cases) EXPECT_EQ(number_of(c.text), c.expected) << c.text;
}

TEST(ThemeNumbers, ReferencesReadTheMergedMapBeforeTheBase) {
  // The map's 4px hides the base's 10px: 4 * 2 is 8, where the base's radius would give 20.
  EXPECT_EQ(number_of("calc(var(--radius) * 2)", {{"radius", "4px"}}), num(8));
  EXPECT_EQ(number_of("var(--a)", {{"a", "var(--b)"}, {"b", "calc(3px + 1px)"}}), num(4));
  // A name in the merged map that is no number does not fall back.
  EXPECT_EQ(number_of("var(--a, 3px)", {{"a", "red"}}), "none");
  // font- tokens are never numbers.
  MergedMap fonts{{"font-size", "4px"}};
  EXPECT_EQ(show(resolve_number("font-size", fonts, base_tokens())), "none");
  // Absent from the map: the base's number.
  EXPECT_EQ(show(resolve_number("radius", {}, base_tokens())), num(10));
}

TEST(ThemeResolution, ErrorsNameTheAskedTokenFirst) {
  // The same cycle is entered from both ends: the error names the token that was asked for,
  // without a prefix for the token in between.
  const MergedMap cycle{{"a", "var(--b)"}, {"b", "var(--a)"}};
  EXPECT_EQ(show(resolve_number("a", cycle, base_tokens())), "error `a` names itself");
  EXPECT_EQ(show(resolve_number("b", cycle, base_tokens())), "error `b` names itself");
  EXPECT_EQ(show(resolve_color("a", cycle, base_tokens(), Appearance::Light)), "error `a` names itself");
  // At least one character must follow the two dashes; `x` lacks the dashes and `--` lacks the
  // name, and both get the same text.
  EXPECT_EQ(number_of("var(x)"), "error `t`: var() names no `--` variable");
  EXPECT_EQ(number_of("var(--)"), "error `t`: var() names no `--` variable");
  EXPECT_EQ(color_of("var(--x"), "error `t`: unclosed var()");
  // An error inside a referenced token reads behind the asked one.
  const MergedMap inner{{"a", "var(--b)"}, {"b", "var(--x"}};
  EXPECT_EQ(show(resolve_color("a", inner, base_tokens(), Appearance::Dark)), "error `a`: `b`: unclosed var()");
  // A token met twice without a cycle is no error.
  EXPECT_EQ(number_of("calc(var(--r) + var(--r))", {{"r", "2px"}}), num(4));
}

TEST(ThemeResolution, ChainsDeeperThanTheLimitGiveNoValue) {
  // Builds t0 -> t1 -> ... -> t<length>, with `last` as the text of the final token, so a length
  // of 20 means 20 references and 21 entries.
  auto chain = [](int length, const std::string& last) {
    MergedMap merged;
    for (int i = 0; i < length; ++i) merged["t" + std::to_string(i)] = "var(--t" + std::to_string(i + 1) + ")";
    merged["t" + std::to_string(length)] = last;
    return merged;
  };
  // 70 references pass the nesting limit of 63 and 20 stay below it. Running past it gives "none"
  // rather than an error, unlike a cycle.
  EXPECT_EQ(show(resolve_number("t0", chain(70, "4px"), base_tokens())), "none");
  EXPECT_EQ(show(resolve_color("t0", chain(70, "red"), base_tokens(), Appearance::Light)), "none");
  EXPECT_EQ(show(resolve_number("t0", chain(20, "4px"), base_tokens())), num(4));
  EXPECT_EQ(show(resolve_color("t0", chain(20, "red"), base_tokens(), Appearance::Light)), "#ff0000ff");
}

TEST(ThemeColors, ReferencesAreWrittenAsHexBeforeTheColourParserReadsThem) {
  EXPECT_EQ(color_of("var(--x, red)"), "#ff0000ff");
  EXPECT_EQ(color_of("var(--primary)"), "#0000ffff");
  EXPECT_EQ(color_of("var(--primary)", {}, Appearance::Dark), "#ffffffff");
  // Half blue over transparent, mixed in oklab.
  const std::string mixed = color_of("color-mix(in oklab, var(--primary) 50%, transparent)");
  EXPECT_EQ(mixed, color_of("color-mix(in oklab, #0000ffff 50%, transparent)"));
  // The comparison above would also hold if both sides were "none", so this line makes sure that a
  // colour came out.
  EXPECT_NE(mixed, "none");
  // A number token inside a colour text makes it no colour; so does a
  // name that resolves to nothing without a fallback.
  EXPECT_EQ(color_of("var(--radius)"), "none");
  // The fallback `red` is not used, since `radius` is defined, though as a number; a fallback
  // answers for a name without a definition.
  EXPECT_EQ(color_of("var(--radius, red)"), "none");
  EXPECT_EQ(color_of("var(--r, red)", {{"r", "4px"}}), "none");
  EXPECT_EQ(color_of("var(--nowhere)"), "none");
  EXPECT_EQ(color_of("calc(1px + 2px)"), "none");
  // The merged map's text wins over the base's colour.
  EXPECT_EQ(color_of("var(--primary)", {{"primary", "#00ff00"}}), "#00ff00ff");
  // somevar( is no reference.
  EXPECT_EQ(color_of("somevar(--primary)"), "none");
}

TEST(ThemeReferences, FindingAndReadingAReference) {
  EXPECT_EQ(find_var("var(--a)"), 0u);
  // "rgb(" takes four bytes, so the reference begins at 4; the capitals show that letter case does
  // not matter.
  EXPECT_EQ(find_var("rgb(VAR(--a))"), 4u);
  EXPECT_EQ(find_var("a, var(--a)"), 3u);
  // The first four put a character that can belong to a name right before `var`; the last has a
  // blank between `var` and the parenthesis.
  for (const char* text : {"somevar(--a)", "x-var(--a)", "x_var(--a)", "x\\var(--a)", "var (--a)"}) {
    EXPECT_EQ(find_var(text), std::nullopt) << text;
  }
  // The fallback's own parentheses are balanced, so the reference ends at the third closing one
  // and " tail" is left over. Blanks around the name and the fallback are dropped from both but
  // still count in `length`.
  auto ref = std::get<VarReference>(parse_var("t", " --a , calc(1px + (2px)) ) tail"));
  EXPECT_EQ(ref.name, "a");
  EXPECT_EQ(ref.fallback, "calc(1px + (2px))");
  EXPECT_EQ(ref.length, std::string_view(" --a , calc(1px + (2px)) )").size());
  // A comma with nothing after it gives an empty fallback, which is different from having none, as
  // the next case shows.
  auto empty = std::get<VarReference>(parse_var("t", "--a,)"));
  EXPECT_EQ(empty.fallback, "");
  EXPECT_FALSE(std::get<VarReference>(parse_var("t", "--a)")).fallback);
  EXPECT_EQ(std::get<std::string>(parse_var("t", "--a b)")), "`t`: var() names no `--` variable");
}

TEST(ThemeFailureKinds, TheFirstFunctionNamesTheKind) {
  struct Case {
    const char* text;
    std::optional<std::string_view> kind;
  };
  // A text that opens with var( could stand for either type, hence the combined kind. More words
  // after a closed colour function, as in `rgb(0 0 0) inset`, give no kind, but an `x` stuck to
  // the parenthesis still counts as a colour. A plain word or another function such as url( gives
  // none either.
  const Case cases[] = {
      {"oklch(bad)", kNoColor},
      {"#zzz", kNoColor},
      {"calc(1px+2px)", kNoNumber},
      {"var(--x)", kNoColorOrNumber},
      {"COLOR-MIX(in srgb, red)", kNoColor},
      {"0 1px 2px rgb(0 0 0)", std::nullopt},
      {"rgb(0 0 0) inset", std::nullopt},
      {"rgb(0 0 0)x", kNoColor},
      {"rgb(0 0 0)", kNoColor},
      {"blue", std::nullopt},
      {"url(a.png)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_kind(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace qel_base::theme

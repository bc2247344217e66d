#include "qel_core/tokens/tokens.h"
#include "qel_core/tokens/hex_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

namespace qel_core::tokens {
namespace {

SharedText text(std::string_view t) { return std::make_shared<const std::string>(t); }

std::string light_text(const Tokens& t, std::string_view name) {
  auto c = lookup(t, name);
  return c ? color_text((*c)[0]) : "none";
}
std::string dark_text(const Tokens& t, std::string_view name) {
  auto c = lookup(t, name);
  return c ? color_text((*c)[1]) : "none";
}

Hsla hsla_of(std::string_view css) { return *color_from_text(css); }

TEST(TokenColors, TextConversions) {
  EXPECT_EQ(color_text({0.0f, 1.0f, 0.5f, 1.0f}), "#ff0000ff");
  for (std::string_view c : {"#0000ffff", "#ff000080", "#12345678", "#ffffffff", "#000000ff",
                             "#80ff80ff"}) {
    EXPECT_EQ(color_text(hsla_of(c)), c);
  }
  Hsla green = hsla_of("#00ff00");
  EXPECT_NEAR(green[0], 1.0f / 3.0f, 1e-6);
  EXPECT_EQ(green[1], 1.0f);
  EXPECT_EQ(green[2], 0.5f);
  EXPECT_FALSE(color_from_text("not a colour"));
}

TEST(TokenMerge, OverlaySourceResolvesAgainstTheBase) {
  Tokens base;
  base.colors["blue"] = {hsla_of("#0000ffff"), hsla_of("#000080ff")};
  base.colors["primary"] = {hsla_of("#111111ff"), hsla_of("#222222ff")};
  Tokens overlay;
  overlay.sources["primary"] = {text("var(--blue)"), nullptr};
  Tokens t = merge(base, overlay);
  EXPECT_EQ(light_text(t, "primary"), "#0000ffff");
  // Dark text: the base's dark colour of primary in text form.
  EXPECT_EQ(dark_text(t, "primary"), "#222222ff");
  ASSERT_TRUE(t.sources["primary"][1]);
  EXPECT_EQ(*t.sources["primary"][1], "#222222ff");
  // Both inputs unchanged.
  EXPECT_TRUE(base.sources.empty());
  EXPECT_EQ(overlay.sources["primary"][1], nullptr);
}

TEST(TokenMerge, CyclesKeepTheirStoredColours) {
  Tokens base;
  base.colors["a"] = {hsla_of("#010203ff"), hsla_of("#010203ff")};
  Tokens overlay;
  overlay.sources["a"] = {text("var(--b)"), nullptr};
  overlay.sources["b"] = {text("var(--a)"), nullptr};
  Tokens t = merge(base, overlay);
  EXPECT_TRUE(cyclic_names(t, 0).contains("a"));
  EXPECT_TRUE(cyclic_names(t, 0).contains("b"));
  EXPECT_EQ(light_text(t, "a"), "#010203ff");
  // b is on the cycle, has no dark text and no stored colour: no entry.
  EXPECT_FALSE(lookup(t, "b"));
}

TEST(TokenMerge, FallbacksAndFailures) {
  Tokens base;
  base.colors["a"] = {hsla_of("#333333ff"), hsla_of("#333333ff")};
  base.colors["w"] = {hsla_of("#0000ffff"), hsla_of("#0000ffff")};
  struct Case {
    std::string_view light;
    std::string_view dark;  // empty: no text
    std::string_view want_light;
  };
  const Case cases[] = {
      {"var(--missing, #ff000080)", "", "#ff000080"},
      {"var(--missing)", "#00ff00ff", "#00ff00ff"},   // the dark text serves
      {"var(--missing)", "", "#333333ff"},            // then the stored colour
      {"var(primary)", "", "#333333ff"},               // no "--"
      {"var(--w", "", "#333333ff"},                    // unclosed
      {"color-mix(in srgb, var(--w) 50%, white)", "", ""},
  };
  for (const auto& c : cases) {
    Tokens overlay;
    overlay.sources["a"] = {text(c.light), c.dark.empty() ? nullptr : text(c.dark)};
    Tokens t = merge(base, overlay);
    if (c.want_light.empty()) {
      // The reference became w's text and the whole went to the colour
      // parser: half blue, half white.
      auto got = lookup(t, "a");
      ASSERT_TRUE(got) << c.light;
      EXPECT_EQ(color_text((*got)[0]), "#8080ffff") << c.light;
    } else {
      EXPECT_EQ(light_text(t, "a"), c.want_light) << c.light;
    }
  }
}

TEST(TokenMerge, OverlayColourRemovesTheBaseSource) {
  Tokens base;
  base.sources["x"] = {text("#ff0000"), nullptr};
  base.colors["x"] = {hsla_of("#ff0000ff"), hsla_of("#ff0000ff")};
  Tokens overlay;
  overlay.colors["x"] = {hsla_of("#00ff00ff"), hsla_of("#0000ffff")};
  Tokens t = merge(base, overlay);
  EXPECT_FALSE(t.sources.contains("x"));
  EXPECT_EQ(light_text(t, "x"), "#00ff00ff");
  EXPECT_EQ(dark_text(t, "x"), "#0000ffff");
}

TEST(TokenMerge, LightReferenceToADarkOnlyToken) {
  Tokens base;
  Tokens overlay;
  overlay.sources["d"] = {nullptr, text("#00ff00")};
  overlay.sources["a"] = {text("var(--d)"), nullptr};
  Tokens t = merge(base, overlay);
  EXPECT_EQ(light_text(t, "a"), "#00ff00ff");
  EXPECT_EQ(light_text(t, "d"), "#00ff00ff");  // one scheme serves both
}

TEST(TokenMerge, ChainsResolve) {
  Tokens overlay;
  overlay.sources["c"] = {text("#abcdef"), nullptr};
  overlay.sources["b"] = {text("var(--c)"), nullptr};
  overlay.sources["a"] = {text("var(--b)"), nullptr};
  overlay.numbers["radius"] = 4.0f;
  Tokens t = merge(Tokens{}, overlay);
  EXPECT_EQ(light_text(t, "a"), "#abcdefff");
  EXPECT_EQ(t.numbers["radius"], 4.0f);
}

// Long reference chains resolve without deepening the stack per link and in
// time linear in their length; names are numbered so that map order runs
// along the chain or against it.
std::string link_name(int i) { return fmt::format("t{:06}", i); }

TEST(TokenMerge, LongChainsResolveInEitherOrder) {
  constexpr int kLinks = 100000;
  for (bool forward : {true, false}) {
    Tokens overlay;
    for (int i = 0; i < kLinks; ++i) {
      int next = forward ? i + 1 : i - 1;
      overlay.sources[link_name(i)] = {text(fmt::format("var(--{})", link_name(next))), nullptr};
    }
    int end = forward ? kLinks : -1;
    overlay.sources[link_name(end)] = {text("#abcdef"), nullptr};
    Tokens t = merge(Tokens{}, overlay);
    EXPECT_EQ(light_text(t, link_name(forward ? 0 : kLinks - 1)), "#abcdefff") << forward;
    EXPECT_EQ(dark_text(t, link_name(kLinks / 2)), "#abcdefff") << forward;
    EXPECT_TRUE(cyclic_names(t, 0).empty());
  }
}

TEST(TokenMerge, ALongChainToNothingLeavesItsNamesWithoutColours) {
  constexpr int kLinks = 100000;
  Tokens base;
  base.colors[link_name(7)] = {hsla_of("#010203ff"), hsla_of("#040506ff")};
  Tokens overlay;
  for (int i = 0; i < kLinks; ++i) {
    overlay.sources[link_name(i)] = {text(fmt::format("var(--{})", link_name(i + 1))), nullptr};
  }
  overlay.sources[link_name(kLinks)] = {text("var(--missing)"), nullptr};
  Tokens t = merge(base, overlay);
  EXPECT_FALSE(lookup(t, link_name(8)));
  EXPECT_FALSE(lookup(t, link_name(kLinks)));
  // The link with a stored colour falls back to its dark one (the base's
  // colour in text form), and the links before it take that.
  EXPECT_EQ(light_text(t, link_name(7)), "#040506ff");
  EXPECT_EQ(light_text(t, link_name(0)), "#040506ff");
  EXPECT_EQ(dark_text(t, link_name(3)), "#040506ff");
}

TEST(TokenCycles, OneLongRingAndItsTailAreFoundInOnePass) {
  constexpr int kLinks = 100000;
  Tokens t;
  for (int i = 0; i < kLinks; ++i) {
    t.sources[link_name(i)] = {text(fmt::format("var(--{})", link_name((i + 1) % kLinks))), nullptr};
  }
  // A tail that leads into the ring is not on it; a name naming itself is.
  t.sources["tail"] = {text(fmt::format("var(--{})", link_name(5))), nullptr};
  t.sources["self"] = {text("var(--self)"), nullptr};
  std::set<std::string, std::less<>> cyclic = cyclic_names(t, 0);
  EXPECT_EQ(cyclic.size(), size_t(kLinks) + 1);
  EXPECT_TRUE(cyclic.contains(link_name(kLinks - 1)));
  EXPECT_TRUE(cyclic.contains("self"));
  EXPECT_FALSE(cyclic.contains("tail"));
  EXPECT_TRUE(cyclic_names(t, 1).empty());
}

TEST(TokenMerge, ALongLoopThroughTheOtherSchemeEndsWithoutColours) {
  // Each light text names the next link; the last one fails and falls back
  // to its dark text, which names the first again: no scheme has a cycle of
  // its own, but every lookup leads around the whole loop.
  constexpr int kLinks = 20000;
  Tokens overlay;
  for (int i = 0; i < kLinks; ++i) {
    overlay.sources[link_name(i)] = {text(fmt::format("var(--{})", link_name(i + 1))), nullptr};
  }
  overlay.sources[link_name(kLinks)] = {text("var(--missing)"), text(fmt::format("var(--{})", link_name(0)))};
  Tokens t = merge(Tokens{}, overlay);
  EXPECT_FALSE(lookup(t, link_name(0)));
  EXPECT_FALSE(lookup(t, link_name(kLinks)));
}

TEST(TokenReader, MissingOrFailingReaderGivesNone) {
  EXPECT_FALSE(from_reader(nullptr, "", std::nullopt));
  ThemeReader failing = [](std::string_view) -> qel_util::Result<ReadTheme> {
    return std::unexpected(qel_util::Error{"bad theme"});
  };
  EXPECT_FALSE(from_reader(failing, "", std::nullopt));
  ThemeReader reader = [](std::string_view) -> qel_util::Result<ReadTheme> {
    ReadTheme r;
    r.tokens.numbers["n"] = 1.0f;
    r.tokens.numbers["m"] = 2.0f;
    return r;
  };
  auto plain = from_reader(reader, "", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->numbers["n"], 1.0f);
  Tokens overlay;
  overlay.numbers["n"] = 5.0f;
  auto merged = from_reader(reader, "", overlay);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->numbers["n"], 5.0f);
  EXPECT_EQ(merged->numbers["m"], 2.0f);
}

TEST(HslaHexText, OpaqueColoursTakeSixDigitsOthersEight) {
  struct Case {
    Hsla color;
    std::string_view text;
  };
  const Case cases[] = {
      {{0, 1, 0.5f, 1}, "#FF0000"},
      {{0, 1, 0.5f, 0.5f}, "#FF000080"},
      {{0.25f, 1, 0.5f, 1}, "#80FF00"},
      {{1.25f, 1, 0.5f, 1}, "#80FF00"},
      {{-0.75f, 1, 0.5f, 1}, "#80FF00"},
      {{0.6f, 0.8f, 0, 1}, "#000000"},
      {{0.5f, 1, 0.5f, 0}, "#00FFFF00"},
      {{0, 0, 2, 7}, "#FFFFFF"},
      {{0.1f, 0.3f, 0.4f, 0.999f}, "#856C47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hsla_hex_text(c.color), c.text);
  }
}

}  // namespace
}  // namespace qel_core::tokens

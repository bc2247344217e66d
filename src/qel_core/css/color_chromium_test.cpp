// The colour reader against what a browser computes for the same colour
// declarations (getComputedStyle, converted to sRGB by the browser itself);
// testdata/record_chromium_expectations.py records them once.
#include <cstdlib>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_core/css/color.h"

namespace qel_core::css {
namespace {

struct BrowserColor {
  std::string_view text;
  std::string_view computed;
  PackedColor srgb;  // clamped to the gamut, rounded to bytes
  bool refused;
  bool outside_gamut;
};

constexpr BrowserColor kBrowserColors[] = {
#include "qel_core/css/testdata/chromium_colors.inc"
};

::testing::AssertionResult within_one_step(std::optional<PackedColor> got, PackedColor want) {
  if (!got) return ::testing::AssertionFailure() << "refused";
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((*got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1)
      return ::testing::AssertionFailure() << "got " << std::hex << *got << ", expected " << want;
  return ::testing::AssertionSuccess();
}

// Inputs where the reader deliberately answers otherwise than CSS, each with
// the reader's own answer.
struct Difference {
  std::string_view text;
  std::optional<PackedColor> reader;
  std::string_view why;
};

constexpr Difference kDifferences[] = {
    {"rgb(255 0 0 0.5)", 0xFF000080u,
     "four space-separated components are read, the fourth as alpha; CSS asks for a slash"},
    {"rgb(255, 0, 0 / 50%)", 0xFF000080u, "the comma and slash syntaxes may mix; CSS keeps them apart"},
    {"hsl(none 50% 50%)", std::nullopt,
     "a hue that does not read refuses hsl(); CSS reads none as a missing hue (0 degrees)"},
    {"color-mix(in oklab, red 0%, blue 0%)", std::nullopt,
     "weights summing to zero refuse color-mix(), as CSS Color 5 first had it; the browser gives a "
     "fully transparent mix"},
    {"lab(50 20 30)", std::nullopt, "lab(), lch() and color() are not among the colour functions read"},
    {"hwb(90 20% 30%)", std::nullopt, "hwb() is not among the colour functions read"},
    {"hwb(200 10% 10% / 0.5)", std::nullopt, "hwb() is not among the colour functions read"},
};

const Difference* difference_for(std::string_view text) {
  for (const Difference& d : kDifferences)
    if (d.text == text) return &d;
  return nullptr;
}

TEST(ColorAgainstBrowser, MatchesWithinOneStep) {
  ASSERT_GE(std::size(kBrowserColors), 60u);
  for (const BrowserColor& e : kBrowserColors) {
    if (difference_for(e.text)) continue;
    const std::optional<PackedColor> got = parse_color(e.text);
    if (e.refused) {
      EXPECT_FALSE(got) << e.text << " is refused by CSS but read as " << std::hex << got.value_or(0);
      continue;
    }
    // Outside the sRGB gamut CSS maps a colour into it by reducing OKLCh
    // chroma when it is shown; the computed value keeps the colour as it is,
    // and the reader clamps each linear channel instead. Clamping the
    // browser's unclamped sRGB channels is the same arithmetic, so these
    // samples hold the reader to the clamped value.
    EXPECT_TRUE(within_one_step(got, e.srgb))
        << e.text << " (browser: " << e.computed << (e.outside_gamut ? ", outside the gamut, clamped" : "")
        << ")";
  }
}

TEST(ColorAgainstBrowser, DeliberateDifferencesHoldTheReadersAnswer) {
  for (const Difference& d : kDifferences) {
    const BrowserColor* recorded = nullptr;
    for (const BrowserColor& e : kBrowserColors)
      if (e.text == d.text) recorded = &e;
    ASSERT_TRUE(recorded) << d.text << " is not among the recorded samples";
    const std::optional<PackedColor> got = parse_color(d.text);
    EXPECT_EQ(got, d.reader) << d.text << ": " << d.why;
    // The browser's answer differs, or the entry would not be needed.
    if (recorded->refused)
      EXPECT_TRUE(got.has_value()) << d.text;
    else
      EXPECT_FALSE(within_one_step(got, recorded->srgb)) << d.text;
  }
}

TEST(ColorAgainstBrowser, SampleCoversTheGamutBoundary) {
  // The clamping comment above is only exercised if some samples lie outside.
  size_t outside = 0;
  for (const BrowserColor& e : kBrowserColors) outside += e.outside_gamut;
  EXPECT_GE(outside, 2u);
}

}  // namespace
}  // namespace qel_core::css

// The default theme's colours against what a browser computes for the same
// colour texts (getComputedStyle, converted to sRGB by the browser itself);
// testdata/record_default_colors.py records them once from the built-in
// document.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "qel_base/theme/theme.h"
#include "qel_util/json_depth.h"

namespace qel_base::theme {
namespace {

namespace tk = qel_core::tokens;
namespace json = qel_util::json;

struct BrowserColor {
  std::string_view appearance;  // "light" or "dark"
  std::string_view token;
  std::string_view text;      // the document's text
  std::string_view computed;  // the browser's serialisation
  uint32_t srgb;              // 0xRRGGBBAA, clamped to the gamut, rounded to bytes
  bool outside_gamut;
};

constexpr BrowserColor kBrowserColors[] = {
#include "qel_base/theme/testdata/chromium_default_colors.inc"
};

int scheme_of(std::string_view appearance) { return appearance == "dark" ? 1 : 0; }

// The packed form of a "#rrggbbaa" text; none for any other shape.
std::optional<uint32_t> packed_of(std::string_view text) {
  if (text.size() != 9 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

::testing::AssertionResult within_one_step(std::string_view got, uint32_t want) {
  const std::optional<uint32_t> packed = packed_of(got);
  if (!packed) return ::testing::AssertionFailure() << "not #rrggbbaa: " << got;
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((*packed >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1) {
      char expected[10];
      std::snprintf(expected, sizeof expected, "#%08x", want);
      return ::testing::AssertionFailure() << "got " << got << ", the browser " << expected;
    }
  return ::testing::AssertionSuccess();
}

// The text the built-in document gives a token in an appearance; empty when
// it gives none.
std::string document_text(std::string_view appearance, std::string_view token) {
  const auto document = json::parse(default_document(), 128);
  if (!document) return {};
  const json::JsonValue* css_vars = document->get("cssVars");
  const json::JsonValue* section = css_vars ? css_vars->get(appearance) : nullptr;
  const json::JsonValue* value = section ? section->get(token) : nullptr;
  const std::string* text = value ? value->as_string() : nullptr;
  return text ? *text : std::string();
}

TEST(DefaultThemeAgainstBrowser, RecordingCoversEveryColourOfTheCurrentDocument) {
  std::set<std::pair<std::string_view, std::string_view>> recorded;
  for (const BrowserColor& e : kBrowserColors) {
    EXPECT_TRUE(recorded.emplace(e.appearance, e.token).second) << e.appearance << " " << e.token << " twice";
    // A changed document needs a new recording.
    EXPECT_EQ(document_text(e.appearance, e.token), e.text)
        << e.appearance << " " << e.token << ": the recording is stale; run testdata/record_default_colors.py";
  }
  for (std::string_view appearance : {"light", "dark"})
    for (std::string_view token : kColorTokens)
      EXPECT_TRUE(recorded.contains({appearance, token})) << appearance << " " << token << " is not recorded";
}

TEST(DefaultThemeAgainstBrowser, ColoursMatchWithinOneStep) {
  const std::shared_ptr<const Tokens> theme = default_theme();
  const ThemeTokens table = build_tokens(theme);
  for (const BrowserColor& e : kBrowserColors) {
    SCOPED_TRACE(::testing::Message() << e.appearance << " " << e.token << " " << e.text << " (browser: "
                                      << e.computed << (e.outside_gamut ? ", outside the gamut, clamped" : "")
                                      << ")");
    const int scheme = scheme_of(e.appearance);
    // Outside the sRGB gamut CSS maps a colour into it by reducing OKLCh
    // chroma when it is shown; the reader clamps each channel instead, and
    // the recording clamps the browser's unclamped channels the same way.
    const auto it = theme->colors.find(e.token);
    ASSERT_NE(it, theme->colors.end());
    EXPECT_TRUE(within_one_step(tk::color_text(it->second[scheme]), e.srgb)) << "the default theme";
    // The table components read holds the same colour under the name.
    const std::optional<AdaptiveColor> from_table = table.color(e.token);
    ASSERT_TRUE(from_table);
    EXPECT_TRUE(within_one_step(tk::color_text((*from_table)[scheme]), e.srgb)) << "the token table";
  }
}

}  // namespace
}  // namespace qel_base::theme

// Every reader takes any text: random texts built from the grammar's own
// pieces (brackets, separators, numbers with units, keywords, function names,
// broken UTF-8) must give a value or the failure result, never a crash or an
// out-of-bounds read (the sanitizer build runs this too).
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/parse_value.h"

namespace qel_core::style {
namespace {

constexpr const char* kPieces[] = {
    "(", ")", "[", "]", ",", "/", " ", "  ", "\t", "+", "-", "%", ".", "0", "1", "12.5", "1e3", "1e39",
    "px", "rem", "pt", "em", "deg", "turn", "fr", "auto", "none", "span", "in", "srgb", "oklch", "hue",
    "longer", "repeat(", "minmax(", "fit-content(", "calc(", "env(", "safe-area-inset-top", "rgb(",
    "hsl(", "oklab(", "color-mix(", "#", "#fff", "red", "currentcolor", "linear-gradient(",
    "radial-gradient(", "conic-gradient(", "at", "from", "to", "left", "top", "circle", "inset",
    "inset(", "round", "blur(", "drop-shadow(", "translate(", "rotate(", "scale(", "spring(",
    "cubic-bezier(", "'", "\"", "\\", "liga", "\xc3\xa9", "\xe3\x80\x80", "\xff", "\xc3", "\xe2\x80",
    "nan", "inf", "x", "y", "z", "main", "-a",
};

TEST(ParseRobustness, ArbitraryTextsNeverBreakAReader) {
  uint32_t seed = 0x5eed;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  size_t accepted = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    const uint32_t n = next() % 12;
    for (uint32_t i = 0; i < n; ++i) text += kPieces[next() % std::size(kPieces)];
    const PropertyId id = PropertyId(next() % kPropertyCount);
    const DeclaredValue a = parse_declaration(id, StyleInput::str(text));
    const DeclaredValue b = parse_value(id, StyleInput::str(text));
    if (a.ok()) ++accepted;
    // A failure is always the one failure form.
    if (!a.ok()) {
      EXPECT_EQ(a.error(), StyleError::InvalidValue);
    }
    if (!b.ok()) {
      EXPECT_EQ(b.error(), StyleError::InvalidValue);
    }
  }
  // The generator reaches accepted values too, not only refusals.
  EXPECT_GT(accepted, 100u);
}

}  // namespace
}  // namespace qel_core::style

/*
 * Checks `word_class` first on hand-picked characters, then on the whole code point range against
 * classes worked out from ICU.
 */
#include "qel_platform_windows/selectable_view/word_class.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace qel_platform_windows::selectable_view {
namespace {

TEST(WordClass, CharactersOfEachClass) {
  struct Case {
    std::uint32_t c;
    std::uint8_t cls;
  };
  // Covers less obvious members too: U+00B2 and U+0661 are words through their numeric value, and
  // 0x110000 is one past the last code point.
  const Case cases[] = {
      {U'a', kWord},   {U'_', kWord},       {0x00E9, kWord},      {0x00B2, kWord},  {0x0661, kWord},
      {0x00B0, kOther}, {U'-', kOther},     {U'.', kOther},       {0x2019, kOther}, {0x0020, kBlank},
      {0x00A0, kBlank}, {0x3000, kBlank},   {U'\n', kBlank},      {0x4E2D, kIdeograph}, {0xD55C, kIdeograph},
      {0x3042, kIdeograph}, {0x20000, kIdeograph}, {0x110000, kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(word_class(c.c), c.cls) << std::hex << c.c;
}

// Spells the blocks out again instead of sharing the table under test, so a bound changed on one
// side alone shows up as a disagreement.
bool in_ideograph_block(UChar32 c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The classes agree with the Unicode character database as ICU answers
// it, code point by code point.
TEST(WordClass, AgreesWithTheCharacterDatabaseForEveryCodePoint) {
  int disagreements = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    std::uint8_t expected = kOther;
    // The tests run in the same order as in `word_class`, since a character can meet more than one
    // of them.
    if (u_isUWhiteSpace(c)) {
      expected = kBlank;
    } else if (in_ideograph_block(c)) {
      expected = kIdeograph;
    } else if (c == U'_' || (c < 0x80 && u_isalnum(c)) ||
               (c >= 0x80 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE))) {
      expected = kWord;
    }
    const std::uint8_t got = word_class(static_cast<std::uint32_t>(c));
    // The count rises on each mismatch, but only the first five are printed, so a wrong block does
    // not flood the log.
    if (got != expected && ++disagreements <= 5) {
      ADD_FAILURE() << "U+" << std::hex << c << ": " << int(got) << " instead of " << int(expected);
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view

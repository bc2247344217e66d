/*
 * Checks the whole-value test, the whole-word search and the replacement on literal texts, with
 * word characters touching the keyword on either side as cases to refuse.
 */
#include "qel_core/css/current_color.h"

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

TEST(IsCurrentColor, WholeTrimmedValueInAnyCase) {
  EXPECT_TRUE(is_current_color("  CurrentColor  "));
  EXPECT_TRUE(is_current_color("currentcolor"));
  EXPECT_FALSE(is_current_color("currentcolors"));
  EXPECT_FALSE(is_current_color("current color"));
}

TEST(FindCurrentColor, WholeWordsOnly) {
  size_t cursor = 0;
  EXPECT_EQ(find_current_color("0 1px currentColor", cursor), 6u);
  // The search moves the cursor past what it examined, so each check starts again from 0.
  cursor = 0;
  EXPECT_FALSE(find_current_color("currentcolorful", cursor));
  cursor = 0;
  EXPECT_FALSE(find_current_color("my-currentcolor", cursor));
  cursor = 0;
  EXPECT_FALSE(find_current_color("currentcolo", cursor));
  cursor = 0;
  EXPECT_EQ(find_current_color("(currentcolor)", cursor), 1u);
}

TEST(ReplaceCurrentColor, EveryOccurrence) {
  EXPECT_EQ(replace_current_color("currentcolor currentColor", 0x11223344), "#11223344 #11223344");
  EXPECT_EQ(replace_current_color("xcurrentcolor", 0x11223344), "xcurrentcolor");
  // The hex form is zero-padded to eight digits, so 0x000000FF is written #000000ff and not #ff.
  EXPECT_EQ(replace_current_color("0 1px 2px currentcolor", 0x000000FF), "0 1px 2px #000000ff");
  EXPECT_EQ(replace_current_color("", 0), "");
  EXPECT_EQ(replace_current_color("drop-shadow(0 0 1px currentcolor) blur(2px)", 0x0A0B0C0D),
            "drop-shadow(0 0 1px #0a0b0c0d) blur(2px)");
}

}  // namespace
}  // namespace qel_core::css

/*
 * Checks which samples a lookup tells apart, which of two equal ones it returns, and what happens
 * at the limit. Sizes stand in for whole styles, as the other fields stay at their defaults.
 */
#include "qel_core/text/x_width_samples.h"

#include <gtest/gtest.h>

namespace qel_core::text {
namespace {

TextRunStyle sized(float size) {
  TextRunStyle s;
  s.size = size;
  return s;
}

TEST(XWidthSamples, FindsBySecondStyleTooAndKeepsTheFirstOfEqualStyles) {
  XWidthSamples samples;
  samples.record(sized(10), std::nullopt, 5);
  samples.record(sized(10), sized(12), 6);
  samples.record(sized(10), std::nullopt, 9);  // a later equal sample is never found
  EXPECT_EQ(samples.find(sized(10), std::nullopt), 5.0f);
  EXPECT_EQ(samples.find(sized(10), sized(12)), 6.0f);
  EXPECT_FALSE(samples.find(sized(12), std::nullopt));
  TextRunStyle bold = sized(10);
  bold.weight = 700;
  EXPECT_FALSE(samples.find(bold, std::nullopt)) << "every field of the style counts";
}

TEST(XWidthSamples, TheThirtyThirdIsNotKept) {
  XWidthSamples samples;
  // Size and width differ by one: i = 31 stores size 32 with width 31 as the last kept sample, and
  // i = 32 is dropped.
  for (int i = 0; i < 33; ++i) samples.record(sized(static_cast<float>(i + 1)), std::nullopt, static_cast<float>(i));
  EXPECT_EQ(samples.size(), XWidthSamples::kLimit);
  EXPECT_EQ(samples.find(sized(32), std::nullopt), 31.0f);
  EXPECT_FALSE(samples.find(sized(33), std::nullopt));
}

}  // namespace
}  // namespace qel_core::text

/*
 * Compares whole boxes for one text position across alignments, width limits and transforms, each
 * worked out by hand.
 */
#include "qel_core/canvas/text_bounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::canvas {
namespace {

TEST(TextOpBounds, ByAlignmentMaximumWidthAndTransform) {
  struct Case {
    const char* what;
    TextAlign align;
    const char* text;
    std::optional<float> max_width;
    std::array<float, 4> box;  // at x 100, y 50, size 10
  };
  // Three code points at 15 each make 45. Centred, that spans 77.5 to 122.5, and the padding of 5
  // gives 72.5 to 127.5. The accented text has five bytes but three code points, hence the same
  // box as "abc".
  const Case cases[] = {
      {"left: 3 × 15 wide plus half a size each side", TextAlign::Left, "abc", std::nullopt, {95, 35, 150, 65}},
      {"right", TextAlign::Right, "abc", std::nullopt, {50, 35, 105, 65}},
      {"center", TextAlign::Center, "abc", std::nullopt, {72.5f, 35, 127.5f, 65}},
      {"start reaches both ways", TextAlign::Start, "abc", std::nullopt, {50, 35, 150, 65}},
      {"code points, not bytes", TextAlign::Left, "\xC3\xA9t\xC3\xA9", std::nullopt, {95, 35, 150, 65}},
      {"a maximum width caps the estimate", TextAlign::Left, "abc", 20.0f, {95, 35, 125, 65}},
      {"0 leaves only the margins", TextAlign::Left, "abc", 0.0f, {95, 35, 105, 65}},
      {"a negative maximum is ignored", TextAlign::Left, "abc", -1.0f, {95, 35, 150, 65}},
      {"so is NaN", TextAlign::Left, "abc", NAN, {95, 35, 150, 65}},
  };
  for (const Case& c : cases) {
    TextState s;
    s.font_size = 10;
    s.align = c.align;
    // Exact comparison works because these halves and whole numbers have exact float values.
    EXPECT_EQ(text_op_bounds(s, c.text, 100, 50, c.max_width), c.box) << c.what;
  }
  // Scaled by 2 and moved by (5, 0).
  TextState scaled;
  scaled.align = TextAlign::Left;
  scaled.transform = {2, 0, 0, 2, 5, 0};
  // The left-aligned box {95, 35, 150, 65} doubled, with 5 added to x: 2·95 + 5 = 195.
  EXPECT_EQ(text_op_bounds(scaled, "abc", 100, 50, std::nullopt), (std::array<float, 4>{195, 70, 305, 130}));
}

}  // namespace
}  // namespace qel_core::canvas

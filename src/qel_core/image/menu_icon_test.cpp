/*
 * Checks placement, averaging and refused input of the square fit. Solid images show where the
 * scaled picture lands, patterned ones show the mean of each channel, and short or empty input
 * must give zeroes. The helpers read the result back as pixels and as filled rows or columns.
 */
#include "qel_core/image/menu_icon.h"

#include <gtest/gtest.h>

#include <array>

namespace qel_core::image {
namespace {

// A width × height image whose every pixel is `rgba`.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& square, std::uint32_t side, std::uint32_t x,
                                  std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 4;
  return {square[at], square[at + 1], square[at + 2], square[at + 3]};
}

// The rows (or columns) that hold a non-transparent pixel, as [first, last].
std::pair<int, int> filled_rows(const std::vector<std::uint8_t>& square, std::uint32_t side, bool columns) {
  // Both stay -1 when nothing is filled.
  int first = -1, last = -1;
  for (std::uint32_t a = 0; a < side; ++a) {
    bool any = false;
    // The outer index is x for columns and y for rows. Alpha alone decides, so a coloured pixel
    // with alpha 0 counts as empty.
    for (std::uint32_t b = 0; b < side; ++b) any |= pixel(square, side, columns ? a : b, columns ? b : a)[3] != 0;
    if (any) {
      if (first < 0) first = static_cast<int>(a);
      last = static_cast<int>(a);
    }
  }
  return {first, last};
}

TEST(FitSquare, ImagesAreScaledToFitCentredAndTransparentAround) {
  const std::vector<std::uint8_t> wide = fit_square(solid(32, 16, {10, 20, 30, 255}), 32, 16, 16);
  ASSERT_EQ(wide.size(), 16u * 16 * 4);
  // The scale is 0.5, giving 16 × 8; (16 - 8) / 2 = 4 rows stay empty above, so rows 4 to 11 are
  // filled.
  EXPECT_EQ(filled_rows(wide, 16, false), (std::pair{4, 11}));
  EXPECT_EQ(filled_rows(wide, 16, true), (std::pair{0, 15}));
  // A pixel of the top filled row keeps its exact colour: the transparent surround is not blended
  // into the edge.
  EXPECT_EQ(pixel(wide, 16, 3, 4), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));

  const std::vector<std::uint8_t> thin = fit_square(solid(1, 100, {1, 2, 3, 200}), 1, 100, 16);
  // The width of 0.16 is raised to 1, and (16 - 1) / 2 = 7 leaves seven empty columns on the left
  // and eight on the right.
  EXPECT_EQ(filled_rows(thin, 16, true), (std::pair{7, 7})) << "a one-pixel column at x 7";
  EXPECT_EQ(filled_rows(thin, 16, false), (std::pair{0, 15}));
  EXPECT_EQ(pixel(thin, 16, 7, 9), (std::array<std::uint8_t, 4>{1, 2, 3, 200}));
}

TEST(FitSquare, EachOutputByteIsTheAreaMeanOfWhatItCovers) {
  // 64 × 64 into 16: every output pixel is the plain mean of a 4 × 4 block.
  std::vector<std::uint8_t> source(64 * 64 * 4);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::size_t at = (y * 64 + x) * 4;
      source[at] = static_cast<std::uint8_t>(x);      // mean of 4k..4k+3 is 4k + 1.5, rounds to 4k + 2
      // One row in four is 255, so a block's mean is 63.75, which rounds to 64.
      source[at + 1] = static_cast<std::uint8_t>(y % 4 == 0 ? 255 : 0);
      source[at + 2] = 0;
      // A checkerboard: 8 of the 16 pixels in a block are 255, and the mean of 127.5 rounds up to
      // 128.
      source[at + 3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0);
    }
  }
  const std::vector<std::uint8_t> out = fit_square(source, 64, 64, 16);
  // The first, an inner and the last block on the diagonal; the last expects 4 × 15 + 2 = 62.
  for (std::uint32_t k : {0u, 5u, 15u}) {
    const auto p = pixel(out, 16, k, k);
    EXPECT_EQ(p[0], 4 * k + 2) << k;
    EXPECT_EQ(p[1], 64) << "255 / 4 = 63.75";
    EXPECT_EQ(p[3], 128) << "alpha averaged like the rest: 127.5";
  }
  // 3 × 1 into 2: the middle pixel is split between the two outputs.
  const std::vector<std::uint8_t> row = {0, 0, 0, 0, 90, 90, 90, 90, 180, 180, 180, 180};
  // The height becomes round(2 / 3) = 1 with an offset of (2 - 1) / 2 = 0, so the result lies in
  // row 0.
  const std::vector<std::uint8_t> two = fit_square(row, 3, 1, 2);
  EXPECT_EQ(pixel(two, 2, 0, 0)[0], 30) << "(1 × 0 + 0.5 × 90) / 1.5";
  EXPECT_EQ(pixel(two, 2, 1, 0)[0], 150) << "(0.5 × 90 + 1 × 180) / 1.5";
}

TEST(FitSquare, MissingPixelsOrAnEmptyImageGiveATransparentSquare) {
  std::vector<std::uint8_t> short_by_one = solid(4, 4, {255, 255, 255, 255});
  // Drops the four bytes of one pixel, so the last row is incomplete and the whole image is
  // refused.
  short_by_one.resize(short_by_one.size() - 4);
  const std::vector<std::uint8_t> zero(16 * 16 * 4, 0);
  EXPECT_EQ(fit_square(short_by_one, 4, 4, 16), zero);
  EXPECT_EQ(fit_square({}, 0, 4, 16), zero);
  EXPECT_EQ(fit_square(solid(4, 4, {1, 1, 1, 1}), 4, 0, 16), zero);
  EXPECT_TRUE(fit_square(solid(4, 4, {1, 1, 1, 1}), 4, 4, 0).empty());
}

}  // namespace
}  // namespace qel_core::image

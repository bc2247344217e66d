// The inverse map against exact answers: testdata/inverse_cases.txt holds
// projective matrices with window points and the local points that exact
// rational arithmetic finds for them (written once by
// testdata/record_inverse.py with Python's fractions), or "none" where the
// pre-image lies behind the viewer.
#include "qel_platform_windows/input/map_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel_platform_windows::input {
namespace {

using transform::Mat4;

Mat4 map_point_matrix(std::initializer_list<float> entries) {
  Mat4 m;
  int i = 0;
  for (float v : entries) m.m[i++] = v;
  return m;
}

TEST(MapPointInverse, AgreesWithExactRationalInverses) {
  const auto path =
      std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/input/testdata/inverse_cases.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Mat4 m;
    for (float& v : m.m) fields >> v;
    float x = 0, y = 0;
    fields >> x >> y;
    std::string first;
    fields >> first;
    SCOPED_TRACE(line);
    const auto got = map_point_inverse(m, x, y);
    if (first == "none") {
      EXPECT_FALSE(got);
    } else {
      const double ex = std::stod(first);
      double ey = 0;
      fields >> ey;
      ASSERT_TRUE(got);
      EXPECT_LE(std::abs(got->x - ex), 1e-4 * std::max(1.0, std::abs(ex)));
      EXPECT_LE(std::abs(got->y - ey), 1e-4 * std::max(1.0, std::abs(ey)));
    }
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

TEST(MapPointInverse, PlainAndDegenerateMatrices) {
  EXPECT_EQ(map_point_inverse(Mat4{}, 3.5f, -2), (LocalPoint{3.5f, -2}));
  // A scale of 0 on the vertical axis: the determinant is 0.
  EXPECT_FALSE(map_point_inverse(Mat4::scale(1, 0), 1, 1));
}

TEST(MapPointInverse, PerspectiveThresholds) {
  // The weight of the inverse image is 1 - m3 x: with m3 = 1e-4 it is 0
  // at x = 1e4, the image of the points at infinity.
  const Mat4 tilted = map_point_matrix({1, 0, 0, 1e-4f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_FALSE(map_point_inverse(tilted, 1e4f, 0)) << "the weight of the inverse image is 0";
  EXPECT_TRUE(map_point_inverse(tilted, 9e3f, 0));
  // The forward weight at the found point: under m3 = -0.01 the pre-image
  // of x is x / (1 + 0.01 x), which lies behind the viewer for x < -100.
  const Mat4 away = map_point_matrix({1, 0, 0, -0.01f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const auto front = map_point_inverse(away, 50, 0);
  ASSERT_TRUE(front);
  EXPECT_NEAR(front->x, 100.0f / 3.0f, 1e-4);
  EXPECT_FALSE(map_point_inverse(away, -150, 0)) << "the pre-image lies behind the viewer";
  // A matrix whose entries are not finite maps nothing.
  Mat4 nan;
  nan.m[0] = std::nanf("");
  nan.m[5] = 2;
  EXPECT_FALSE(map_point_inverse(nan, 1, 1));
}

}  // namespace
}  // namespace qel_platform_windows::input

#include "qel_platform_windows/transform/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <numbers>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "qel_core/style/transform_values.h"

namespace qel_platform_windows::transform {
namespace {

namespace vu = qel_core::records;
using qel_core::style::StepKind;

vu::NodeTransform one_step(StepKind kind, float value, float w = 100, float h = 50) {
  vu::NodeTransform t;
  t.steps.push_back({static_cast<std::uint8_t>(kind), value});
  t.width = w;
  t.height = h;
  return t;
}

os::draw::PointF apply(const Mat4& m, float x, float y) {
  return {x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
}

TEST(ToMatrix, StepsApplyInOrderAboutTheOrigin) {
  EXPECT_FALSE(to_matrix(vu::NodeTransform{}).has_value());
  struct Case {
    const char* name;
    vu::NodeTransform transform;
    float x, y, want_x, want_y;
  };
  vu::NodeTransform corner_origin = one_step(StepKind::RotateZ, 90);
  corner_origin.origin_x = {vu::kUnitFraction, 0};
  corner_origin.origin_y = {vu::kUnitFraction, 0};
  vu::NodeTransform two = one_step(StepKind::TranslateX, 10);
  two.steps.push_back({static_cast<std::uint8_t>(StepKind::Scale), 2});
  const Case cases[] = {
      {"a quarter turn about the centre", one_step(StepKind::RotateZ, 90), 100, 25, 50, 75},
      {"a quarter turn about the top-left corner", corner_origin, 100, 0, 0, 100},
      {"a fraction of the width", one_step(StepKind::TranslateXFraction, 0.5f), 0, 0, 50, 0},
      {"a skew along x", one_step(StepKind::SkewX, 45), 50, 50, 75, 50},
      // The list's last step acts first: scale about the centre, then
      // translate: (0 - 50) * 2 + 50 + 10.
      {"translate then scale", two, 0, 25, -40, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = to_matrix(c.transform);
    ASSERT_TRUE(m.has_value());
    const os::draw::PointF p = apply(*m, c.x, c.y);
    EXPECT_NEAR(p.x, c.want_x, 1e-4);
    EXPECT_NEAR(p.y, c.want_y, 1e-4);
  }
}

// Translations in percentages of the box resolve against the view's own
// size as a browser resolves them: the matrices Debian's headless Chromium
// computed for a 200 x 80 box, recorded once by
// testdata/record_translations.py.
TEST(ToMatrix, PercentageTranslationsMatchTheRecordedBrowserMatrices) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) +
                   "/src/qel_platform_windows/transform/testdata/translations_chromium.txt");
  ASSERT_TRUE(in) << "the recorded matrices";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string text = line.substr(0, bar);
    std::istringstream numbers(line.substr(bar + 3));
    float a, b, c, d, e, f;
    ASSERT_TRUE(numbers >> a >> b >> c >> d >> e >> f) << line;
    SCOPED_TRACE(text);
    qel_core::style::TransformList steps;
    ASSERT_TRUE(qel_core::style::read_transform_functions(text, steps));
    vu::NodeTransform transform;
    for (const qel_core::style::TransformStep& step : steps) {
      transform.steps.push_back({static_cast<std::uint8_t>(step.kind), step.value});
    }
    transform.width = 200;
    transform.height = 80;
    const std::optional<Mat4> m = to_matrix(transform);
    ASSERT_TRUE(m.has_value());
    EXPECT_NEAR(m->at(1, 1), a, 1e-5);
    EXPECT_NEAR(m->at(1, 2), b, 1e-5);
    EXPECT_NEAR(m->at(2, 1), c, 1e-5);
    EXPECT_NEAR(m->at(2, 2), d, 1e-5);
    EXPECT_NEAR(m->at(4, 1), e, 1e-4);
    EXPECT_NEAR(m->at(4, 2), f, 1e-4);
    ++cases;
  }
  EXPECT_GT(cases, 0) << "no recorded case was read";
}

TEST(ToMatrix, TurnsAndPerspectiveAreToldApart) {
  const Mat4 turned = *to_matrix(one_step(StepKind::RotateY, 180));
  EXPECT_TRUE(is_affine_2d(turned));
  EXPECT_LT(cofactor_33(turned) / determinant(turned), 0) << "facing away";
  const Mat4 facing = *to_matrix(one_step(StepKind::RotateY, 30));
  EXPECT_GT(cofactor_33(facing) / determinant(facing), 0);
  // Perspective alone leaves the flat box as it is; a turn under it does not.
  EXPECT_TRUE(is_affine_2d(*to_matrix(one_step(StepKind::Perspective, 500))));
  // A perspective before a turn in the list sees the turned box; after
  // it, it acts first on the flat box and changes nothing.
  vu::NodeTransform deep = one_step(StepKind::Perspective, 500);
  deep.steps.push_back({static_cast<std::uint8_t>(StepKind::RotateY), 30});
  EXPECT_FALSE(is_affine_2d(*to_matrix(deep)));
  vu::NodeTransform flat = one_step(StepKind::RotateY, 30);
  flat.steps.push_back({static_cast<std::uint8_t>(StepKind::Perspective), 500});
  EXPECT_TRUE(is_affine_2d(*to_matrix(flat)));
  EXPECT_TRUE(is_translation(Mat4::translation(3, 4)));
  EXPECT_FALSE(is_translation(*to_matrix(one_step(StepKind::Scale, 2))));
}

// When a view is left untransformed: only without an extra record that
// changes anything, and with no steps or identity steps and no animated
// value.
TEST(ToMatrix, NoneOnlyWhenNothingTransformsTheView) {
  const auto step = [](StepKind kind, float value) {
    return vu::NodeTransform::Step{static_cast<std::uint8_t>(kind), value};
  };
  vu::NodeTransform identity;
  identity.steps = {step(StepKind::TranslateX, 0), step(StepKind::Scale, 1), step(StepKind::RotateZ, 0),
                    step(StepKind::ScaleY, 1), step(StepKind::Perspective, 0)};
  identity.width = 100;
  identity.height = 50;
  vu::NodeTransform empty;
  std::array<std::optional<float>, 16> none{};
  std::array<std::optional<float>, 16> on_first{};
  on_first[0] = 0.0f;
  std::array<std::optional<float>, 16> past_the_list{};
  past_the_list[9] = 3.0f;
  const ExtraTransform still{};
  const ExtraTransform scaled{.scale = 2};
  const ExtraTransform nan_turn{.rotation = std::nanf("")};
  struct Case {
    const char* what;
    const vu::NodeTransform* transform;
    std::span<const std::optional<float>> overrides;
    const ExtraTransform* extra;
    bool matrix;
  };
  const Case cases[] = {
      {"no record", nullptr, {}, nullptr, false},
      {"no steps", &empty, on_first, nullptr, false},
      {"identity steps", &identity, none, nullptr, false},
      {"identity steps with one animated value", &identity, on_first, nullptr, true},
      {"an animated value past the list", &identity, past_the_list, nullptr, true},
      {"an extra record that changes nothing", &identity, none, &still, false},
      {"an extra scale alone", nullptr, {}, &scaled, true},
      {"a NaN turn", &empty, {}, &nan_turn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Mat4> m =
        to_matrix(TransformInputs{.transform = c.transform, .overrides = c.overrides, .extra = c.extra, .width = 100,
                                  .height = 50});
    EXPECT_EQ(m.has_value(), c.matrix);
    if (m && c.extra == nullptr) {
      EXPECT_EQ(*m, Mat4{}) << "identity values give the identity";
    }
  }
}

// Animated values replace the values of the steps they are given for; the
// others keep their own.
TEST(ToMatrix, AnimatedValuesReplaceTheirStepsValues) {
  vu::NodeTransform t = one_step(StepKind::TranslateX, 10);
  t.steps.push_back({static_cast<std::uint8_t>(StepKind::TranslateY), 4});
  std::array<std::optional<float>, 16> values{};
  values[0] = 30.0f;
  const std::optional<Mat4> m =
      to_matrix(TransformInputs{.transform = &t, .overrides = values, .width = 100, .height = 50});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->m[12], 30.0f);
  EXPECT_EQ(m->m[13], 4.0f);
  EXPECT_TRUE(is_translation(*m)) << "a translation-only list is recognised as a move";
}

TEST(ToMatrix, APerspectiveOfZeroOrLessIsLeftOut) {
  for (const float distance : {0.0f, -5.0f}) {
    SCOPED_TRACE(distance);
    vu::NodeTransform t = one_step(StepKind::Perspective, distance);
    t.steps.push_back({static_cast<std::uint8_t>(StepKind::RotateY), 30});
    EXPECT_EQ(*to_matrix(t), *to_matrix(one_step(StepKind::RotateY, 30)));
  }
  EXPECT_FLOAT_EQ(to_matrix(one_step(StepKind::Perspective, 500))->m[11], -0.002f);
}

// An origin in points, a fraction of the box, or an odd unit of 16 points:
// a quarter turn about it maps the top-left corner to (ox + oy, oy - ox).
TEST(ToMatrix, OriginUnitsResolveAgainstTheBoxOrSixteenPoints) {
  struct Case {
    const char* what;
    vu::OriginAxis x, y;
    float ox, oy;
  };
  const Case cases[] = {
      {"fractions of 100 x 50", {vu::kUnitFraction, 0.5f}, {vu::kUnitFraction, 1}, 50, 50},
      {"points", {vu::kUnitPoints, 7}, {vu::kUnitPoints, 3}, 7, 3},
      {"one odd unit is 16 points", {1, 1}, {3, 2}, 16, 32},
      {"another even unit is points", {4, 5}, {6, 6}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vu::NodeTransform t = one_step(StepKind::RotateZ, 90);
    t.origin_x = c.x;
    t.origin_y = c.y;
    const os::draw::PointF p = apply(*to_matrix(t), 0, 0);
    EXPECT_NEAR(p.x, c.ox + c.oy, 1e-4);
    EXPECT_NEAR(p.y, c.oy - c.ox, 1e-4);
  }
}

// The extra record acts about the origin before every step: it scales,
// then turns, then shifts by a part of the height.
TEST(ToMatrix, TheExtraRecordActsBeforeTheStepsAboutTheOrigin) {
  const vu::NodeTransform right = one_step(StepKind::TranslateX, 10);  // 100 x 50, origin in the centre
  struct Case {
    const char* what;
    const vu::NodeTransform* transform;
    ExtraTransform extra;
    float x, y, want_x, want_y;
  };
  const float quarter = std::numbers::pi_v<float> / 2;
  const Case cases[] = {
      {"a scale about the centre", nullptr, {.scale = 2}, 0, 0, -50, -25},
      {"a shift of half the height", nullptr, {.shift = 0.5f}, 0, 0, 0, 25},
      {"a turn, then the step's move", &right, {.rotation = quarter}, 50, 0, 85, 25},
      {"scale, turn, then shift", nullptr, {.rotation = quarter, .scale = 2, .shift = 1}, 50, 0, 100, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Mat4> m =
        to_matrix(TransformInputs{.transform = c.transform, .extra = &c.extra, .width = 100, .height = 50});
    ASSERT_TRUE(m.has_value());
    const os::draw::PointF p = apply(*m, c.x, c.y);
    EXPECT_NEAR(p.x, c.want_x, 1e-4);
    EXPECT_NEAR(p.y, c.want_y, 1e-4);
  }
}

TEST(RectBounds, BoundTheFourCornersAndIgnoreNaN) {
  const Mat4 turned = *to_matrix(one_step(StepKind::RotateZ, 90, 10, 10));
  const os::draw::RectF b = transform_rect_bounds(turned, {0, 0, 10, 20});
  EXPECT_NEAR(b.left, -10, 1e-4);
  EXPECT_NEAR(b.right, 10, 1e-4);
  EXPECT_NEAR(b.top, 0, 1e-4);
  EXPECT_NEAR(b.bottom, 10, 1e-4);
  // A quarter turn about the origin: x' = -y, y' = x.
  Mat4 quarter;
  quarter.m[0] = 0, quarter.m[1] = 1, quarter.m[4] = -1, quarter.m[5] = 0;
  EXPECT_EQ(transform_rect_bounds(quarter, {0, 0, 4, 2}), (os::draw::RectF{-2, 0, 0, 4}));
  const float nan = std::nanf("");
  const os::draw::RectF partial = transform_rect_bounds(Mat4{}, {nan, 0, 5, 6});
  EXPECT_EQ(partial.left, 5);
  EXPECT_EQ(partial.right, 5);
  // A corner behind the eye has no bounds.
  Mat4 behind;
  behind.m[15] = -1;
  EXPECT_FALSE(map_rect_bounds(behind, {0, 0, 1, 1}).has_value());
  EXPECT_TRUE(map_rect_bounds(Mat4::translation(2, 2), {0, 0, 1, 1}).has_value());
}

// The bounds as the documented rule gives them: each corner mapped in turn,
// a NaN coordinate skipped.
os::draw::RectF corner_by_corner(const Mat4& m, const os::draw::RectF& r) {
  const float big = std::numeric_limits<float>::max();
  os::draw::RectF b{big, big, -big, -big};
  for (const auto& [x, y] : {std::pair{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}}) {
    const float px = x * m.m[0] + y * m.m[4] + m.m[12], py = x * m.m[1] + y * m.m[5] + m.m[13];
    if (!std::isnan(px)) b.left = std::min(b.left, px), b.right = std::max(b.right, px);
    if (!std::isnan(py)) b.top = std::min(b.top, py), b.bottom = std::max(b.bottom, py);
  }
  return b;
}

std::array<std::uint32_t, 4> bits_of(const os::draw::RectF& r) {
  return {std::bit_cast<std::uint32_t>(r.left), std::bit_cast<std::uint32_t>(r.top),
          std::bit_cast<std::uint32_t>(r.right), std::bit_cast<std::uint32_t>(r.bottom)};
}

// Both bound functions against the corner-by-corner rule, bit for bit (a
// zero's sign included), over coordinates that are zeros of either sign,
// infinities, NaN, fractions and large values, in inverted boxes too.
TEST(RectBounds, TranslatedAndGeneralBoundsMatchTheCornerRuleBitForBit) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const std::array<float, 12> values{0.0f, -0.0f, 1.0f, -2.5f, 0.1f, 7.75f, 16777217.0f, -3e38f, inf, -inf, nan, 1e-40f};
  std::uint32_t seed = 12345;
  const auto pick = [&] {
    seed = seed * 1664525u + 1013904223u;
    return values[(seed >> 8) % values.size()];
  };
  const auto any = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int>(seed >> 12) - (1 << 19)) / 64.0f;
  };
  for (int i = 0; i < 20000; ++i) {
    const bool special = i % 2 == 0;
    const os::draw::RectF r{special ? pick() : any(), special ? pick() : any(), special ? pick() : any(),
                            special ? pick() : any()};
    const float dx = i % 3 == 0 ? pick() : any(), dy = i % 5 == 0 ? pick() : any();
    const Mat4 moved = Mat4::translation(dx, dy);
    ASSERT_EQ(bits_of(translated_rect_bounds(dx, dy, r)), bits_of(corner_by_corner(moved, r))) << i;
    ASSERT_EQ(bits_of(transform_rect_bounds(moved, r)), bits_of(corner_by_corner(moved, r))) << i;
    Mat4 m;
    m.m[0] = any() / 256, m.m[1] = i % 4 == 0 ? 0.0f : any() / 256, m.m[4] = i % 7 == 0 ? pick() : any() / 256;
    m.m[5] = any() / 256, m.m[12] = dx, m.m[13] = dy;
    ASSERT_EQ(bits_of(transform_rect_bounds(m, r)), bits_of(corner_by_corner(m, r))) << i;
  }
}

}  // namespace
}  // namespace qel_platform_windows::transform

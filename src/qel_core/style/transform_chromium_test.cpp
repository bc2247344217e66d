// The transform readers against the matrices a browser computes for the same
// `transform` declarations (getComputedStyle on a 200 x 100 px box);
// ../css/testdata/record_chromium_expectations.py records them once into
// testdata/chromium_transforms.inc. The steps are composed here in order,
// each step by the matrix CSS Transforms gives its function
// (https://www.w3.org/TR/css-transforms-2/#mathematical-description).
#include <array>
#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/transform_values.h"

namespace qel_core::style {
namespace {

using transform::StepKind;
using transform::TransformList;
using transform::TransformStep;

// Column-major, as matrix3d() lists its entries: m[column * 4 + row].
using Matrix = std::array<double, 16>;

// One recorded sample. The matrix is what gets compared; the computed string only appears in
// failure messages.
struct BrowserTransform {
  std::string_view text;
  std::string_view computed;
  Matrix matrix;
};

constexpr BrowserTransform kBrowserTransforms[] = {
#include "qel_core/style/testdata/chromium_transforms.inc"
};

constexpr double kWidth = 200.0, kHeight = 100.0;

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Computes a * b in column-major order, so the product applies b to a point first and a second.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  return out;
}

// Each kind overwrites a few entries of the identity. Translations sit in the last column (m[12],
// m[13]), angles are converted from degrees, and Scale leaves the z entry m[10] at 1.
Matrix step_matrix(const TransformStep& s) {
  Matrix m = identity();
  const double v = s.value;
  const double rad = v * 3.14159265358979323846 / 180.0;
  switch (s.kind) {
    case StepKind::TranslateX: m[12] = v; break;
    case StepKind::TranslateY: m[13] = v; break;
    case StepKind::TranslateXFraction: m[12] = v * kWidth; break;
    case StepKind::TranslateYFraction: m[13] = v * kHeight; break;
    case StepKind::Scale: m[0] = m[5] = v; break;
    case StepKind::ScaleX: m[0] = v; break;
    case StepKind::ScaleY: m[5] = v; break;
    case StepKind::RotateZ:
      m[0] = std::cos(rad), m[1] = std::sin(rad), m[4] = -std::sin(rad), m[5] = std::cos(rad);
      break;
    case StepKind::RotateX:
      m[5] = std::cos(rad), m[6] = std::sin(rad), m[9] = -std::sin(rad), m[10] = std::cos(rad);
      break;
    case StepKind::RotateY:
      m[0] = std::cos(rad), m[2] = -std::sin(rad), m[8] = std::sin(rad), m[10] = std::cos(rad);
      break;
    case StepKind::SkewX: m[4] = std::tan(rad); break;
    case StepKind::SkewY: m[1] = std::tan(rad); break;
    // Row 3 of column 2, so that w becomes 1 - z / v.
    case StepKind::Perspective: m[11] = -1.0 / v; break;
  }
  return m;
}

// Multiplies on the right, which keeps the first listed step leftmost: translateX(10px) scale(2)
// takes x = 1 to 2 and then to 12.
Matrix compose(const TransformList& steps) {
  Matrix m = identity();
  for (const TransformStep& s : steps) m = multiply(m, step_matrix(s));
  return m;
}

// Goes through parse_declaration, so the property's entry in the declaration code is tested
// together with the readers. A refused text gives nothing.
std::optional<TransformList> read(std::string_view text) {
  const DeclaredValue v = parse_declaration(PropertyId::Transform, StyleInput::str(text));
  if (!v.ok()) return std::nullopt;
  return v.as<TransformListValue>().steps;
}

::testing::AssertionResult near_matrix(const Matrix& got, const Matrix& want) {
  for (size_t i = 0; i < 16; ++i) {
    // The browser writes six significant digits.
    const double tolerance = std::max(1e-4, std::fabs(want[i]) * 2e-6);
    if (std::fabs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "entry " << i << ": " << got[i] << " vs " << want[i];
  }
  return ::testing::AssertionSuccess();
}

// Where the readers deliberately differ from CSS, and what they give instead.
struct Difference {
  std::string_view text;
  std::string_view why;
};
// The tests below use these entries by index as well as by text, so their order matters, and each
// text must match its recorded sample exactly.
constexpr Difference kDifferences[] = {
    {"translateY(3em)", "lengths are px, pt, rem or bare numbers; em is refused"},
    {"skew(10deg, 20deg)",
     "skew(a, b) becomes the one-axis steps skewX(a) skewY(b), whose product has 1 + tan a tan b "
     "where CSS's skew() matrix has 1"},
};

// The pointer refers into the static table, hence the loop by reference.
const Difference* difference_for(std::string_view text) {
  for (const Difference& d : kDifferences)
    if (d.text == text) return &d;
  return nullptr;
}

TEST(TransformAgainstBrowser, ComposedStepsMatchTheMatrix) {
  // Keeps the loop from passing on an empty or badly shortened recording.
  ASSERT_GE(std::size(kBrowserTransforms), 20u);
  for (const BrowserTransform& e : kBrowserTransforms) {
    if (difference_for(e.text)) continue;
    const std::optional<TransformList> steps = read(e.text);
    // Must be an ASSERT, because the next line dereferences steps.
    ASSERT_TRUE(steps) << e.text;
    EXPECT_TRUE(near_matrix(compose(*steps), e.matrix)) << e.text << " (browser: " << e.computed << ")";
  }
}

TEST(TransformAgainstBrowser, DeliberateDifferences) {
  for (const Difference& d : kDifferences) {
    bool recorded = false;
    // An entry whose text matches no sample would exclude nothing from the comparison above and go
    // unnoticed.
    for (const BrowserTransform& e : kBrowserTransforms) recorded |= e.text == d.text;
    EXPECT_TRUE(recorded) << d.text << " is not among the recorded samples";
  }
  EXPECT_FALSE(read("translateY(3em)")) << kDifferences[0].why;

  const std::optional<TransformList> skew = read("skew(10deg, 20deg)");
  ASSERT_TRUE(skew);
  const Matrix got = compose(*skew);
  const double tx = std::tan(10.0 * 3.14159265358979323846 / 180.0);
  const double ty = std::tan(20.0 * 3.14159265358979323846 / 180.0);
  // The product of skewX(10deg) and skewY(20deg), column by column: tx is about 0.1763 and ty
  // about 0.3640, so the leading entry is about 1.0642.
  EXPECT_TRUE(near_matrix(got, {1 + tx * ty, ty, 0, 0, tx, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
      << kDifferences[1].why;
  const BrowserTransform* recorded = nullptr;
  for (const BrowserTransform& e : kBrowserTransforms)
    if (e.text == "skew(10deg, 20deg)") recorded = &e;
  ASSERT_TRUE(recorded);
  // Confirms that the difference is real; if the readers came to agree with the browser, this
  // would fail and the table entry would have to go.
  EXPECT_FALSE(near_matrix(got, recorded->matrix));
  // Only the leading entry differs.
  Matrix patched = got;
  patched[0] = 1;
  EXPECT_TRUE(near_matrix(patched, recorded->matrix));
  // With one angle zero the steps and CSS agree.
  EXPECT_TRUE(near_matrix(compose(*read("skew(10deg, 0)")), compose(*read("skewX(10deg)"))));
}

}  // namespace
}  // namespace qel_core::style

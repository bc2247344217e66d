/*
 * Checks how transform texts and numbers turn into a flat list of one-axis steps, and how a single
 * translate component is read on its own. The list tests go through style::parse_declaration and
 * compare step kinds and values. A refused input is told apart from an accepted empty list, so
 * "none" and broken text have different expected results. Percentages become fractions under their
 * own step kinds, which keeps 50% distinct from half a pixel.
 */
#include "qel_core/style/transform_values.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/translate.h"

namespace qel_core::transform {
namespace {

using style::PropertyId;
using style::StyleInput;

struct Pair {
  float value;
  StepKind kind;
};

::testing::AssertionResult steps_are(PropertyId id, StyleInput in, std::vector<Pair> want) {
  const style::DeclaredValue v = style::parse_declaration(id, in);
  // A refusal fails here, so an expected empty list still demands that the input was accepted.
  if (!v.ok()) return ::testing::AssertionFailure() << "refused";
  const TransformList& got = v.as<style::TransformListValue>().steps;
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " steps";
  for (size_t i = 0; i < got.size(); ++i) {
    // The tolerance covers values that come out of unit conversion, such as 2pt. A step that
    // carries a handle fails even when its kind and value match.
    if (got[i].kind != want[i].kind || std::fabs(got[i].value - want[i].value) > 1e-4f || got[i].handle)
      return ::testing::AssertionFailure() << "step " << i << ": " << got[i].value << " kind "
                                           << int(got[i].kind);
  }
  return ::testing::AssertionSuccess();
}

bool refused(PropertyId id, StyleInput in) { return !style::parse_declaration(id, in).ok(); }

StyleInput str(std::string_view t) { return StyleInput::str(t); }

TEST(TransformFunctions, BreakIntoOneAxisSteps) {
  const PropertyId T = PropertyId::Transform;
  EXPECT_TRUE(steps_are(T, str("translateX(10px) rotate(45deg)"), {{10, StepKind::TranslateX}, {45, StepKind::RotateZ}}));
  EXPECT_TRUE(steps_are(T, str("translateX(10px)rotate(45deg)"), {{10, StepKind::TranslateX}, {45, StepKind::RotateZ}}));
  EXPECT_TRUE(steps_are(T, str("translate(50%, 10px)"), {{0.5f, StepKind::TranslateXFraction}, {10, StepKind::TranslateY}}));
  EXPECT_TRUE(steps_are(T, str("scale(2)"), {{2, StepKind::Scale}}));
  // Two arguments split into ScaleX and ScaleY, while the single argument above stays one Scale
  // step.
  EXPECT_TRUE(steps_are(T, str("scale(2, 50%)"), {{2, StepKind::ScaleX}, {0.5f, StepKind::ScaleY}}));
  EXPECT_TRUE(steps_are(T, str("rotate(0.5turn)"), {{180, StepKind::RotateZ}}));
  // Zero is the one angle here that needs no unit; rotate(45) is among the refused texts below.
  EXPECT_TRUE(steps_are(T, str("rotate(0)"), {{0, StepKind::RotateZ}}));
  // 2rem gives 32, so one rem counts as 16 pixels.
  EXPECT_TRUE(steps_are(T, str("skew(10deg, 20deg) skewY(1deg) perspective(2rem)"),
                        {{10, StepKind::SkewX}, {20, StepKind::SkewY}, {1, StepKind::SkewY}, {32, StepKind::Perspective}}));
  EXPECT_TRUE(steps_are(T, str("rotateX(1deg) rotateY(2deg) rotateZ(3deg) translateY(-5%)"),
                        {{1, StepKind::RotateX}, {2, StepKind::RotateY}, {3, StepKind::RotateZ},
                         {-0.05f, StepKind::TranslateYFraction}}));
  EXPECT_TRUE(steps_are(T, str("none"), {}));
  EXPECT_TRUE(steps_are(T, str(""), {}));
  EXPECT_TRUE(steps_are(T, StyleInput::null(), {}));
  // One bad part refuses the whole text: "translateX(1px) junk" begins with a valid step and still
  // gives no list. Function names are case-sensitive, and a wrong argument count is not trimmed or
  // padded.
  for (const char* t : {"translate(1px, 2px, 3px)", "rotate(45)", "matrix(1, 0, 0, 1, 0, 0)",
                        "translate(calc(1px))", "translate3d(1px, 2px, 3px)", "translateX(1px",
                        "scaleX(1, 2)", "rotate()", "Rotate(1deg)", "translateX(1px) junk"})
    EXPECT_TRUE(refused(T, str(t))) << t;
  EXPECT_TRUE(refused(T, StyleInput::num(5)));
}

TEST(IndividualTransforms, NumbersAndTexts) {
  // A bare number moves along x only, scales uniformly, or turns about z in degrees.
  EXPECT_TRUE(steps_are(PropertyId::Translate, StyleInput::num(12), {{12, StepKind::TranslateX}}));
  EXPECT_TRUE(steps_are(PropertyId::Scale, StyleInput::num(0.5f), {{0.5f, StepKind::Scale}}));
  EXPECT_TRUE(steps_are(PropertyId::Rotate, StyleInput::num(30), {{30, StepKind::RotateZ}}));
  EXPECT_TRUE(steps_are(PropertyId::Rotate, str("x 90deg"), {{90, StepKind::RotateX}}));
  EXPECT_TRUE(refused(PropertyId::Rotate, str("X 90deg")));
  EXPECT_TRUE(refused(PropertyId::Rotate, str("w 90deg")));
  // A point is 4/3 of a pixel, so 2pt becomes 8/3.
  EXPECT_TRUE(steps_are(PropertyId::Translate, str("10% 2pt"),
                        {{0.1f, StepKind::TranslateXFraction}, {8.0f / 3.0f, StepKind::TranslateY}}));
  EXPECT_TRUE(refused(PropertyId::Translate, str("1px 2px 3px")));
  EXPECT_TRUE(steps_are(PropertyId::Scale, str("2 50%"), {{2, StepKind::ScaleX}, {0.5f, StepKind::ScaleY}}));
  EXPECT_TRUE(steps_are(PropertyId::Scale, str("none"), {}));
  EXPECT_TRUE(refused(PropertyId::Scale, str("1 2 3")));
}

TEST(ParseTranslate, PercentagesLengthsAndTheRest) {
  struct Case {
    uint8_t axis;
    const char* text;
    uint8_t kind;
    float value;
  };
  // Blanks around the number and the percent sign are accepted, and a bare 7 counts as pixels.
  // "inf%" is refused although its number part names a float value.
  const Case cases[] = {
      {0, "50%", 11, 0.5f}, {1, " 25 % ", 12, 0.25f}, {1, "12px", 1, 12}, {0, "7", 0, 7},
      {0, "abc", 255, 0},  {0, "x%", 255, 0},      {1, "inf%", 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [kind, value] = parse_translate(c.axis, c.text);
    EXPECT_EQ(kind, c.kind);
    // The value that comes with kind 255 is not part of what is checked.
    if (kind != 255) {
      EXPECT_FLOAT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace qel_core::transform

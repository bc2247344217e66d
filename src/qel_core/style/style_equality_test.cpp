/*
 * Pins down which fields take part in style equality and which are ignored. The tests build pairs
 * that differ in a single respect, or only in fields their kind does not use, and compare them
 * through values_equal, the list functions or values_equal_deep. Zero signs, NaN, list lengths and
 * shared lists each have a case.
 */
#include "qel_core/style/style_equality.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::style {
namespace {

using P = PropertyId;

TEST(StyleEquality, NaNDeclarationsAreAlwaysChanged) {
  StyleValue v = DeclarationEntry{P::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{NAN})};
  // Both arguments are the same object, so a shortcut on identity would make this fail.
  EXPECT_FALSE(values_equal(v, v));
  StyleValue z1 = DeclarationEntry{P::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{0.0f})};
  StyleValue z2 = DeclarationEntry{P::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{-0.0f})};
  EXPECT_TRUE(values_equal(z1, z2));
}

TEST(StyleEquality, ColorDependencies) {
  StyleValue a = ColorDependencyEntry{P::BorderColor};
  EXPECT_TRUE(values_equal(a, StyleValue{ColorDependencyEntry{P::BorderColor}}));
  EXPECT_FALSE(values_equal(a, StyleValue{ColorDependencyEntry{P::BorderTopColor}}));
  // The property is the same but the entry types differ, and that alone makes them unequal. The
  // next check does the same for declared and implied entries.
  EXPECT_FALSE(values_equal(
      a, StyleValue{DeclarationEntry{P::BorderColor, DeclaredValue(ValueKind::Color, ColorValue{})}}));
  EXPECT_FALSE(values_equal(
      StyleValue{DeclarationEntry{P::Width, DeclaredValue::unset()}},
      StyleValue{ImpliedDeclarationEntry{P::Width, DeclaredValue::unset()}}));
}

css::Gradient gradient(css::GradientKind kind, float g0, float g1, float g2) {
  css::Gradient g;
  g.kind = kind;
  g.geometry[0] = g0;
  g.geometry[1] = g1;
  g.geometry[2] = g2;
  // The first stop has no position but still carries 7, a leftover that comparisons must skip; the
  // second has a real one.
  g.stops = {{css::StopPosition::None, 7.0f, 0xFF0000FFu}, {css::StopPosition::Fraction, 1.0f, 0}};
  return g;
}

TEST(StyleEquality, GradientsCompareOnlyWhatTheirKindUses) {
  // LinearCorner uses no geometry slot, so all three may differ. Radial, next, may differ only in
  // slot 2, and Conic in none.
  EXPECT_TRUE(value_lists_equal({gradient(css::GradientKind::LinearCorner, 1, 2, 3)},
                                {gradient(css::GradientKind::LinearCorner, -1, 5, 6)}));
  EXPECT_TRUE(value_lists_equal({gradient(css::GradientKind::Radial, 0.5f, 0.5f, 1)},
                                {gradient(css::GradientKind::Radial, 0.5f, 0.5f, 9)}));
  EXPECT_FALSE(value_lists_equal({gradient(css::GradientKind::Conic, 0, 0.5f, 1)},
                                 {gradient(css::GradientKind::Conic, 0, 0.5f, 9)}));
  auto a = gradient(css::GradientKind::Linear, 0, 0, 0);
  auto b = a;
  b.stops[0].position = 99.0f;  // unused without a position
  EXPECT_TRUE(value_lists_equal({a}, {b}));
  // Starts again from a so that the stray 99 plays no part in the cases that follow.
  b = a;
  b.stops[1] = {css::StopPosition::Pixels, 8.0f, 0};
  a.stops[1] = {css::StopPosition::Fraction, 0.5f, 0};
  EXPECT_FALSE(value_lists_equal({a}, {b}));
  a.stops[1] = {css::StopPosition::Pixels, -0.0f, 0};
  b.stops[1] = {css::StopPosition::Pixels, 0.0f, 0};
  EXPECT_TRUE(value_lists_equal({a}, {b}));
  // A list that is a prefix of the other is still unequal.
  EXPECT_FALSE(value_lists_equal({a}, {a, a}));
}

TEST(StyleEquality, Filters) {
  // The two blurs differ in the sign of zero and in colour, 1 against 2. The first is equal as a
  // float and the second is not used by a blur, while their has_color flags agree.
  css::FilterFunction blur{css::FilterKind::Blur, 0.0f, 0, 0, 1, 1};
  css::FilterFunction blur_neg{css::FilterKind::Blur, -0.0f, 0, 0, 2, 1};
  EXPECT_TRUE(filter_lists_equal({blur}, {blur_neg}));
  css::FilterFunction ds{css::FilterKind::DropShadow, 1, 2, 3, 0xFF0000FFu, 1};
  css::FilterFunction ds2 = ds;
  // The same kind of colour change does count for a drop shadow.
  ds2.color = 0x00FF00FFu;
  EXPECT_FALSE(filter_lists_equal({ds}, {ds2}));
}

TEST(StyleEquality, TransformStepsAndRefs) {
  StyleValue a = TransformStepEntry{1, 2.0f, 5u};
  EXPECT_TRUE(values_equal(a, StyleValue{TransformStepEntry{1, 2.0f, 5u}}));
  // A missing handle is not the same as handle 5, even with kind and value equal.
  EXPECT_FALSE(values_equal(a, StyleValue{TransformStepEntry{1, 2.0f, std::nullopt}}));
  // Tag 4 compares the step index byte; tag 6 ignores the upper fields.
  EXPECT_FALSE(values_equal(StyleValue{TransformRefEntry{9, 0x0104}},
                            StyleValue{TransformRefEntry{9, 0x0204}}));
  EXPECT_TRUE(values_equal(StyleValue{TransformRefEntry{9, 0x12340106}},
                           StyleValue{TransformRefEntry{9, 0x99990206}}));
  // Tag 5 does compare the bits from 16 up, so 0x1234 against 0x9999 makes the entries differ.
  EXPECT_FALSE(values_equal(StyleValue{TransformRefEntry{9, 0x12340005}},
                            StyleValue{TransformRefEntry{9, 0x99990005}}));
}

TEST(StyleEquality, DeepListsCompareByContents) {
  // Every call builds its own list, so equality of make(1) with make(1) can only come from the
  // contents.
  auto make = [](float x) {
    return DeclaredValue(ValueKind::BoxShadows, share_list(std::vector<css::Shadow>{{x, 1, 2, 0}}));
  };
  EXPECT_TRUE(values_equal_deep(make(1), make(1)));
  EXPECT_FALSE(values_equal_deep(make(1), make(2)));
}

}  // namespace
}  // namespace qel_core::style

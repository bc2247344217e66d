// Structural equality of style entries and of the lists inside declared
// values. Numbers compare as IEEE floats (NaN never equal, -0 equals +0);
// colours, handles and flag bytes bit for bit; fields a kind does not use
// are not compared. Nothing allocates.
#pragma once

#include <vector>

#include "qel_core/style/style_value.h"

namespace qel_core::style {

bool values_equal(const StyleValue& a, const StyleValue& b);
bool transform_steps_equal(const style::TransformList& a, const style::TransformList& b);
bool shadow_lists_equal(const std::vector<css::Shadow>& a, const std::vector<css::Shadow>& b);
// Gradients.
bool value_lists_equal(const std::vector<css::Gradient>& a, const std::vector<css::Gradient>& b);
bool filter_lists_equal(const std::vector<css::FilterFunction>& a,
                        const std::vector<css::FilterFunction>& b);

// How floats that may mean "not set" compare. Never: a NaN is unequal to
// everything (entries holding one always count as changed). UnsetTolerant:
// in the plain numbers, optional numbers, durations, flex factors, the
// relative part of font sizes, letter spacings and indents, and the points
// of a cubic curve, two NaNs are equal; class resolution compares its
// compiled declarations and restyle results this way.
enum class NanRule : uint8_t { Never = 0, UnsetTolerant = 1 };

// Two declared values: their lists by the comparisons above, everything else
// field by field.
bool values_equal_deep(const DeclaredValue& a, const DeclaredValue& b,
                       NanRule rule = NanRule::Never);

}  // namespace qel_core::style

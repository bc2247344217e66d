// Structural equality of style entries and of the lists inside declared
// values. Numbers compare as IEEE floats (NaN never equal, -0 equals +0);
// colours, handles and flag bytes bit for bit; fields a kind does not use
// are not compared. Nothing allocates.
#pragma once

#include <vector>

#include "qel_core/style/style_value.h"

namespace qel_core::style {

bool values_equal(const StyleValue& a, const StyleValue& b);
bool transform_steps_equal(const transform::TransformList& a, const transform::TransformList& b);
bool shadow_lists_equal(const std::vector<css::Shadow>& a, const std::vector<css::Shadow>& b);
// Gradients.
bool value_lists_equal(const std::vector<css::Gradient>& a, const std::vector<css::Gradient>& b);
bool filter_lists_equal(const std::vector<css::FilterFunction>& a,
                        const std::vector<css::FilterFunction>& b);

// Two declared values: their lists by the comparisons above, everything else
// field by field.
bool values_equal_deep(const DeclaredValue& a, const DeclaredValue& b);

}  // namespace qel_core::style

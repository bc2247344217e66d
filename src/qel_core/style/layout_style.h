// The layout half of a computed style, handed to the layout engine as its
// LayoutStyle. The engine does not take every value the style can hold yet;
// layout_style_gaps names those a given style holds, so callers can report
// them instead of laying out silently wrong.
#pragma once

#include <string_view>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_layout/style.h"

namespace qel_core::style {

// Grid containers and items are handed over whole: templates with repeat(),
// auto-fill and auto-fit and line names, auto tracks, auto flow, placements
// by line, span and name, and item justification. Values the engine lacks
// are handed in their nearest form: position sticky as relative, an unset
// (inherited) direction as ltr;
// logical edges, environment insets and text alignment are left out.
qel_layout::LayoutStyle to_layout_style(const ComputedStyle& style);

// The camelCase names of the properties whose current values to_layout_style
// could not hand over as they are.
std::vector<std::string_view> layout_style_gaps(const ComputedStyle& style);

}  // namespace qel_core::style

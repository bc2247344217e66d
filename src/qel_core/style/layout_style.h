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
// (inherited) direction as ltr. Logical edges reach it through
// resolve_logical_edges; environment insets are added by the caller, which
// knows the window's insets; text alignment is left out.
qel_layout::LayoutStyle to_layout_style(const ComputedStyle& style);

// Whether the layout style to_layout_style makes of the style aligns items
// or the node itself by their baselines, read from the four alignments
// alone.
bool asks_baseline(const ComputedStyle& style);

// Writes the declared start and end edges (margins, paddings, insets,
// border widths and colours, the four start/end corner radii) into their
// physical sides for a writing direction: start is left and end is right
// left to right (0), the other way round right to left (1). A logical edge
// wins over the physical side it lands on. Answers whether the style
// declares any logical edge (is_logical_edge names them).
bool resolve_logical_edges(ComputedStyle& style, uint8_t direction);

// Whether the style declares any logical edge: what resolve_logical_edges
// answers, without writing anything.
bool has_logical_edges(const ComputedStyle& style);

// The camelCase names of the properties whose current values to_layout_style
// could not hand over as they are (given a style whose logical edges were
// resolved).
std::vector<std::string_view> layout_style_gaps(const ComputedStyle& style);

}  // namespace qel_core::style

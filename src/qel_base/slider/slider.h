// Slider: a number, or a range of two, chosen between a minimum and a
// maximum by dragging a thumb along a track, pressing the track, the arrow
// and page keys while a thumb has the focus, and the increment and
// decrement accessibility actions. It raises "change" ({value}) whenever
// the value the user sets changes and "changeEnd" when a gesture or a
// discrete step is finished. With `value` given it is controlled: it shows
// `value`, and during (and just after) a gesture the dragged value; without
// it, it keeps its own value, starting from `defaultValue`.
//
// The graphical form is a track holding the indicator box, in which the
// range and the thumbs are placed by percentages; the application gives
// every part its look through the class and style props. In the terminal
// idiom the track is a line of box-drawing cells, heavy over the value's
// range, with a "●" per thumb. The value model is model.h. Engine thread.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::slider {

inline constexpr std::string_view kTypeName = "qel_base::slider::Slider";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::slider

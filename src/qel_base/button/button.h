// Button: the library's pressable control without a look of its own. Its
// view is one element carrying a button's accessibility description, its
// disabled, selected, busy, expanded and popup state, an enlarged hit area
// and a selected-state style; the element's press, press-down and press-up
// become the Button's "press", "pressDown" and "pressUp" events. The
// application gives the look and the content (children).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::button {

inline constexpr std::string_view kTypeName = "qel_base::button::Button";

// "press", "pressDown", "pressUp" for 0, 1 and 2.
std::string_view event_name(uint8_t index);

// The row's view: built once under the view's owner.
std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

// The view the content callback gives for one child reference: the
// reference itself (the children outlet, or the single node), except that
// a single text node (`kind` 2) is wrapped in an empty text element.
qel_core::components::ElementBuilder content_view(qel_core::components::PackedChildRef child, uint8_t kind);

}  // namespace qel_base::button

// Toolbar, ToolbarGroup and ToolbarSeparator. A Toolbar is a row (or, with
// `axis` "vertical", a column) of controls sharing one tab stop: the
// buttons, toggles and links inside it join its roving group (kind
// toolbar) through the group context it gives, arrow keys along its axis
// move among them, and a focused item that disables itself hands the focus
// on. Its `disabled` reaches every item; a ToolbarGroup adds its own
// `disabled` for the items inside it and keeps the toolbar's group. A
// ToolbarSeparator lies across the toolbar's axis; in text mode it draws a
// light rule (horizontal) or one light vertical cell, hidden in the first
// two cells of its row.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::toolbar {

inline constexpr std::string_view kToolbarTypeName = "qel_base::toolbar::Toolbar";
inline constexpr std::string_view kGroupTypeName = "qel_base::toolbar::ToolbarGroup";
inline constexpr std::string_view kSeparatorTypeName = "qel_base::toolbar::ToolbarSeparator";

// U+2502, the vertical separator's one cell.
inline constexpr std::string_view kVerticalCell = "\u2502";

std::optional<qel_core::components::ElementBuilder> toolbar_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> group_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> separator_view(registry::TableComponent& component);

}  // namespace qel_base::toolbar

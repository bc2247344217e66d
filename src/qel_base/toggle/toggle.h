// Toggle and ToggleGroup. A Toggle is a two-state button: it shows whether
// it is `pressed` and, pressed, proposes the opposite through "change"
// ({pressed}); "pressDown" and "pressUp" carry no payload. A ToggleGroup
// holds no value: it gives the toggles inside it one shared disabled state
// (and its axis) through the group context; which toggles are pressed is
// the script's to decide.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::toggle {

inline constexpr std::string_view kToggleTypeName = "qel_base::toggle::Toggle";
inline constexpr std::string_view kGroupTypeName = "qel_base::toggle::ToggleGroup";

std::optional<qel_core::components::ElementBuilder> toggle_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> group_view(registry::TableComponent& component);

}  // namespace qel_base::toggle

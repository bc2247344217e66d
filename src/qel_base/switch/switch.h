// Switch: the on/off control, a track holding a thumb. Controlled like the
// Checkbox: a press proposes the opposite of `checked` through "change"
// ({checked}) and changes nothing by itself; never mixed. The root is the
// style group "qel-switch", which the track and the thumb are parts of, so
// their classes can follow its states; they take their whole look from the
// application's classes and styles. In the terminal idiom it draws the
// Checkbox's bracket glyphs.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::switch_control {

inline constexpr std::string_view kTypeName = "qel_base::switch::Switch";
inline constexpr std::string_view kStyleGroup = "qel-switch";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::switch_control

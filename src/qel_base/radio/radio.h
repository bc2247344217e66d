// Radio and RadioGroup. Both are controlled: a Radio never checks itself
// and a RadioGroup keeps no value. A press on an unchecked radio, or the
// keyboard arriving on it inside a group, proposes it through "change"
// ({checked: true}); the application answers by setting `checked` on that
// radio and clearing it on the others. A checked radio proposes nothing.
//
// The group makes its radios one tab stop (the focused radio, else the
// first enabled checked one, else the first enabled one) with arrow keys
// along its axis (all four without one), wrapping, skipping disabled
// radios, no Home and End; it gives every radio its described-by element.
// In the terminal idiom a radio draws "[", "●" or a space, and "]".
#pragma once

#include <optional>
#include <string_view>

#include "qel_base/checkbox/checkbox.h"
#include "qel_base/roving/group.h"
#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::radio {

inline constexpr std::string_view kRadioTypeName = "qel_base::radio::Radio";
inline constexpr std::string_view kGroupTypeName = "qel_base::radio::RadioGroup";

// What a RadioGroup gives the radios built inside it, looked up by its own
// type: the roving group and the group's `accessibilityDescribedBy` prop.
struct RadioGroupContext {
  roving::Group group;
  qel_core::reactive::ReactiveHandle described_by;
};
std::optional<RadioGroupContext> lookup_radio_group_context();

// Glyph part `index` (0 to 2) of a radio's text-mode row.
checkbox::Glyph glyph(bool checked, uint8_t index);

std::optional<qel_core::components::ElementBuilder> group_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> radio_view(registry::TableComponent& component);

}  // namespace qel_base::radio

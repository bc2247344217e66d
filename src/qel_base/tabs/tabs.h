// Tabs and Tab. A Tabs is a tab list fully controlled by the script: a Tab
// never selects itself, it only reports "press" (a click, or the keyboard
// arriving on it), and the script answers by setting `selected`. The list
// is one roving group (kind tabs): one tab stop (the focused Tab, else the
// first selected enabled one, else the first enabled), arrow keys along
// its orientation (all four without one) wrapping around, Home and End.
// An optional indicator element, present while `indicatorClass` or
// `indicatorStyle` is given (never in text mode), follows the first
// selected Tab with a spring (a jump under reduced motion) and is not
// displayed while no Tab is selected.
#pragma once

#include <optional>
#include <string_view>

#include "qel_base/roving/group.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/prop_value.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::tabs {

inline constexpr std::string_view kTabsTypeName = "qel_base::tabs::Tabs";
inline constexpr std::string_view kTabTypeName = "qel_base::tabs::Tab";

// What a Tabs gives the Tabs built inside it, looked up by its own type.
struct TabsContext {
  roving::Group group;
};
std::optional<TabsContext> lookup_tabs_context();

// The indicator's spring: a response of 0.28 s at a damping fraction of
// 0.85, settling within a thousandth of its travel.
inline constexpr float kIndicatorStiffness = 503.5512f;
inline constexpr float kIndicatorDamping = 38.1479f;
inline constexpr float kIndicatorMass = 1.0f;
// The indicator's motion: the spring, or none (a jump) while motion is
// reduced.
qel_core::messages::TransitionSpec indicator_motion(bool reduce_motion);

std::optional<qel_core::components::ElementBuilder> tabs_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> tab_view(registry::TableComponent& component);

}  // namespace qel_base::tabs

// Popover: a floating panel next to a trigger. The script places the
// trigger under the name "trigger" and the panel's content as children; a
// press on the trigger toggles the panel, Escape and a press outside the
// panel dismiss it (each first reported as "cancel"), and the overlay's
// placement is reported as "position".
//
// The view is a plain element with two children: the trigger (an element
// around the "trigger" slot's element, referring to its node, marking
// itself as controlling a popup, and toggling the popover on a press that
// reaches it) and the panel (present while the popup's presence says so,
// ending phase included): an overlay element placed against the `anchor`
// node, else the trigger, with the script's children. Off the desktop
// idioms a backdrop under the panel catches presses outside it. On the
// desktop idioms, opening asks the core to remember which element had
// focus, and a close with focus inside the panel (other than by a press
// outside) asks it to return focus to the trigger.
//
// The trigger exists while the script has content under "trigger". A
// press that a pressable component in it takes (a Button) reaches the
// trigger too, and such a component leaves the keyboard focus to the
// trigger (the core's slot rule), so Tab stops once. Inside a control group (a toolbar) the trigger is one of the
// group's items: its focusable entry follows its tab stop, its focus and
// blur are the group's, a disabled group disables it, and it leaves the
// group when it goes. The view looks the group up before the panel's
// content hides it.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::popover {

inline constexpr std::string_view kTypeName = "qel_base::popover::Popover";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::popover

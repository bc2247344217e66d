// HoverCard: a card of extra content next to a trigger. The script places
// the trigger under the name "trigger" and the card's content as children.
//
// On the desktop and terminal idioms the card follows the pointer: resting
// on the trigger for `openDelay` opens it, leaving both the trigger and the
// card for `closeDelay` closes it (intent.h); in the terminal idiom a focus
// on the trigger opens it at once and the focus leaving closes it. On the
// other idioms a press on the trigger toggles it, and the trigger reports
// itself as controlling a popup, expanded while the card is open. In every
// idiom a press outside the open card and a cancel (Escape) close it, and
// its placement is reported as "position".
//
// The view is a plain element with two children: the trigger (an element
// around the "trigger" slot's element, rebuilt as the slot is filled or
// emptied, referring to its node) and the card (present while the popup's
// presence says so, ending phase included): an overlay element placed
// against the trigger, with the script's children. Engine thread only.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::hover_card {

inline constexpr std::string_view kTypeName = "qel_base::hover_card::HoverCard";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::hover_card

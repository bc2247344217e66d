// Sheet: a panel that slides in from an edge of the window (by default the
// bottom) over a backdrop, holding the script's children, an optional
// grabber and an optional footer. On the bottom edge it rests at one of its
// detents, between which the user drags it or steps with the grabber;
// Escape, a press on the backdrop and, when allowed, a swipe dismiss it
// (each first reported as "cancel").
//
// The view shows nothing while the panel is not mounted. Mounted, it is a
// modal (its own Escape and swipe handling off: the sheet does both) holding
// two overlays, the backdrop and the panel. The panel's translation and the
// backdrop's opacity are nodes of the animation graph (nodes.h), built with
// detent geometry while the sheet has detents and plainly otherwise; the
// panel's vertical pan moves its `offset` value on the UI thread, and the
// engine sees only the pan's start and end.
#pragma once

#include <optional>
#include <string_view>

#include "qel_base/sheet/state.h"
#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::sheet {

inline constexpr std::string_view kTypeName = "qel_base::sheet::Sheet";

// The prop signals the sheet's state reads, from the component's slots.
SheetInputs inputs_of(const registry::TableComponent& component);

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::sheet

// Collapsible: a disclosure region whose `open` state the script owns. It
// always shows its children and, below them, the content given for its
// "content" slot while it is open. With `reveal` the content sits in a
// clipping region that collapses to height 0 when closed, whose layout
// change a spring animates (`revealSpring`, else the default reveal
// spring), and the content stays mounted until the closing motion has
// settled (the reveal controller, reveal.h). No events, no input of its
// own.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::collapsible {

inline constexpr std::string_view kTypeName = "qel_base::collapsible::Collapsible";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::collapsible

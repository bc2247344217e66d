// Mounting a view's root: the one builder a component's view gives is
// applied to the component's host element, and the instance remembers what
// it did in its `root_row`, so the next run of the view updates instead of
// rebuilding.
//
// A root that is a component becomes the host's root component: it gets a
// NodeId of its own naming the same element as the host and is built as a
// component row there. A plain element root is applied to the host itself:
// a childless view host takes the root's kind (its platform view is made
// anew where it stands), and a root of another kind on a host that already
// has another kind or element children is refused with a logged error and
// placed in an implicit view. A list root makes the host that list (its
// rows are mounted on the host). Any other root (text, slot, flow, outlet ...)
// is the only child of an implicit view.
#pragma once

#include <string_view>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

inline constexpr std::string_view kRootKindMessage =
    "a component's root takes its kind only when it is first mounted; it is placed in a view";
inline constexpr std::string_view kRootComponentNotMadeFormat = "a view's root component is not made: {}";

void mount_view_root(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder root);

// Withdraws the children an earlier view placed when the new view does not
// place them, and publishes whether the view places them to a component
// type that asks for it.
void publish_children_placed(ComponentState& state, NodeId host, ComponentInstance& instance,
                             ChildrenPlacement earlier, NodeId earlier_target);

}  // namespace qel_core::components::instances

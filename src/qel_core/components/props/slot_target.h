// Applying a view's slot builder to the node its instance named as that
// slot's target: no element is made; the builder's props, reactive inputs,
// style, handlers and prop block go to the existing node.
//
// The core keeps a slot record per such node with base props of its own,
// the props last applied, the event kinds the target listens to for the
// slot (and those it listens to for other reasons) and the target node
// (the slot node itself). Listening is switched only for the kinds that
// changed, so re-applying the same builder sends nothing. Engine thread
// only.
#pragma once

#include <optional>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/rows/view_row.h"

namespace qel_core::core::components::inline props {


// Applies `builder` to `slot` for the view of `owner_host`; answers the
// slot row (kind 1, holding what it applied). The builder's children stay
// with the caller.
ViewRow apply_slot(ComponentState& state, std::optional<ViewRow> previous, NodeId slot, ElementBuilder& builder,
                   NodeId owner_host, ComponentInstance* instance);

}  // namespace qel_core::core::components::props

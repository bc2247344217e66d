// The children render driver: a view that places its component's children
// through a render function gets, in place of that item, a keyed children
// flow over a signal holding a snapshot of the children.
//
// The snapshot is one (NodeId, version, kind) record per child, in ring
// order; the version is the instance's `child_versions` value plus one, or
// 0 without one; the kind comes from the instance's `text_children`. The signal is made on the first expansion and kept by the instance;
// the update passes publish a new snapshot when the children change. Each
// child row renders one builder from the child reference and a row context:
// the row's index signal and a memo of the children count.
#pragma once

#include <expected>
#include <functional>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/flow/keyed_flow.h"

namespace qel_core::components::inline flow {

struct ChildRowContext {
  r::ReactiveHandle index;
  r::ReactiveHandle count;
};
using ChildRenderFn = std::function<std::expected<ElementBuilder, r::Failure>(ChildRef, ChildRowContext)>;

// The instance's children as the flow sees them.
ChildRefs snapshot_children(const ComponentInstance& instance);

// The payload of a children render item: `expand` makes the flow builder
// for the instance whose view is placed.
qel_util::Rc<ChildrenRender> make_children_render(ChildRenderFn render);

// Writes a new snapshot into the children signal of every instance on the
// children-changed list, which it empties. Answers whether it wrote one.
bool publish_children_snapshots(ComponentState& state);

}  // namespace qel_core::components::flow

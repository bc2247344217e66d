// Applying row patches of a keyed children flow (view op kind 4), with the
// in-place replacement of a one-element row.
//
// Each patch names one row by the key of its first placed child and brings
// the row's new content. The row is found at its hint, else through the
// flow's key index (built on first need, kept across updates, holding only
// the placeholder keys "\x01" ... "p"). A row that is still one plain view
// and becomes one plain element again takes the fast path: the new element
// takes the old one's slot in the parent's child array and layout children,
// the old element is released, no sibling moves. Any other row replaces its
// placed child in the flow's rows and inserts the new nodes before the
// anchor that follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/flow/child_entry.h"

namespace qel_core::core::components::inline rows {

// Applies view op kind 4 for the flow `flow_id`: consumes the patches. A
// flow that is not in the flow table, or whose owner instance is gone (the
// flow is then forgotten), drops them; a patch whose owner is gone, or
// whose row is not found, is dropped and the others go on.
void apply_rows_update(ComponentState& state, uint32_t flow_id, std::vector<element::flow::RowPatch> patches);

// Puts element `fresh` into the place of `old` under `parent`: one slot of
// the child array and one of the layout children change, and `old` is
// released. `row` is the row's index in the flow and `position_hint` the
// flow's hint of its first node's index, refreshed from where `old` was
// found. False, with the tree unchanged, when either element is not a plain
// leaf the replacement may swap.
bool replace_child_in_place(ComponentState& state, NodeId parent, NodeId old, NodeId fresh, size_t row,
                            uint64_t& position_hint);

}  // namespace qel_core::core::components::rows

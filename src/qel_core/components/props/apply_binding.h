// Applying a change of an element's prop record: the fields that differ
// between the old and the new record become node commands, each through the
// dispatcher at once; equal fields send nothing.
//
// The record's fields as this step reads them (the roles of
// `components::ElementProps`): the first text is the accessibility label;
// flag a is `disabled`; flag g the role; flag f the interaction byte of
// prop kind 76; flags b, c1 to c4, d and e1 to e3 are the nine bytes of the
// accessibility state in its field order (disabled, selected, busy, has
// popup, invalid, expanded, checked, pressed, current). In the extras: the
// first and second texts are the accessibility hint and description, the
// tri-state byte is `accessible`, the numbers record is the accessibility
// value (first, third and fifth the minimum, maximum and current value,
// second the mask of those set (1, 2, 4), fourth the value's variant word
// 0 or 1, its shared value the value text), the two groups are the box
// rectangles of prop kinds 104 and 105, the u16 bits the state word (kind
// 95), the four flag bytes prop kinds 132, 134, 135 and 136, the node
// handle the cell that names the element, and the place container the
// place the element contains. The entries are plain prop values; the
// attributes are the base declarations. The class names go to the node's
// class list (prop kind `ClassList`), which the core compiles after the
// node's class text, so a component host keeps its application's class.
#pragma once

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/props/element_props.h"

namespace qel_core::components::inline props {

// Sends the commands that turn `old_props` into `new_props` on the node:
// one `SetNativeProp` per changed field (clearings of removed entries before
// every changed value), then one `SetStyle` when the base declarations or
// the class names differ, built from the new declarations followed by the
// outer entries. Answers whether the style command was sent.
bool apply_binding(components::ComponentState& state, records::NodeId node, const components::ElementProps& new_props,
                   const components::ElementProps& old_props, const style::StyleEntries* outer_entries);

// The element stops being a place container: it leaves its place's
// containers, the place is listed as changed, and when it was the most
// recent container the element filling the place is taken out of it.
void leave_place_container(components::ComponentState& state, records::NodeId node);

// Takes the places listed as changed, in order: a place left without
// containers is forgotten and its filling element taken out of where it
// hangs; otherwise the most recent container's value becomes the place's
// published value when it differs, and the filling element is inserted
// under that container when it is not already its child. Run by the
// component phase once its cycles are done.
void drain_place_changes(components::ComponentState& state);

}  // namespace qel_core::components::props

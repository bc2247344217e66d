// Builder operations that bind a component's prop slots into the element it
// builds. Each takes the builder by value and hands it back; each binding
// is a `PropBinding` that the component runtime runs against the made
// element's prop record with tracking, so it runs again when the prop's
// signal changes. A binding's read of a slot whose node was disposed fails
// with "a prop read or written after its owner was disposed".
//
//   bind_signal_effect   a text prop into the element's accessibility
//                        label (the record's first text);
//   bind_class_names     a text prop into the element's class names;
//   bind_style_prop      a style prop's declarations into the element's
//                        base declarations, and, unless the value read at
//                        build time is static (no shared parts, no rules),
//                        its rules into the builder's style binding;
//   set_entry            one prop entry, replacing the entry of an equal
//                        key in its place;
//   zero_insets          four style declarations, top, right, bottom and
//                        left, each a zero length, after the builder's own;
//   on_event             an event handler that takes no payload, with the
//                        owner it runs under;
//   children_slot        the builder that stands for the component's
//                        script children (a children outlet), after one
//                        untracked read of the `children` prop's signal.
#pragma once

#include <cstdint>
#include <functional>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/prop_slots.h"

namespace qel_core::components::inline flow {

ElementBuilder bind_signal_effect(ElementBuilder builder, messages::PropSlot slot);
ElementBuilder bind_class_names(ElementBuilder builder, messages::PropSlot slot);
std::expected<ElementBuilder, reactive::Failure> bind_style_prop(ElementBuilder builder, messages::PropSlot slot);
ElementBuilder set_entry(ElementBuilder builder, PropEntry entry);
ElementBuilder zero_insets(ElementBuilder builder);
void on_event(ElementBuilder& builder, uint8_t event_kind, std::function<void()> handler,
              reactive::OptionalHandle owner);
std::expected<ElementBuilder, reactive::Failure> children_slot(reactive::ReactiveHandle children);

}  // namespace qel_core::components::flow

// Small builder and prop-list helpers that the component runtime, the
// host-element commands, the component library and the window element use.
#pragma once

#include <cstdint>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/props/element_props.h"
#include "qel_core/records/element_event.h"

namespace qel_core::element::builder {

// A child reference packed in 64 bits: bit 0 of the low word set names the
// children outlet; clear, it names a single node whose NodeId is the high
// word. The other bits of the low word carry no meaning here.
struct PackedChildRef {
  uint64_t bits = 0;

  static PackedChildRef outlet() { return {1}; }
  static PackedChildRef node(qel_core::node_id::NodeId id) { return {static_cast<uint64_t>(id) << 32}; }
  bool is_outlet() const { return (bits & 1) != 0; }
  qel_core::node_id::NodeId node_id() const { return static_cast<qel_core::node_id::NodeId>(bits >> 32); }
};

// A shared handler whose call does nothing.
class NoopHandler final : public core::components::EventHandler {
 public:
  void call(const element_event::EventPayload&) override {}
};

// A modal element whose only handler, for the insets event, does nothing:
// since a node listens to the kinds of its builder's handlers, the modal's
// node listens to insets. The handler carries the owner current at the call.
core::components::ElementBuilder modal_builder();

// An otherwise empty view builder of kind children outlet, or single child
// of the referenced node.
core::components::ElementBuilder child_builder(PackedChildRef child);

// A key naming the same prop: kinds 3 and 4 share their name text, kind 5
// copies its static name, other kinds their kind and sub-kind.
core::components::PropKey clone_prop_key(const core::components::PropKey& key);

// Sets an entry in a prop entry list: the first entry with an equal key is
// replaced in place (the old one is dropped), else the entry is appended,
// so the list keeps the order in which its keys were first set.
void set_prop_entry(core::components::PropEntryList& list, core::components::PropEntry entry);

}  // namespace qel_core::element::builder

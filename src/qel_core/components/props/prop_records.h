// Operations on element prop records: copying, merging one over another,
// comparing, and the attributes-and-style command built from attribute
// entries.
//
// All of them are pure functions of their arguments; shared parts are
// retained, never copied. Engine thread only.
#pragma once

#include <span>

#include "qel_core/components/instances/style_cache.h"
#include "qel_core/components/props/element_props.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::components::inline props {

// A copy that shares the shared parts (texts, attribute lists, records) and
// copies the owned ones (entries, extras).
ElementProps clone_props(const ElementProps& source);
PropExtras clone_extras(const PropExtras& source);

// Merges `override_props` over `base`, field by field: the override wins
// where it says something (a present text, a set flag, an entry key), the
// base fills the rest. The entries are the override's, then the base's whose
// key the override lacks; class names are the union in byte order without
// repeats; the bit sets are or-ed; the shared record list and the shared
// value are the override's alone. The second text and the attributes are
// never carried. Extras equal to the defaults become none.
ElementProps resolve_element_props(const ElementProps& base, const ElementProps& override_props);

// Whether two records are equal. Missing extras equal extras holding only
// defaults; floats compare exactly, so a NaN is never equal; the shared
// value of the extras counts as equal only when it is the same object.
bool props_equal(const ElementProps& a, const ElementProps& b);
bool extras_is_default(const PropExtras& extras);
bool extras_equal(const PropExtras& a, const PropExtras& b);
// The node id a record's node handle holds for its element: the handle is
// a NodeId cell, or an executor's element reference (executor/task.h),
// whose node id is the element's; null for any other value.
records::NodeId* node_handle_cell(const reactive::ValueRef& handle);

// Whether two optional attribute lists hold pairwise equal entries.
bool attributes_equal(const AttributeList& a, const AttributeList& b);

// A name with an optional value, both shared texts.
struct NamePair {
  messages::SharedText name;
  std::optional<messages::SharedText> value;
};
// Whether the first `count` pairs of both lists are equal: texts are equal
// when they are the same shared text or hold the same bytes, values also
// when both are absent. A shared text that is null counts as empty.
bool pair_lists_equal(const NamePair* a, const NamePair* b, size_t count);

// An attribute entry together with the binding that produced it.
struct BoundAttribute {
  AttributeEntry entry;
  reactive::ValueRef binding;
};

// The one command that sets a node's attributes and base style: the base
// attributes, then each bound attribute's entry, then the host attributes,
// in that order, so that a later declaration of a property wins; the style
// they give over the defaults travels along as the precomputed style, taken
// from the computed style cache (computed there once per distinct list).
// The element's animated bindings travel as the command's animated
// properties.
// The element's animated bindings, or null when it has none.
const std::vector<AnimatedBinding>* animated_of(const ElementProps& props);

messages::OpRecord attributes_command(instances::StyleCache& styles, NodeId node, const AttributeList& base,
                                      std::span<const BoundAttribute> bound,
                                      const style::StyleEntries* host_attributes,
                                      const std::vector<AnimatedBinding>* animated = nullptr);

}  // namespace qel_core::components::props

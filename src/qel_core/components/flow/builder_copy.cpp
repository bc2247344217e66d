/*
 * Copies a builder tree from the top down: first the payload, then the props and the other
 * members, then each child by the same function. Only component payloads and props need special
 * handling; plain member copies do the rest.
 */
#include "qel_core/components/flow/builder_copy.h"

#include <memory>
#include <utility>

#include "qel_core/components/instances/payload.h"
#include "qel_core/components/props/prop_records.h"

namespace qel_core::components::inline flow {

namespace {

// A component element's payload is its own: the copy gets a new payload
// with the props record duplicated; the type's functions are shared.
BuilderPayload copy_payload(const BuilderPayload& source) {
  // A component without a payload falls through to the plain copy below.
  if (const auto* component = std::get_if<ComponentBuilderPayload>(&source); component && component->payload) {
    auto payload = std::make_shared<ComponentPayload>(*component->payload);
    // The copied struct still points to the source's props record until this line gives it its
    // own.
    if (payload->props) payload->props = payload->props->copy();
    return ComponentBuilderPayload{std::move(payload)};
  }
  return source;
}

}  // namespace

ElementBuilder copy_element_builder(const ElementBuilder& source) {
  // Members are copied one by one, so a new member needs a line here or the copy keeps its
  // default.
  ElementBuilder copy;
  copy.payload = copy_payload(source.payload);
  copy.key = source.key;
  copy.element_kind = source.element_kind;
  copy.text = source.text;
  copy.text_source = source.text_source;
  copy.props = clone_props(source.props);
  copy.prop_bindings = source.prop_bindings;
  copy.style = source.style;
  copy.prop_block = source.prop_block;
  copy.value_modifiers = source.value_modifiers;
  copy.handlers = source.handlers;
  copy.children.reserve(source.children.size());
  for (const ElementBuilder& child : source.children) copy.children.push_back(copy_element_builder(child));
  return copy;
}

std::vector<ElementBuilder> optional_child_list(std::optional<ElementBuilder> builder) {
  std::vector<ElementBuilder> list;
  if (builder) list.push_back(std::move(*builder));
  return list;
}

}  // namespace qel_core::components::flow

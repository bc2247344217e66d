/*
 * Gives component code its way to write a builder's shared prop block and to make bare text
 * elements, plus the key match used for rows.
 */
#include "qel_core/components/flow/element_builder.h"

namespace qel_core::components::inline flow {

bool row_key_eq(const RowKey& a, const RowKey& b) { return a.present() && b.present() && a.view() == b.view(); }

PropBlock& props_make_mut(ElementBuilder& builder) {
  PropBlock* block = reactive::value_as<PropBlock>(builder.prop_block);
  if (block == nullptr) {
    builder.prop_block = reactive::make_value<PropBlock>();
  } else if (builder.prop_block.use_count() > 1) {
    builder.prop_block = reactive::make_value<PropBlock>(*block);
  } else {
    return *block;
  }
  // Looked up again because `block` still points at the old, shared block after a copy.
  return *reactive::value_as<PropBlock>(builder.prop_block);
}

ElementBuilder text_element(std::string_view text) {
  ElementBuilder builder;
  builder.payload = BareTextPayload{};
  builder.element_kind = element_kind::kText;
  builder.text = StrRef::from_static(text);
  return builder;
}

}  // namespace qel_core::components::flow

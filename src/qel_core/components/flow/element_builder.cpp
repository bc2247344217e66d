#include "qel_core/components/flow/element_builder.h"

namespace qel_core::components::inline flow {

bool row_key_eq(const RowKey& a, const RowKey& b) { return a.present() && b.present() && a.view() == b.view(); }

ElementBuilder text_element(std::string_view text) {
  ElementBuilder builder;
  builder.payload = BareTextPayload{};
  builder.element_kind = element_kind::kText;
  builder.text = StrRef::from_static(text);
  return builder;
}

}  // namespace qel_core::components::flow

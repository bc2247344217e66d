/*
 * Turns pairs of name and text into error fields, moving the strings and keeping their order.
 */
#include "qel_js/context/binding_error.h"

namespace qel_js::inline context::binding_error {

Fields text_fields(std::vector<std::pair<std::string, std::string>> texts) {
  Fields fields;
  fields.reserve(texts.size());
  for (auto& [name, text] : texts) fields.emplace_back(std::move(name), qel_util::JsonValue(std::move(text)));
  return fields;
}

}  // namespace qel_js::context::binding_error

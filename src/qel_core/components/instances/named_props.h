// Component objects that take the named props of their host element
// themselves: the script's "$name" props, each a name and a JSON value (none
// when the script cleared it). The host-element filter hands such a prop to
// the object instead of the element.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qel_util/json.h"

namespace qel_core::components::inline instances {

class NamedPropTarget {
 public:
  virtual ~NamedPropTarget() = default;
  // Answers whether the prop changed what the component shows, or the error
  // text (an unknown name, a value its decoder refuses).
  virtual std::expected<bool, std::string> set_named_prop(std::string_view name, const qel_util::JsonValue* value) = 0;
};

}  // namespace qel_core::components::instances

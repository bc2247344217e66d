// Small makers of prop values for the command tests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "qel_core/element/prop.h"
#include "qel_core/prop_value/prop_value.h"

namespace qel_core::commands::testing {

inline element::prop::PropValue pv(prop_value::PropKind kind, element::prop::PropPayload payload = {}) {
  element::prop::PropValue v;
  v.kind = prop_value::to_byte(kind);
  v.payload = std::move(payload);
  return v;
}

inline element::prop::SharedText shared(const char* s) { return std::make_shared<const std::string>(s); }

}  // namespace qel_core::commands::testing

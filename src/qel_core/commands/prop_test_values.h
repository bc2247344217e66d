// Small makers of prop values for the command tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::commands::testing {

inline element::prop::PropValue pv(prop_value::PropKind kind, element::prop::PropPayload payload = {}) {
  element::prop::PropValue v;
  v.kind = prop_value::to_byte(kind);
  v.payload = std::move(payload);
  return v;
}

inline element::prop::SharedText shared(const char* s) { return std::make_shared<const std::string>(s); }

// A record payload, as the script's decoder shares it.
template <class T>
element::prop::PropPayload record(T value) {
  return std::shared_ptr<const void>(std::make_shared<const T>(std::move(value)));
}

// A value of a grouped kind with its sub-kind.
inline element::prop::PropValue sub_pv(prop_value::PropKind kind, std::uint8_t sub_kind,
                                       element::prop::PropPayload payload = {}) {
  element::prop::PropValue v = pv(kind, std::move(payload));
  v.sub_kind = sub_kind;
  return v;
}

}  // namespace qel_core::commands::testing

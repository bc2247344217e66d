#pragma once
// The event a component sends the script, as the reactive runtime queues it
// until the component work of a turn is drained: its name, and its data,
// which the conversion takes (at most once). Thrown exceptions are panics.
// The component requests name it `NativeEventBox`.
#include <expected>
#include <string>
#include <string_view>

#include "qel_util/json.h"

namespace qel_core::reactive {

class ComponentEventBox {
 public:
  virtual ~ComponentEventBox() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<qel_util::JsonValue, std::string> take() = 0;
};

}  // namespace qel_core::reactive

#include "qel_base/element/window_context.h"

#include "qel_core/reactive/reactive.h"

namespace qel_base::element {

namespace r = qel_core::reactive;

std::optional<qel_core::services::WindowContext> window_context() {
  using qel_core::services::WindowContext;
  r::ValueRef value = r::use_context(r::type_id<WindowContext>());
  const WindowContext* window = r::value_as<WindowContext>(value);
  if (!window) return std::nullopt;
  return *window;
}

}  // namespace qel_base::element

/*
 * Closes a window through its latch and callback, and finds the enclosing window through the
 * reactive owners; both work on the thread's current runtime.
 */
#include "qel_base/element/window_context.h"

#include <string>

#include "qel_util/panic.h"

namespace qel_base::element {

namespace r = qel_core::reactive;

void WindowCloseRequest::operator()(uint8_t reason) const {
  if (latch) {
    if (!r::current_runtime().alive(*latch)) qel_util::invariant_stop("a signal" + std::string(r::kDisposedSuffix));
    (void)r::write_typed<bool>(*latch, true, "a signal");
  }
  // An empty std::function throws when called, hence the test.
  if (on_close) on_close(reason);
}

std::optional<WindowContext> window_context() {
  r::ValueRef value = r::use_context(r::type_id<WindowContext>());
  const WindowContext* window = r::value_as<WindowContext>(value);
  if (!window) return std::nullopt;
  return *window;
}

}  // namespace qel_base::element

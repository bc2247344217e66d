/*
 * Takes a toast's launch text to the handler on the dispatcher window's thread, by a direct call
 * when already there and by a posted closure otherwise.
 */
#include "qel_platform_windows/notifications/activation.h"

#include <utility>

#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::notifications {

void activate(const Activator& activator, std::u16string_view invoked_args) {
  std::optional<std::string> text = decode_invoked_args(invoked_args);
  if (!text || !activator.dispatcher || !activator.handler) return;
  // The set-up test comes first, so a thread that was never set up, such as the notification
  // service's, does not ask for a dispatcher window.
  if (window::ui_thread_set_up() && window::dispatcher_window() == activator.dispatcher) {
    activator.handler(std::move(*text));
    return;
  }
  // A failed post drops the closure unrun.
  (void)run_loop::post_to(activator.dispatcher,
                          [handler = activator.handler, text = std::move(*text)]() mutable { handler(std::move(text)); });
}

void activation_callback(void* activator, std::u16string_view, std::u16string_view invoked_args) {
  if (activator != nullptr) activate(*static_cast<const Activator*>(activator), invoked_args);
}

}  // namespace qel_platform_windows::notifications

/*
 * Calls an event's hooks one after another, keeping each hook's exception from reaching the caller
 * or the hooks after it.
 */
#include "qel_core/executor/quit_hooks.h"

#include <exception>

#include "qel_core/reactive/reactive.h"
#include "qel_util/log.h"

namespace qel_core::executor::quit_hooks {

void call_event_hooks(EventList& list, std::string_view failure_prefix) {
  std::vector<std::shared_ptr<EventHook>> hooks = snapshot(list);
  for (const std::shared_ptr<EventHook>& hook : hooks) {
    // Calling an empty std::function would throw, so such an entry is skipped without a log line.
    if (!hook || !*hook) continue;
    try {
      (*hook)();
    } catch (...) {
      QEL_ERROR(reactive::kScriptLogTarget, "{}{}", failure_prefix, failure_text(std::current_exception()));
    }
  }
}

}  // namespace qel_core::executor::quit_hooks

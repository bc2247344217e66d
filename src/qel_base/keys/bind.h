// Key bindings that a component's effect registers for as long as its run
// holds: the keystroke is parsed with this platform's meaning of "mod",
// one that names a platform role (and so cannot be bound) stops the
// thread, the binding takes the key while a pressable element has the
// focus, and the run's cleanup (its next run, or its disposal) removes it.
// Engine thread only, inside a running effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel_core/executor/task.h"

namespace qel_base::keys {

void bind_for_run(const std::weak_ptr<qel_core::executor::TaskExecutor>& executor, std::string keystroke,
                  uint8_t flag, std::function<void()> handler);

}  // namespace qel_base::keys

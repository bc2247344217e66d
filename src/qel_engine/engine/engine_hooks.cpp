/*
 * Builds the wake and flag callbacks as closures that own what they captured, so either can
 * outlive the call that made it.
 */
#include "qel_engine/engine/engine_hooks.h"

namespace qel_engine::engine::engine_hooks {

WakeHook wake_engine(qel_util::Sender<qel_core::messages::EngineEvent> sender) {
  return std::make_shared<std::function<void()>>([sender = std::move(sender)]() {
    (void)sender.send(qel_core::messages::EngineEvent(qel_core::messages::Wake{}));
  });
}

std::function<void()> set_flag(std::shared_ptr<bool> flag) {
  return [flag = std::move(flag)]() { *flag = true; };
}

}  // namespace qel_engine::engine::engine_hooks

/*
 * Logs each distinct text once per core state and drops new texts once kWarnedTextLimit of them
 * are remembered.
 */
#include "qel_core/core/warn_once.h"

#include "qel_core/core/core_state.h"
#include "qel_util/log.h"

namespace qel_core::core {

void warn_once(CoreState& core, std::string text) {
  if (core.warned_texts.contains(text) || core.warned_texts.size() >= kWarnedTextLimit) return;
  QEL_WARN(kCoreLogTarget, "{}", text);
  core.warned_texts.insert(std::move(text));
}

}  // namespace qel_core::core

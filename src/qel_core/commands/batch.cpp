#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <utility>

#include "qel_util/log.h"

namespace qel_core::commands {

BatchOutcome apply_batch(Dispatcher& dispatcher, std::vector<op_record::OpRecord>& commands) {
  BatchOutcome outcome;
  std::vector<op_record::OpRecord> queued = std::exchange(commands, {});
  for (op_record::OpRecord& command : queued) {
    OpResult result = dispatcher.apply_op(std::move(command));
    if (result) {
      ++outcome.applied;
      continue;
    }
    if (is_fatal(result.error())) {
      outcome.fatal = result.error();
      outcome.fatal_message = commands::fatal_message(result.error());
      break;
    }
    ++outcome.failed;
    QEL_ERROR(kBatchLogTarget, fmt::runtime(kInvalidOpLog), to_string(result.error()));
  }
  // Whatever was not applied is released with the list here.
  return outcome;
}

}  // namespace qel_core::commands

// Applying one turn's queued commands in order: a recoverable TreeError is
// logged and the batch goes on; a fatal one stops the batch, and the commands
// still queued are released unapplied.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/op_record/op_record.h"

namespace qel_core::commands {

// The log target of failed commands is the engine's: the batch is part of
// its turn.
inline constexpr const char* kBatchLogTarget = "qel_engine";

struct BatchOutcome {
  std::size_t applied = 0;  // commands that succeeded
  std::size_t failed = 0;   // recoverable failures, each logged
  std::optional<TreeError> fatal;
  // The message the app is stopped with, when `fatal` is set.
  std::string fatal_message;
};

// Consumes the commands: `commands` is empty afterwards.
BatchOutcome apply_batch(Dispatcher& dispatcher, std::vector<op_record::OpRecord>& commands);

}  // namespace qel_core::commands

#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <utility>

#include "qel_util/log.h"

namespace qel_core::commands {

namespace {

using op_record::OpTag;
using op_record::to_word;

}  // namespace

bool changes_tree(std::uint32_t tag) {
  return tag == to_word(OpTag::CreateElement) || tag == to_word(OpTag::CreateText) ||
         tag == to_word(OpTag::RemoveChild);
}

BatchOutcome apply_batch(Dispatcher& dispatcher, std::vector<op_record::OpRecord>& ops, BatchCounters& counters) {
  BatchOutcome outcome;
  outcome.taken = ops.size();
  for (op_record::OpRecord& command : ops) {
    if (changes_tree(command.tag())) counters.tree_changed = true;
    ++counters.applied;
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
  // The commands not applied are released here, with what they own.
  ops.clear();
  if (ops.capacity() > kKeptOpCapacity) {
    std::vector<op_record::OpRecord> smaller;
    smaller.reserve(kKeptOpCapacity);
    ops.swap(smaller);
  }
  return outcome;
}

}  // namespace qel_core::commands

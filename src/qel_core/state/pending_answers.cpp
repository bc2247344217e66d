/*
 * Settling moves a callback out of its table and removes the entry before calling it, so a
 * registration is answered at most once; clipboard writes carry no id and are matched by queue
 * order alone.
 */
#include "qel_core/state/pending_answers.h"

#include <utility>

#include "qel_core/state/core_state.h"
#include "qel_util/log.h"

namespace qel_core::state {

namespace {

// Takes the answer registered under `id` out of the table and calls it.
template <class Table, class Value>
bool settle(Table& table, typename Table::key_type id, Value&& value) {
  auto it = table.find(id);
  if (it == table.end()) return false;
  auto answer = std::move(it->second);
  // Erased before the call, since the callback may add or settle requests in this same table and
  // so invalidate `it`.
  table.erase(it);
  // An empty callback still counts as settled: its entry is gone and the result is true.
  if (answer) answer(std::forward<Value>(value));
  return true;
}

}  // namespace

void answer_clipboard_write(CoreState& core, std::uint8_t status) {
  auto& writes = core.pending_answers.clipboard_writes;
  if (writes.empty()) return;
  auto answer = std::move(writes.front());
  writes.pop_front();
  if (answer) answer(status);
}

void answer_clipboard_read(CoreState& core, std::uint32_t id, ClipboardReadAnswer answer) {
  (void)settle(core.pending_answers.clipboard_reads, id, std::move(answer));
}

void answer_image_info(CoreState& core, std::uint32_t id, ImageInfoAnswer answer) {
  (void)settle(core.pending_answers.image_info, id, std::move(answer));
}

void answer_image_info(CoreState& core, std::uint32_t id, std::string message) {
  answer_image_info(core, id, ImageInfoAnswer(std::unexpect, system::ServiceError{std::move(message)}));
}

void answer_host_call(CoreState& core, std::uint64_t id, std::string refusal) {
  // A second answer to the same call finds no entry and is logged too.
  if (!settle(core.pending_answers.host_calls, id, std::move(refusal))) {
    QEL_DEBUG(kAnswersLogTarget, fmt::runtime(kDroppedHostAnswer), id);
  }
}

}  // namespace qel_core::state

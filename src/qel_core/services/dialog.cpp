/*
 * Queues an alert request on the current executor and returns at once, with a reply that is still
 * unanswered.
 */
#include "qel_core/services/dialog.h"

#include <utility>

namespace qel_core::services::dialog {

executor::DialogReply show_alert(records::AlertDialogRequest request) {
  std::shared_ptr<executor::TaskExecutor> executor = executor::current_executor();
  executor::DialogReply reply = executor::make_reply<records::DialogOutcome>();
  executor::TaskRecord record;
  record.kind = executor::TaskRecord::Kind::ShowDialog;
  // The reply is copied, not moved, because the caller receives the other share.
  record.payload = executor::DialogTask{std::move(request), reply};
  executor->enqueue_and_notify(std::move(record));
  return reply;
}

}  // namespace qel_core::services::dialog

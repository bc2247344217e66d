/*
 * Runs a picker request as a small state machine that queues its task on the first poll and takes
 * the answer from the shared reply slot on that or a later one.
 */
#include "qel_core/executor/picker.h"

#include "qel_util/panic.h"

namespace qel_core::element::picker {

std::optional<task::PickResult> PickFuture::poll(const task::Waker& waker) {
  if (state_ == State::Done) qel_util::invariant_stop(kPickerPolledAfterDoneMessage);
  if (state_ == State::Start) {
    slot_ = qel_util::Rc<task::ReplySlot>::make();
    task::TaskRecord record;
    record.kind = kind_;
    record.payload = task::PickerTask{task::ReplySender(slot_), std::move(options_)};
    state_ = State::Waiting;
    reactive::Done spawned = ambient::spawn_local(std::move(record));
    // With no task queued, nothing would fill the slot, so the future completes now with the
    // failure's text.
    if (!spawned) {
      slot_.reset();
      state_ = State::Done;
      return task::PickResult(std::unexpected(qel_util::Error{reactive::panic_message(spawned.error())}));
    }
  }
  if (slot_->borrowed) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  std::optional<task::PickResult> result = std::move(slot_->result);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  slot_->result.reset();
  if (!result) {
    // Each pending poll overwrites the waker, so the latest poller is the one woken.
    slot_->waker = waker;
    return std::nullopt;
  }
  slot_.reset();
  state_ = State::Done;
  return result;
}

PickFuture pick_images(task::ImagePickerOptions options) {
  return PickFuture(task::TaskRecord::Kind::PickImages, std::move(options));
}

PickFuture pick_files(task::FilePickerOptions options) {
  return PickFuture(task::TaskRecord::Kind::PickFiles, std::move(options));
}

}  // namespace qel_core::element::picker

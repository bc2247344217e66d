#include "qel_core/executor/picker.h"

#include "qel_util/panic.h"

namespace qel_core::executor {

std::optional<executor::PickResult> PickFuture::poll(const executor::Waker& waker) {
  if (state_ == State::Done) qel_util::invariant_stop(kPickerPolledAfterDoneMessage);
  if (state_ == State::Start) {
    slot_ = qel_util::Rc<executor::ReplySlot>::make();
    executor::TaskRecord record;
    record.kind = kind_;
    record.payload = executor::PickerTask{executor::ReplySender(slot_), std::move(options_)};
    state_ = State::Waiting;
    reactive::Done spawned = executor::spawn_local(std::move(record));
    if (!spawned) {
      slot_.reset();
      state_ = State::Done;
      return executor::PickResult(std::unexpected(qel_util::Error{reactive::panic_message(spawned.error())}));
    }
  }
  if (slot_->borrowed) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  std::optional<executor::PickResult> result = std::move(slot_->result);
  slot_->result.reset();
  if (!result) {
    slot_->waker = waker;
    return std::nullopt;
  }
  slot_.reset();
  state_ = State::Done;
  return result;
}

PickFuture pick_images(executor::ImagePickerOptions options) {
  return PickFuture(executor::TaskRecord::Kind::PickImages, std::move(options));
}

PickFuture pick_files(executor::FilePickerOptions options) {
  return PickFuture(executor::TaskRecord::Kind::PickFiles, std::move(options));
}

}  // namespace qel_core::executor

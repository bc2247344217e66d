// Image and file picker requests as futures.
//
// The first poll makes a reply slot, keeps one reference and hands the other,
// inside a task record, to the executor; later polls take the answer out of
// the slot or leave the poller's waker in it. If the service drops the task
// without answering, the slot's sender completes the future with an error,
// so a waiting script never hangs.
#pragma once

#include <optional>

#include "qel_core/executor/task.h"

namespace qel_core::element::picker {

inline constexpr std::string_view kPickerPolledAfterDoneMessage = "a picker future was polled after it completed";

class PickFuture {
 public:
  PickFuture(task::TaskRecord::Kind kind, std::variant<task::ImagePickerOptions, task::FilePickerOptions> options)
      : kind_(kind), options_(std::move(options)) {}

  // The answer once it is there; nothing while it is pending.
  std::optional<task::PickResult> poll(const task::Waker& waker);

 private:
  enum class State : uint8_t { Start, Waiting, Done };
  State state_ = State::Start;
  task::TaskRecord::Kind kind_;
  std::variant<task::ImagePickerOptions, task::FilePickerOptions> options_;
  qel_util::Rc<task::ReplySlot> slot_;
};

PickFuture pick_images(task::ImagePickerOptions options);
PickFuture pick_files(task::FilePickerOptions options);

}  // namespace qel_core::element::picker

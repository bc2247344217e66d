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

namespace qel_core::executor {

inline constexpr std::string_view kPickerPolledAfterDoneMessage = "a picker future was polled after it completed";

class PickFuture {
 public:
  PickFuture(executor::TaskRecord::Kind kind,
             std::variant<executor::ImagePickerOptions, executor::FilePickerOptions> options)
      : kind_(kind), options_(std::move(options)) {}

  // The answer once it is there; nothing while it is pending.
  std::optional<executor::PickResult> poll(const executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Waiting, Done };
  State state_ = State::Start;
  executor::TaskRecord::Kind kind_;
  std::variant<executor::ImagePickerOptions, executor::FilePickerOptions> options_;
  qel_util::Rc<executor::ReplySlot> slot_;
};

PickFuture pick_images(executor::ImagePickerOptions options);
PickFuture pick_files(executor::FilePickerOptions options);

}  // namespace qel_core::executor

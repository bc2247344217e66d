// The picker backend: an object the core may be given when it is made that
// carries out file and image picks itself (the whole pick: choosing and
// reading), in place of the platform's PickImages and PickFiles commands.
// Its pick starts at once and answers later through the operation's poll;
// the operation's waker may be woken from any thread. Engine thread only,
// apart from the waker.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "qel_core/executor/task.h"

namespace qel_core::state {

class PickOperation {
 public:
  virtual ~PickOperation() = default;
  // The picked entries (finished for the script), or why there are none,
  // once the pick ended; nothing while it runs (the waker is woken then).
  virtual std::optional<executor::PickResult> poll(const executor::Waker& waker) = 0;
};

class PickerBackend {
 public:
  virtual ~PickerBackend() = default;
  virtual std::unique_ptr<PickOperation> pick(
      const std::variant<executor::ImagePickerOptions, executor::FilePickerOptions>& options) = 0;
};

}  // namespace qel_core::state

/*
 * Carries a component's picker request from the permission check to its reply. A request that is
 * not granted, or that finds no executor, is answered at once with an error. Otherwise the
 * platform pick starts and a task on the executor polls it, converts the answer and completes the
 * request's cell. Each of these paths completes the cell once, so a waiter is not left hanging.
 */
#include "qel_core/services/picker_tasks.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/state/warn_once.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_core/state/core_state.h"

namespace qel_core::services {

namespace {

namespace task = executor;

class PickerAnswerTask final : public task::Future {
 public:
  PickerAnswerTask(std::shared_ptr<services::PickerRequest> request, executor::PickFuture pending)
      : request_(std::move(request)), pending_(std::move(pending)) {}

  task::Poll poll(const task::Waker& waker) override {
    // A null request_ marks the task as finished, because the final poll moves it out.
    if (!request_) qel_util::invariant_stop(kPickerPolledAfterDone);
    std::optional<task::PickResult> answer = pending_->poll(waker);
    if (!answer) return task::Poll::Pending;
    // Both members are emptied before the reply goes out, so the task already counts as finished
    // when a waiter is woken.
    pending_.reset();
    std::shared_ptr<services::PickerRequest> request = std::move(request_);
    services::PickedFiles files = picked_files_of(std::move(*answer));
    // A cell nobody waits on any more still takes the answer.
    task::complete_reply(std::move(request->cell), std::move(files));
    return task::Poll::Ready;
  }

 private:
  std::shared_ptr<services::PickerRequest> request_;
  std::optional<executor::PickFuture> pending_;
};

}  // namespace

services::PickedFiles picked_files_of(task::PickResult answer) {
  if (!answer) return std::unexpected(std::move(answer.error().message));
  std::vector<services::PickedFile> files;
  files.reserve(answer->size());
  // Only path, size and mark are carried over; the bytes, name and type of the entry are left
  // behind.
  for (task::PickedEntry& entry : *answer) files.push_back({std::move(entry.path), entry.size, entry.over_limit});
  return files;
}

task::BoxedFuture await_picked_entries(std::shared_ptr<services::PickerRequest> request, executor::PickFuture pending) {
  return std::make_unique<PickerAnswerTask>(std::move(request), std::move(pending));
}

void start_picker_request(state::CoreState& core, std::shared_ptr<services::PickerRequest> request) {
  if (!access::picker_granted(core.dispatcher.grants())) {
    state::warn_once(core, std::string(kPickerNotGranted));
    task::complete_reply(std::move(request->cell),
                         services::PickedFiles(std::unexpected(std::string(kPickerNotGranted))));
    return;
  }
  if (!core.executor) {
    task::complete_reply(std::move(request->cell),
                         services::PickedFiles(std::unexpected(std::string(kPickerNoExecutor))));
    return;
  }
  // Kept as its own statement: the options are read through request, which the next line moves
  // away.
  executor::PickFuture pending = executor::pick_files(request->platform);
  core.executor->insert_task(task::kCoreOwnerTag, await_picked_entries(std::move(request), std::move(pending)));
}

}  // namespace qel_core::services

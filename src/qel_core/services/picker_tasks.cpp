#include "qel_core/services/picker_tasks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/state/warn_once.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::services {

namespace {

namespace task = executor;

class PickerAnswerTask final : public task::Future {
 public:
  PickerAnswerTask(std::shared_ptr<services::PickerRequest> request, executor::PickFuture pending)
      : request_(std::move(request)), pending_(std::move(pending)) {}

  task::Poll poll(const task::Waker& waker) override {
    if (!request_) qel_util::invariant_stop(kPickerPolledAfterDone);
    std::optional<task::PickResult> answer = pending_->poll(waker);
    if (!answer) return task::Poll::Pending;
    pending_.reset();
    std::shared_ptr<services::PickerRequest> request = std::move(request_);
    services::PickedFiles trimmed = trim_picked(std::move(*answer), *request);
    // A cell nobody waits on any more still takes the answer.
    task::complete_reply(std::move(request->cell), std::move(trimmed));
    return task::Poll::Ready;
  }

 private:
  std::shared_ptr<services::PickerRequest> request_;
  std::optional<executor::PickFuture> pending_;
};

}  // namespace

std::uint64_t picked_size_limit(std::optional<std::uint64_t> requested) {
  return requested && *requested < kMaxPickedBytes ? *requested : kMaxPickedBytes;
}

services::PickedFiles trim_picked(task::PickResult answer, const services::PickerRequest& request) {
  if (!answer) return std::unexpected(std::move(answer.error().message));
  const std::size_t keep = std::max<std::uint32_t>(request.max_entries, 1);
  std::vector<services::PickedFile> kept;
  kept.reserve(std::min(keep, answer->size()));
  for (task::PickedEntry& entry : *answer) {
    if (kept.size() == keep) break;
    kept.push_back({std::move(entry.path), std::nullopt, false});
  }
  if (!request.size_limited) return kept;
  const std::uint64_t limit = picked_size_limit(request.max_bytes);
  for (services::PickedFile& file : kept) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file.path, error);
    if (error) continue;
    file.size = size;
    if (size > limit) {
      file.over_limit = true;
      QEL_WARN(kPickerLogTarget, fmt::runtime(kPickedTooLarge), file.path, limit);
    }
  }
  return kept;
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
  // The platform's answer is read up to the request's own count; the task
  // trims it to what the request keeps.
  executor::FilePickerOptions platform = request->platform;
  platform.limit = std::max(platform.limit, request->max_entries);
  executor::PickFuture pending = executor::pick_files(std::move(platform));
  core.executor->insert_task(task::kCoreOwnerTag, await_picked_entries(std::move(request), std::move(pending)));
}

}  // namespace qel_core::services

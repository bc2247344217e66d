#include "qel_core/net/download_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_util/log.h"

namespace qel_core::net {

namespace {

FileSignal answer_for(const FileCommand& command, std::uint8_t step) {
  FileSignal answer;
  answer.step = step;
  answer.node = command.node;
  answer.id = command.id;
  return answer;
}

FileSignal failed(FileSignal answer, std::string message) {
  answer.ok = false;
  answer.message = std::move(message);
  return answer;
}

template <typename... Args>
std::string text(std::string_view form, const Args&... args) {
  return fmt::format(fmt::runtime(form), args...);
}

bool is_link(const std::filesystem::file_status& status) { return status.type() == std::filesystem::file_type::symlink; }

// The checks and the staging directory of a Prepare, in order; the first
// failure ends it.
FileSignal prepare(const FileCommand& command) {
  FileSignal answer = answer_for(command, FileSignal::kPrepared);
  const std::filesystem::path destination(command.destination);
  if (!destination.is_absolute()) return failed(std::move(answer), text(kNotAbsolute, command.destination));
  if (!destination.has_filename()) return failed(std::move(answer), text(kNamesNoFile, command.destination));
  const std::filesystem::path directory = destination.parent_path();
  if (directory.empty() || directory == destination) {
    return failed(std::move(answer), text(kHasNoDirectory, command.destination));
  }
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::status(directory, error))) {
    if (!command.create_directories) {
      return failed(std::move(answer), text(kNotWritableDirectory, directory.string()));
    }
    error.clear();
    std::filesystem::create_directories(directory, error);
    if (error) return failed(std::move(answer), text(kCannotMake, directory.string(), error.message()));
  }
  const std::filesystem::file_status existing = std::filesystem::symlink_status(destination, error);
  if (error && existing.type() != std::filesystem::file_type::not_found) {
    return failed(std::move(answer), text(kCannotCheck, command.destination, error.message()));
  }
  if (existing.type() == std::filesystem::file_type::directory) {
    return failed(std::move(answer), text(kIsDirectory, command.destination));
  }
  if (existing.type() != std::filesystem::file_type::not_found && !command.overwrite) {
    return failed(std::move(answer), text(kExists, command.destination));
  }
  const std::filesystem::path staging = directory / staging_dir_name(command.id);
  error.clear();
  if (!std::filesystem::create_directory(staging, error)) {
    if (!error) return failed(std::move(answer), text(kStagingExists, staging.string()));
    return failed(std::move(answer), text(kCannotMake, staging.string(), error.message()));
  }
  answer.path = staging.string();
  answer.file = (staging / destination.filename()).string();
  answer.remove_parent = command.create_directories;
  return answer;
}

FileSignal publish(const FileCommand& command) {
  FileSignal answer = answer_for(command, FileSignal::kPublished);
  const std::filesystem::path staged(command.staging.file);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(staged, error);
  if (error) return failed(std::move(answer), text(kStagedGone, command.staging.file, error.message()));
  if (status.type() != std::filesystem::file_type::regular) {
    return failed(std::move(answer), text(kNotRegular, command.staging.file));
  }
  const std::uintmax_t size = std::filesystem::file_size(staged, error);
  if (error) return failed(std::move(answer), text(kStagedGone, command.staging.file, error.message()));
  answer.bytes = size;
  if (command.declared && *command.declared != size) {
    answer.declared = command.declared;
    return answer;
  }
  const std::filesystem::path destination(command.destination);
  if (command.overwrite) {
    std::filesystem::rename(staged, destination, error);
  } else {
    // A link fails on an existing name: nothing there is ever replaced.
    std::filesystem::create_hard_link(staged, destination, error);
  }
  if (error) {
    return failed(std::move(answer), text(kCannotPublish, command.staging.file, command.destination, error.message()));
  }
  if (!command.overwrite) {
    std::error_code unlinked;
    std::filesystem::remove(staged, unlinked);
    if (unlinked) QEL_WARN(kFilesTarget, fmt::runtime(kStagingLinkKept), unlinked.message());
  }
  std::error_code ignored;
  std::filesystem::remove(command.staging.path, ignored);  // only when empty
  (void)remove_staging(command.staging);
  return answer;
}

}  // namespace

std::optional<std::string> remove_staging(const StagingInfo& staging) {
  const std::filesystem::path path(staging.path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!error && status.type() != std::filesystem::file_type::not_found) {
    // A link, to a directory too, goes as itself: what it points to is
    // not entered.
    if (status.type() == std::filesystem::file_type::directory) {
      (void)std::filesystem::remove_all(path, error);
    } else {
      (void)std::filesystem::remove(path, error);
    }
    if (error) return fmt::format(fmt::runtime(kNotRemoved), staging.path);
  }
  if (staging.remove_parent && path.has_parent_path()) {
    std::error_code ignored;
    (void)std::filesystem::remove(path.parent_path(), ignored);  // only when empty
  }
  return std::nullopt;
}

std::string staging_dir_name(std::string_view id) {
  // The id's folder name, but an empty id stays empty here.
  return std::string(kStagingPrefix) + (id.empty() ? std::string() : download_folder_name(id));
}

std::optional<FileSignal> run_file_command(const FileCommand& command, const CoordinatorAlive& alive) {
  const auto gone = [&] { return alive && !alive(); };
  switch (command.step) {
    case kPrepareStaging: {
      FileSignal answer = prepare(command);
      if (!gone()) return answer;
      if (answer.ok) (void)remove_staging({answer.path, answer.file, answer.remove_parent});
      return std::nullopt;
    }
    case kPublishStaged:
      if (gone()) {
        (void)remove_staging(command.staging);
        return std::nullopt;
      }
      return publish(command);
    case kRemoveStaging: {
      FileSignal answer = answer_for(command, FileSignal::kStagingRemoved);
      if (std::optional<std::string> failure = remove_staging(command.staging)) {
        return failed(std::move(answer), std::move(*failure));
      }
      return answer;
    }
    default:
      return failed(answer_for(command, command.step), fmt::format("no file step {}", command.step));
  }
}

bool FileSignalQueue::push(FileSignal signal) {
  qel_util::NamedLock::Guard guard = lock_.take();
  if (closed_.load(std::memory_order_relaxed)) return false;
  queue_.push_back(std::move(signal));
  count_.store(queue_.size(), std::memory_order_release);
  return true;
}

std::vector<FileSignal> FileSignalQueue::take_all() {
  if (empty()) return {};
  qel_util::NamedLock::Guard guard = lock_.take();
  count_.store(0, std::memory_order_release);
  return std::exchange(queue_, {});
}

std::vector<FileSignal> FileSignalQueue::close_and_drain() {
  qel_util::NamedLock::Guard guard = lock_.take();
  closed_.store(true, std::memory_order_release);
  count_.store(0, std::memory_order_release);
  return std::exchange(queue_, {});
}

void DownloadNotifyHook::set(Hook hook) {
  qel_util::NamedLock::Guard guard = lock_.take();
  hook_ = std::move(hook);
}

void DownloadNotifyHook::notify() {
  qel_util::NamedLock::Guard guard = lock_.take();
  if (const Hook hook = hook_; hook && *hook) (*hook)();
}

void hand_over(FileSignalQueue& signals, DownloadNotifyHook& notify, FileSignal signal) {
  const bool prepared = signal.step == FileSignal::kPrepared && signal.ok;
  StagingInfo staging;
  if (prepared) staging = {signal.path, signal.file, signal.remove_parent};
  if (!signals.push(std::move(signal))) {
    // The coordinator shut down while this was made: nobody will read it.
    if (prepared) (void)remove_staging(staging);
    return;
  }
  notify.notify();
}

DownloadFiles::DownloadFiles(std::shared_ptr<FileSignalQueue> signals, std::shared_ptr<DownloadNotifyHook> notify)
    : signals_(std::move(signals)), notify_(std::move(notify)) {}

DownloadFiles::~DownloadFiles() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

bool DownloadFiles::send(FileCommand command) {
  if (!sender_) {
    auto [tx, rx] = qel_util::channel<FileCommand>();
    sender_.emplace(std::move(tx));
    try {
      thread_ = std::thread([rx = std::move(rx), signals = signals_, notify = notify_]() mutable {
        os::env::name_thread(kDownloadsThread);
        const CoordinatorAlive alive = [&signals] { return !signals->closed(); };
        while (std::optional<FileCommand> next = rx.recv()) {
          if (std::optional<FileSignal> answer = run_file_command(*next, alive)) {
            hand_over(*signals, *notify, std::move(*answer));
          }
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
  }
  return sender_->send(std::move(command)).has_value();
}

}  // namespace qel_core::net

#include "qel_core/net/download_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_util/log.h"

namespace qel_core::net {

namespace {

using executor::DownloadFileAnswer;

DownloadFileAnswer answer_for(const FileCommand& command, std::uint8_t step) {
  DownloadFileAnswer answer;
  answer.step = step;
  answer.node = command.node;
  answer.id = command.id;
  return answer;
}

DownloadFileAnswer failed(DownloadFileAnswer answer, std::string message) {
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
DownloadFileAnswer prepare(const FileCommand& command) {
  DownloadFileAnswer answer = answer_for(command, DownloadFileAnswer::kPrepared);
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

DownloadFileAnswer publish(const FileCommand& command) {
  DownloadFileAnswer answer = answer_for(command, DownloadFileAnswer::kPublished);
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

std::optional<DownloadFileAnswer> run_file_command(const FileCommand& command, const CoordinatorAlive& alive) {
  const auto gone = [&] { return alive && !alive(); };
  switch (command.step) {
    case kPrepareStaging: {
      DownloadFileAnswer answer = prepare(command);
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
      DownloadFileAnswer answer = answer_for(command, DownloadFileAnswer::kStagingRemoved);
      if (std::optional<std::string> failure = remove_staging(command.staging)) {
        return failed(std::move(answer), std::move(*failure));
      }
      return answer;
    }
    default:
      return failed(answer_for(command, command.step), fmt::format("no file step {}", command.step));
  }
}

DownloadFiles::DownloadFiles(FileAnswerSink sink, CoordinatorAlive alive)
    : sink_(std::move(sink)), alive_(std::move(alive)) {}

DownloadFiles::~DownloadFiles() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

bool DownloadFiles::send(FileCommand command) {
  if (!sender_) {
    auto [tx, rx] = qel_util::channel<FileCommand>();
    sender_.emplace(std::move(tx));
    try {
      thread_ = std::thread([rx = std::move(rx), sink = sink_, alive = alive_]() mutable {
        os::env::name_thread(kDownloadsThread);
        while (std::optional<FileCommand> next = rx.recv()) {
          if (std::optional<DownloadFileAnswer> answer = run_file_command(*next, alive)) sink(std::move(*answer));
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
  }
  return sender_->send(std::move(command)).has_value();
}

}  // namespace qel_core::net

#include "qel_core/net/download_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "os/env/env.h"

namespace qel_core::net {

namespace {

namespace fs = std::filesystem;
using executor::DownloadFileAnswer;

DownloadFileAnswer failed(DownloadFileAnswer answer, const std::error_code& error) {
  answer.ok = false;
  answer.message = error.message();
  return answer;
}

fs::path staging_folder(const DownloadDestination& destination) {
  return fs::path(destination.directory) / kStagingFolder;
}

// The destination's file name, or the first "name (n).ext" that is free.
fs::path free_target(const DownloadDestination& destination) {
  const fs::path folder(destination.directory);
  const fs::path name(destination.file_name);
  fs::path target = folder / name;
  std::error_code error;
  for (unsigned n = 1; fs::exists(target, error) && n < 10'000; ++n) {
    target = folder / fmt::format("{} ({}){}", name.stem().string(), n, name.extension().string());
  }
  return target;
}

}  // namespace

DownloadFileAnswer run_file_command(const FileCommand& command) {
  DownloadFileAnswer answer;
  answer.step = command.step;
  answer.node = command.node;
  answer.id = command.id;
  std::error_code error;
  switch (command.step) {
    case kPrepareStaging: {
      const fs::path folder = staging_folder(command.destination);
      fs::create_directories(folder, error);
      if (error) return failed(std::move(answer), error);
      answer.path = (folder / (command.destination.file_name + std::string(kStagedSuffix))).string();
      return answer;
    }
    case kPublishStaged: {
      const fs::path target = free_target(command.destination);
      fs::rename(command.staged, target, error);
      if (error) return failed(std::move(answer), error);
      std::error_code ignored;
      fs::remove(staging_folder(command.destination), ignored);
      answer.path = target.string();
      answer.bytes = command.bytes;
      return answer;
    }
    case kDiscardStaged: {
      std::error_code ignored;
      if (!command.staged.empty()) fs::remove(command.staged, ignored);
      // Left when other files are in it.
      fs::remove(staging_folder(command.destination), ignored);
      return answer;
    }
    default:
      answer.ok = false;
      answer.message = fmt::format("no file step {}", command.step);
      return answer;
  }
}

DownloadFiles::DownloadFiles(FileAnswerSink sink) : sink_(std::move(sink)) {}

DownloadFiles::~DownloadFiles() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

bool DownloadFiles::send(FileCommand command) {
  if (!sender_) {
    auto [tx, rx] = qel_util::channel<FileCommand>();
    sender_.emplace(std::move(tx));
    try {
      thread_ = std::thread([rx = std::move(rx), sink = sink_]() mutable {
        os::env::name_thread(kDownloadsThread);
        while (std::optional<FileCommand> next = rx.recv()) sink(run_file_command(*next));
      });
    } catch (const std::system_error&) {
      return false;
    }
  }
  return sender_->send(std::move(command)).has_value();
}

}  // namespace qel_core::net

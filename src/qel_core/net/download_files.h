// The download file thread ("qel-downloads"): prepares a download's
// staging area, moves a finished download's staged file to its place and
// discards a failed or cancelled one's. The coordinator (downloads.h)
// sends it commands; it answers each through the callback it was made
// with, from its own thread (the core queues the answer as run-queue work
// for the engine thread, kind 37).
//
// The staging area of a download is the folder ".staging" inside its
// destination folder; the staged file is the file's name with ".part". A
// published file never replaces an existing one: "name (1).ext", "name
// (2).ext" ... are tried in turn. The thread starts with the first command
// and ends when the object goes (after the commands sent before).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "qel_core/executor/task.h"
#include "qel_core/net/downloads.h"
#include "qel_util/channel.h"

namespace qel_core::net {

inline constexpr std::string_view kDownloadsThread = "qel-downloads";
inline constexpr std::string_view kStagingFolder = ".staging";
inline constexpr std::string_view kStagedSuffix = ".part";
inline constexpr std::string_view kFileThreadGone = "the download file thread is gone";

using FileAnswerSink = std::function<void(executor::DownloadFileAnswer)>;

class DownloadFiles {
 public:
  explicit DownloadFiles(FileAnswerSink sink);
  ~DownloadFiles();
  DownloadFiles(const DownloadFiles&) = delete;
  DownloadFiles& operator=(const DownloadFiles&) = delete;

  // Hands the command to the thread; false when the thread is gone (the
  // command is then not carried out).
  bool send(FileCommand command);

 private:
  FileAnswerSink sink_;
  std::optional<qel_util::Sender<FileCommand>> sender_;
  std::thread thread_;
};

// Carries out one command on the calling thread: what the thread does.
executor::DownloadFileAnswer run_file_command(const FileCommand& command);

}  // namespace qel_core::net

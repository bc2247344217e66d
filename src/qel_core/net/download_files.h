// The download file thread ("qel-downloads"): prepares a download's
// staging area, publishes a finished download's staged file under its
// destination and removes staging areas, one command at a time in arrival
// order, so that the engine thread never waits on the file system. The
// coordinator (downloads.h) sends it commands; it answers each through the
// callback it was made with, from its own thread (the core queues the
// answer as run-queue work for the engine thread, kind 37).
//
// The staging area of a download is the directory ".qel-download-{id}"
// (the id's first 64 characters, each one that is not an ASCII letter,
// digit, "-" or "_" made "_") beside the destination; the staged file in it
// has the destination's name. Publishing checks the staged file (a regular
// file, of the declared size) and then renames it onto the destination
// with `overwrite`, or links it there without (so an existing file is
// never replaced and both stay). Once the coordinator is gone (`alive`
// answers false) a prepared area is removed at once and a publish only
// removes its area; nothing is answered for either.
//
// The thread starts with the first command and ends when the object goes
// (after the commands sent before).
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
inline constexpr std::string_view kFilesTarget = "qel_core::net::download_files";
inline constexpr std::string_view kStagingPrefix = ".qel-download-";
inline constexpr std::string_view kFileThreadGone = "the download file thread is gone";

inline constexpr std::string_view kNotAbsolute = "`{}` is not an absolute path";
inline constexpr std::string_view kNamesNoFile = "`{}` does not name a file";
inline constexpr std::string_view kHasNoDirectory = "`{}` has no directory";
inline constexpr std::string_view kCannotMake = "`{}` cannot be made: {}";
inline constexpr std::string_view kNotWritableDirectory = "`{}` is not a directory to write into";
inline constexpr std::string_view kCannotCheck = "`{}` cannot be checked: {}";
inline constexpr std::string_view kIsDirectory = "`{}` is a directory";
inline constexpr std::string_view kExists = "`{}` exists; pass overwrite to replace it";
inline constexpr std::string_view kStagingExists = "a staging area for this download already exists: `{}`";
inline constexpr std::string_view kStagedGone = "the staged file `{}` is gone: {}";
inline constexpr std::string_view kNotRegular = "`{}` is not a regular file";
inline constexpr std::string_view kCannotPublish = "`{}` cannot be published as `{}`: {}";
inline constexpr std::string_view kStagingLinkKept =
    "download published, but its staging link could not be removed: {}";

using FileAnswerSink = std::function<void(executor::DownloadFileAnswer)>;
using CoordinatorAlive = std::function<bool()>;

class DownloadFiles {
 public:
  DownloadFiles(FileAnswerSink sink, CoordinatorAlive alive);
  ~DownloadFiles();
  DownloadFiles(const DownloadFiles&) = delete;
  DownloadFiles& operator=(const DownloadFiles&) = delete;

  // Hands the command to the thread; false when the thread is gone (the
  // command is then not carried out).
  bool send(FileCommand command);

 private:
  FileAnswerSink sink_;
  CoordinatorAlive alive_;
  std::optional<qel_util::Sender<FileCommand>> sender_;
  std::thread thread_;
};

inline constexpr std::string_view kNotRemoved =
    "`{}` could not be removed (it is not this download's directory any more)";

// Removes a staging area without following links: a link (to a directory
// too) is removed as itself, a directory with everything in it. A path that
// is not there is no failure. With `remove_parent` the parent goes too when
// it is empty (unless the removal failed). The failure's message, when the
// path stays. The shutdown's clean-up removes areas with it too.
std::optional<std::string> remove_staging(const StagingInfo& staging);

// The staging directory's name for a download id.
std::string staging_dir_name(std::string_view id);

// Carries out one command on the calling thread, as the thread does; none
// when nothing is to be answered (the coordinator is gone).
std::optional<executor::DownloadFileAnswer> run_file_command(const FileCommand& command,
                                                             const CoordinatorAlive& alive = {});

}  // namespace qel_core::net

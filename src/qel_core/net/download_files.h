// The download file thread ("qel-downloads"): prepares a download's
// staging area, publishes a finished download's staged file under its
// destination and removes staging areas, each step naming its files
// beneath an opened root (the destination's granted root when the script
// named it, so that a ".." or a planted link that leads out of that root is
// refused in the words of the file operations), one command at a time in arrival
// order, so that the engine thread never waits on the file system. The
// coordinator (downloads.h) sends it commands; it appends each answer to
// the signal queue it shares with the coordinator ("signals lock") and then
// calls the notify hook ("notify lock"; the engine's installs a wake-up of
// its thread), never holding both locks. The coordinator's `tick` takes the
// queued answers each turn, in their order.
//
// The staging area of a download is the directory ".qel-download-{id}"
// (the id's first 64 characters, each one that is not an ASCII letter,
// digit, "-" or "_" made "_") beside the destination; the staged file in it
// has the destination's name. Publishing checks the staged file (a regular
// file, of the declared size) and then renames it onto the destination
// with `overwrite`, or links it there without (so an existing file is
// never replaced and both stay). Once the coordinator is gone (the queue
// is closed) a prepared area is removed at once and a publish only removes
// its area; nothing is answered for either.
//
// The thread starts with the first command and ends when the object goes
// (after the commands sent before).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qel_core/net/downloads.h"
#include "qel_util/channel.h"
#include "qel_util/named_lock.h"

namespace qel_core::net {

inline constexpr std::string_view kDownloadsThread = "qel-downloads";
inline constexpr std::string_view kFilesTarget = "qel_core::net::download_files";
inline constexpr std::string_view kStagingPrefix = ".qel-download-";
inline constexpr std::string_view kFileThreadGone = "the download file thread is gone";

inline constexpr std::string_view kNotAbsolute = "`{}` is not an absolute path";
inline constexpr std::string_view kNamesNoFile = "`{}` does not name a file";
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

inline constexpr std::string_view kSignalsLockName = "signals lock";
inline constexpr std::string_view kNotifyLockName = "notify lock";

// The file thread's answers, oldest first, until the coordinator takes
// them. The coordinator's shutdown closes the queue: nothing is appended
// after that (the file thread then removes a staging area it prepares
// itself) and what was left is handed back once.
class FileSignalQueue {
 public:
  // Appends the answer; false when the queue is closed (nothing appended).
  bool push(FileSignal signal);
  // Every queued answer, in order, leaving the queue empty; an empty queue
  // is answered without taking the lock.
  std::vector<FileSignal> take_all();
  bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
  // Whether the coordinator has shut down (read without the lock).
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  // Closes the queue and takes what is left.
  std::vector<FileSignal> close_and_drain();
  qel_util::NamedLock& lock() { return lock_; }

 private:
  qel_util::NamedLock lock_{kSignalsLockName};
  std::vector<FileSignal> queue_;  // guarded by lock_
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> closed_{false};
};

// The callable that wakes the engine thread after the file thread queued
// an answer; none until the engine installs one.
class DownloadNotifyHook {
 public:
  using Hook = std::shared_ptr<const std::function<void()>>;
  void set(Hook hook);
  // Calls the installed callable with "notify lock" held (the callable
  // must not take it).
  void notify();
  qel_util::NamedLock& lock() { return lock_; }

 private:
  qel_util::NamedLock lock_{kNotifyLockName};
  Hook hook_;  // guarded by lock_
};

using CoordinatorAlive = std::function<bool()>;

class DownloadFiles {
 public:
  // Answers go to `signals`, each followed by `notify`.
  DownloadFiles(std::shared_ptr<FileSignalQueue> signals, std::shared_ptr<DownloadNotifyHook> notify);
  ~DownloadFiles();
  DownloadFiles(const DownloadFiles&) = delete;
  DownloadFiles& operator=(const DownloadFiles&) = delete;

  // Hands the command to the thread; false when the thread is gone (the
  // command is then not carried out).
  bool send(FileCommand command);

 private:
  std::shared_ptr<FileSignalQueue> signals_;
  std::shared_ptr<DownloadNotifyHook> notify_;
  std::optional<qel_util::Sender<FileCommand>> sender_;
  std::thread thread_;
};

inline constexpr std::string_view kNotRemoved =
    "`{}` could not be removed (it is not this download's directory any more)";

// Removes a staging area without following links: a link (to a directory
// too) is removed as itself, a directory with everything in it. A path that
// is not there is no failure. With `remove_parent` the parent goes too when
// it is empty (unless the removal failed). An area with its destination's
// grant is removed beneath the granted root, so a folder on its way
// swapped for a link out of the root leaves the removal there. The
// failure's message, when the path stays. The shutdown's clean-up removes
// areas with it too.
std::optional<std::string> remove_staging(const StagingInfo& staging);

// The staging directory's name for a download id.
std::string staging_dir_name(std::string_view id);

// Carries out one command on the calling thread, as the thread does; none
// when nothing is to be answered (the coordinator is gone).
std::optional<FileSignal> run_file_command(const FileCommand& command, const CoordinatorAlive& alive = {});

// The file thread's hand-over of one answer: appended to `signals`, then
// the hook is called; an answer the closed queue refuses is dropped, and
// a staging area it reports is removed.
void hand_over(FileSignalQueue& signals, DownloadNotifyHook& notify, FileSignal signal);

}  // namespace qel_core::net

/*
 * Carries out the file steps of downloads on one worker thread and hands the results back through
 * a queue. A Prepare checks the destination and makes a staging folder beside it, a Publish moves
 * the staged file into place, and a removal clears the staging folder away. DownloadFiles::send
 * passes a command to the thread, run_file_command performs it, and hand_over queues the answer
 * and then calls the notify hook. Once the signal queue is closed, staging folders that nobody
 * will hear about are removed by the worker itself.
 */
#include "qel_core/net/download_files.h"

#include <cerrno>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "os/env/env.h"
#include "os/files/beneath.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_util/log.h"
#include "qel_util/path_parts.h"

namespace qel_core::net {

namespace {

// Copies the command's node and id into the answer, so the reader can match it to its download.
FileSignal answer_for(const FileCommand& command, std::uint8_t step) {
  FileSignal answer;
  answer.step = step;
  answer.node = command.node;
  answer.id = command.id;
  return answer;
}

// Keeps whatever the answer already holds. In prepare the staging paths are filled in last, so a
// failed Prepare carries none.
FileSignal failed(FileSignal answer, std::string message) {
  answer.ok = false;
  answer.message = std::move(message);
  return answer;
}

template <typename... Args>
std::string text(std::string_view form, const Args&... args) {
  // The form arrives as a parameter, which fmt cannot check at compile time; a form that does not
  // fit its arguments throws when it is used.
  return fmt::format(fmt::runtime(form), args...);
}

// Where a command's file goes: an opened root folder and the destination
// beneath it. Every step names its files beneath that root, so that no
// ".." and no link in the way leads it outside; for a destination the
// script named the root is the granted one, for the host's own absolute
// destination it is "/".
struct Place {
  os::files::Dir root;
  std::string relative;
  // What messages show for the root's own path, ending with "/".
  std::string shown_root;
  // Points into the command, which must outlive the Place; null for a destination without a grant.
  const access::CheckedPath* granted = nullptr;

  // With shown_root "/data/", "a/b" shows as "/data/a/b" and "." as "/data"; the root "/" keeps
  // its slash, as cutting it would leave nothing.
  std::string show(std::string_view beneath) const {
    if (beneath == "." || beneath.empty()) return shown_root == "/" ? shown_root : shown_root.substr(0, shown_root.size() - 1);
    return shown_root + std::string(beneath);
  }
  // The refusal of a step that led outside the granted root, in the words
  // of the file operations; none for any other failure.
  std::optional<std::string> outside(const os::files::IoError& error, std::string_view syscall) const {
    // An escape from the root is recognized by its message, so errors have to reach this point
    // with their text unchanged.
    if (granted == nullptr || error.message != os::files::kOutsideRoot) return std::nullopt;
    return ::qel_core::fs::io_error_with_path(*granted, "write", syscall, error).message;
  }
};

using qel_util::path_parts::folder_of;
using qel_util::path_parts::joined;
using qel_util::path_parts::name_of;

// Prepare and Publish both start here and open the root anew; no descriptor is kept between the
// two steps.
std::expected<Place, std::string> open_place(const FileCommand& command) {
  Place place;
  if (command.granted) {
    auto opened = ::qel_core::fs::open_under_root(*command.granted, false);
    if (!opened) return std::unexpected(::qel_core::fs::io_error_with_path(*command.granted, "write", "open", opened.error()).message);
    place.shown_root = opened->root.path();
    if (!place.shown_root.ends_with('/')) place.shown_root += '/';
    place.root = std::move(opened->root);
    place.relative = std::move(opened->relative);
    place.granted = &*command.granted;
    return place;
  }
  if (!command.destination.starts_with('/')) return std::unexpected(text(kNotAbsolute, command.destination));
  auto top = os::files::open_dir("/");
  if (!top) return std::unexpected(text(kCannotCheck, command.destination, top.error().message));
  place.root = std::move(*top);
  place.shown_root = "/";
  // Drops every leading slash: "//srv/a.bin" becomes "srv/a.bin", and "/" alone becomes empty,
  // which names_a_file then refuses.
  const size_t name_start = command.destination.find_first_not_of('/');
  place.relative = name_start == std::string::npos ? std::string() : command.destination.substr(name_start);
  return place;
}

// Refuses "", "a/", "a/." and "a/..", which lead to a folder or nowhere; "a/b.bin" passes.
bool names_a_file(std::string_view relative) {
  if (relative.empty() || relative.ends_with('/')) return false;
  const std::string name = name_of(relative);
  return name != "." && name != "..";
}

// The checks and the staging directory of a Prepare, in order; the first
// failure ends it.
FileSignal prepare(const FileCommand& command) {
  FileSignal answer = answer_for(command, FileSignal::kPrepared);
  auto opened = open_place(command);
  if (!opened) return failed(std::move(answer), std::move(opened.error()));
  const Place& place = *opened;
  const std::string shown = place.show(place.relative);
  if (!names_a_file(place.relative)) return failed(std::move(answer), text(kNamesNoFile, command.destination));
  const std::string folder = folder_of(place.relative);
  // Follows links, so the folder may itself be a link to a directory, as long as it stays beneath
  // the root.
  auto folder_found = os::files::stat_beneath(place.root, folder, true);
  if (!folder_found) {
    if (auto refusal = place.outside(folder_found.error(), "stat")) return failed(std::move(answer), std::move(*refusal));
  }
  // A missing folder and one that is no directory are treated alike: an error without
  // create_directories, otherwise an attempt to make it, whose own error is the one reported.
  if (!folder_found || folder_found->type != os::files::FileType::Directory) {
    if (!command.create_directories) return failed(std::move(answer), text(kNotWritableDirectory, place.show(folder)));
    if (auto made = os::files::make_dir_beneath(place.root, folder, true); !made) {
      if (auto refusal = place.outside(made.error(), "mkdir")) return failed(std::move(answer), std::move(*refusal));
      return failed(std::move(answer), text(kCannotMake, place.show(folder), made.error().message));
    }
  }
  // Looks at the name itself without following it, so a link that leads nowhere still counts as
  // existing.
  auto existing = os::files::stat_beneath(place.root, place.relative, false);
  if (!existing && existing.error().kind != os::files::IoErrorKind::NotFound) {
    if (auto refusal = place.outside(existing.error(), "stat")) return failed(std::move(answer), std::move(*refusal));
    return failed(std::move(answer), text(kCannotCheck, shown, existing.error().message));
  }
  if (existing && existing->type == os::files::FileType::Directory) {
    return failed(std::move(answer), text(kIsDirectory, shown));
  }
  if (existing) {
    // What the name leads to: a link out of the root is refused, and
    // nothing but a regular file (no pipe, no device) is replaced.
    auto target = os::files::stat_beneath(place.root, place.relative, true);
    // A link whose target is missing gets past this block, unless it leads outside; whether it may
    // be replaced is then up to overwrite.
    if (!target) {
      if (auto refusal = place.outside(target.error(), "stat")) return failed(std::move(answer), std::move(*refusal));
    } else if (target->type == os::files::FileType::Directory) {
      return failed(std::move(answer), text(kIsDirectory, shown));
    } else if (target->type != os::files::FileType::File) {
      return failed(std::move(answer), text(kNotRegular, shown));
    }
  }
  // Comes after the type checks, so a directory at the destination is reported as a directory
  // whether or not overwrite is set.
  if (existing && !command.overwrite) return failed(std::move(answer), text(kExists, shown));
  // The staging folder lies in the destination's own folder because rename and link cannot cross
  // file systems. For "a/b.bin" the staged file is "a/", then the staging name, then "/b.bin".
  const std::string staging = joined(folder, staging_dir_name(command.id));
  // The name has to be new: an existing folder fails with EEXIST instead of being shared with
  // whatever made it.
  if (auto made = os::files::make_dir_beneath(place.root, staging, false); !made) {
    if (made.error().errno_value == EEXIST) return failed(std::move(answer), text(kStagingExists, place.show(staging)));
    if (auto refusal = place.outside(made.error(), "mkdir")) return failed(std::move(answer), std::move(*refusal));
    return failed(std::move(answer), text(kCannotMake, place.show(staging), made.error().message));
  }
  answer.path = place.show(staging);
  answer.file = place.show(joined(staging, name_of(place.relative)));
  answer.destination = shown;
  answer.granted = command.granted;
  answer.remove_parent = command.create_directories;
  return answer;
}

// Works out the staged file from the destination and the id again instead of taking a path from
// Prepare's answer, so both commands must carry the same two values.
FileSignal publish(const FileCommand& command) {
  FileSignal answer = answer_for(command, FileSignal::kPublished);
  auto opened = open_place(command);
  if (!opened) return failed(std::move(answer), std::move(opened.error()));
  const Place& place = *opened;
  const std::string staging = joined(folder_of(place.relative), staging_dir_name(command.id));
  const std::string staged = joined(staging, name_of(place.relative));
  const std::string staged_shown = place.show(staged);
  // Does not follow a link, so one put in place of the staged file is refused by the type check
  // below.
  auto status = os::files::stat_beneath(place.root, staged, false);
  if (!status) return failed(std::move(answer), text(kStagedGone, staged_shown, status.error().message));
  if (status->type != os::files::FileType::File) return failed(std::move(answer), text(kNotRegular, staged_shown));
  answer.bytes = status->size;
  // A size that differs from the declared one is not marked as a failure: with 100 declared and 90
  // on disk the answer carries bytes 90 and declared 100, and the staged file stays where it is.
  // When the sizes agree, declared is left unset.
  if (command.declared && *command.declared != status->size) {
    answer.declared = command.declared;
    return answer;
  }
  // Without overwrite a link fails on an existing name: nothing there is
  // ever replaced.
  auto moved = command.overwrite ? os::files::rename_beneath(place.root, staged, place.root, place.relative)
                                 : os::files::link_beneath(place.root, staged, place.root, place.relative);
  if (!moved) {
    if (auto refusal = place.outside(moved.error(), command.overwrite ? "rename" : "link")) {
      return failed(std::move(answer), std::move(*refusal));
    }
    return failed(std::move(answer),
                  text(kCannotPublish, staged_shown, place.show(place.relative), moved.error().message));
  }
  // A rename has taken the staged name away, but a link leaves two names for one file. Failing to
  // drop the staged name is only logged, since the destination is already complete.
  if (!command.overwrite) {
    if (auto unlinked = os::files::remove_file_beneath(place.root, staged); !unlinked) {
      QEL_WARN(kFilesTarget, fmt::runtime(kStagingLinkKept), unlinked.error().message);
    }
  }
  (void)os::files::remove_dir_beneath(place.root, staging, false);  // only when empty
  (void)remove_staging(command.staging);
  // The results of the last two removals are ignored because the file is published. Where
  // remove_parent is set, the parent now holds that file and so is not empty.
  return answer;
}

}  // namespace

namespace {

// The staging area of a destination the script named, removed beneath the
// granted root: the area is the folder of its name beside the
// destination, links are removed as themselves and none on the way is
// followed out of the root.
std::optional<std::string> remove_granted_staging(const StagingInfo& staging) {
  auto opened = ::qel_core::fs::open_under_root(*staging.granted, false);
  if (!opened) return fmt::format(fmt::runtime(kNotRemoved), staging.path);
  const std::string folder = folder_of(opened->relative);
  // Just the last name of the staging path is used; the folder comes from opening the granted
  // destination again, so the text of the path never decides where the removal happens.
  const std::string area = joined(folder, name_of(staging.path));
  // An area that is not there counts as removed, so a repeated removal succeeds.
  auto found = os::files::stat_beneath(opened->root, area, false);
  if (!found && found.error().kind != os::files::IoErrorKind::NotFound) {
    return fmt::format(fmt::runtime(kNotRemoved), staging.path);
  }
  if (found) {
    auto removed = found->type == os::files::FileType::Directory
                       ? os::files::remove_dir_beneath(opened->root, area, true)
                       : os::files::remove_file_beneath(opened->root, area);
    if (!removed) return fmt::format(fmt::runtime(kNotRemoved), staging.path);
  }
  if (staging.remove_parent) (void)os::files::remove_dir_beneath(opened->root, folder, false);  // only when empty
  return std::nullopt;
}

}  // namespace

// Answers none on success, also when the area is already gone, and the message to report
// otherwise. A granted staging area is removed beneath its root, any other by its absolute path.
std::optional<std::string> remove_staging(const StagingInfo& staging) {
  if (staging.granted) return remove_granted_staging(staging);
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
    // Kept apart from error, so a parent that is not empty or cannot be removed does not turn the
    // result into a failure.
    std::error_code ignored;
    (void)std::filesystem::remove(path.parent_path(), ignored);  // only when empty
  }
  return std::nullopt;
}

std::string staging_dir_name(std::string_view id) {
  // The id's folder name, but an empty id stays empty here.
  return std::string(kStagingPrefix) + (id.empty() ? std::string() : download_folder_name(id));
}

// None means that the coordinator is gone and no answer is due. An empty alive counts as a
// coordinator that stays.
std::optional<FileSignal> run_file_command(const FileCommand& command, const CoordinatorAlive& alive) {
  const auto gone = [&] { return alive && !alive(); };
  switch (command.step) {
    case kPrepareStaging: {
      // Checked after the work, since the shutdown may come while it runs. A staging folder just
      // made would have nobody left to order its removal, so it is removed here; a failed Prepare
      // made none.
      FileSignal answer = prepare(command);
      if (!gone()) return answer;
      if (answer.ok) (void)remove_staging(staging_of(answer));
      return std::nullopt;
    }
    case kPublishStaged:
      // Checked before the work, so that no file appears at its destination once the shutdown has
      // been seen.
      if (gone()) {
        (void)remove_staging(command.staging);
        return std::nullopt;
      }
      return publish(command);
    // Runs whether or not the coordinator is alive, as the cleanup is wanted in both cases.
    case kRemoveStaging: {
      FileSignal answer = answer_for(command, FileSignal::kStagingRemoved);
      if (std::optional<std::string> failure = remove_staging(command.staging)) {
        return failed(std::move(answer), std::move(*failure));
      }
      return answer;
    }
    default:
      // An unknown step is still answered, under its own number, so its sender is not left
      // waiting.
      return failed(answer_for(command, command.step), fmt::format("no file step {}", command.step));
  }
}

// False once the queue is closed. The flag is read under the lock that close_and_drain holds while
// setting it, so the relaxed load is enough and a signal is either drained or refused, never lost
// between the two.
bool FileSignalQueue::push(FileSignal signal) {
  qel_util::NamedLock::Guard guard = lock_.take();
  if (closed_.load(std::memory_order_relaxed)) return false;
  queue_.push_back(std::move(signal));
  count_.store(queue_.size(), std::memory_order_release);
  return true;
}

// Leaves before taking the lock when the queue is empty, which keeps frequent polling cheap; a
// signal pushed just afterwards is found by the next call.
std::vector<FileSignal> FileSignalQueue::take_all() {
  if (empty()) return {};
  qel_util::NamedLock::Guard guard = lock_.take();
  count_.store(0, std::memory_order_release);
  return std::exchange(queue_, {});
}

// Closes and empties under one hold of the lock, so nothing can be queued after the last signals
// are taken.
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

// The hook runs with the lock held, so a set() from another thread waits until a running hook has
// finished.
void DownloadNotifyHook::notify() {
  qel_util::NamedLock::Guard guard = lock_.take();
  if (const Hook hook = hook_; hook && *hook) (*hook)();
}

void hand_over(FileSignalQueue& signals, DownloadNotifyHook& notify, FileSignal signal) {
  // Read before the signal is moved into the queue, because a refused push still needs to know
  // what to remove.
  const bool prepared = signal.step == FileSignal::kPrepared && signal.ok;
  StagingInfo staging;
  if (prepared) staging = staging_of(signal);
  if (!signals.push(std::move(signal))) {
    // The coordinator shut down while this was made: nobody will read it.
    if (prepared) (void)remove_staging(staging);
    return;
  }
  // After the push, so that whoever the hook wakes finds the signal queued.
  notify.notify();
}

DownloadFiles::DownloadFiles(std::shared_ptr<FileSignalQueue> signals, std::shared_ptr<DownloadNotifyHook> notify)
    : signals_(std::move(signals)), notify_(std::move(notify)) {}

DownloadFiles::~DownloadFiles() {
  // Dropping the sender ends the worker's recv loop. Joining first would wait forever, as the loop
  // would still expect commands.
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

// The first call starts the worker. With a single thread, commands run one at a time, so a slow
// step delays those behind it. False means the command was not taken.
bool DownloadFiles::send(FileCommand command) {
  if (!sender_) {
    auto [tx, rx] = qel_util::channel<FileCommand>();
    sender_.emplace(std::move(tx));
    try {
      // Shares ownership of the queue and the hook and does not capture this, so the worker
      // touches no member of DownloadFiles.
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

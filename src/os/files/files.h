// Files of the operating system: canonical paths and the roots of the local
// drives, the first operations of the confined file access beneath a root.
//
// Paths are byte strings, UTF-8 by convention and not validated. Failures
// carry the errno value, a kind that callers branch on, and the message
// "strerror text (os error N)".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/io_error_kind.h"
#include "os/testing/fault.h"
#include "os/unique_fd.h"

namespace os::files {

inline constexpr std::string_view kOutsideRoot = "a path led outside of the filesystem";

using IoErrorKind = os::IoErrorKind;

struct IoError {
  int errno_value = 0;
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;
  friend bool operator==(const IoError&, const IoError&) = default;
};

// The error of an errno value, with its kind and message.
IoError io_error(int errno_value);
// A failure that has a kind and no errno: the kind's description as its
// message.
IoError io_error_of_kind(IoErrorKind kind);

// The absolute path with every symbolic link, "." and ".." resolved; the
// path must exist. An empty path or one holding NUL is invalid input.
std::expected<std::string, IoError> canonicalize(std::string_view path);

// The roots of the machine's local drives: {"/"}.
std::vector<std::string> local_drive_roots();

// The whole content of the file at `path`.
std::expected<std::string, IoError> read_file(std::string_view path);

// Moves the file `from` to `to` in one step, replacing a file at `to`.
std::expected<void, IoError> rename_file(std::string_view from, std::string_view to);

// The rest of an open file's content, and the whole of `bytes` written to
// one; both go on after an interruption.
std::expected<std::string, IoError> read_all(int fd);
std::expected<void, IoError> write_all(int fd, std::span<const uint8_t> bytes);

// Replaces the file at `path` with `bytes` so that a crash or a failure at
// any point leaves either the old content or the new, never a part: the
// bytes go to a temporary file beside it (`temp_path` when given, else
// "<name>.tmp-<random>"; created exclusively and never through a link, so
// a name that exists already is refused with EEXIST and left alone), which
// is flushed to the disk,
// renamed over `path` in one step, and then the folder is flushed so that
// the rename itself survives a crash. A failure before the rename leaves
// `path` unchanged and removes the temporary file; a failure to flush the
// folder after it is reported, though the new content is in place.
// `mode` is the new file's permission bits (less the process's umask).
std::expected<void, IoError> write_file_replacing(std::string_view path, std::span<const uint8_t> bytes,
                                                  std::string_view temp_path = {}, mode_t mode = 0666);

// Removes the temporary files that `write_file_replacing(path, ...)` made
// with its own names ("<name>.tmp-" and 16 hex digits) and never renamed: a
// process killed in a write leaves one behind. Only for a caller that holds
// a lock that every writer of `path` takes, so that none is in use; names
// that cannot be removed are left. Answers how many were removed.
size_t remove_leftover_temporaries(std::string_view path);

// How a lock file is waited for and what happens when its name holds no
// regular file.
struct LockFileOptions {
  // How long a lock that another holder has is waited for; none: as long
  // as it takes.
  std::optional<std::chrono::milliseconds> wait;
  // The name beside the lock to which something at the lock's name that is
  // no regular file (a link, a folder, a pipe, a device) is moved, so that
  // a new lock file is made; empty: such a name is not used, and the lock
  // is not held.
  std::string set_aside_name;
};

// An open lock file, and whether its opening moved something that was no
// regular file away from its name first.
struct OpenedLockFile {
  UniqueFd fd;
  bool set_aside = false;
};

// Opens, or makes (mode 0600), the regular file `name` in the open folder
// `folder_fd` for a caller that locks it: a link there is never followed
// (nor a file made where it points), a pipe or device is never opened.
// With `options.set_aside_name`, anything but a regular file at `name` is
// moved to that name (replacing what an earlier set-aside left there) and a
// new file made. Processes take turns at the set-aside, under a lock of the
// folder itself waited for as `options.wait` says, so that none moves away
// the lock file that another one has just made in the place of what it
// set aside. Without it such a name fails with kind InvalidInput.
std::expected<OpenedLockFile, IoError> open_lock_file(int folder_fd, std::string_view name,
                                                      const LockFileOptions& options);

// An advisory lock on the file at `lock_path` (opened as open_lock_file
// opens it), shared or exclusive, that processes holding the same path take
// in turn; it waits for a holder in another process, as long as
// `options.wait` says, and is released when the object goes. `held()` is
// false when the file could not be made, used or locked, or the wait ran
// out: `failure()` then says why (kind TimedOut when another holder kept
// it for the whole wait).
class FileLock {
 public:
  FileLock(const std::string& lock_path, bool exclusive, const LockFileOptions& options = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::optional<IoError>& failure() const { return failure_; }
  // Whether something that was no regular file was moved away from the
  // lock's name (to options.set_aside_name) for this lock.
  bool set_aside() const { return set_aside_; }

 private:
  int fd_ = -1;
  std::optional<IoError> failure_;
  bool set_aside_ = false;
};

// Fault points, by the path read, the source renamed, or the target
// replaced: read_file; rename_file; write_file_replacing's writing of the
// temporary file and its rename.
inline constexpr os::testing::FaultPoint kFaultReadFile{"os::files::read_file"};
inline constexpr os::testing::FaultPoint kFaultRenameFile{"os::files::rename_file"};
inline constexpr os::testing::FaultPoint kFaultWriteTemporary{"os::files::write_temporary"};
inline constexpr os::testing::FaultPoint kFaultReplace{"os::files::replace"};

}  // namespace os::files

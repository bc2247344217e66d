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

class Dir;  // beneath.h

// How a lock file is waited for and what happens when its name holds
// nothing that can be locked.
struct LockFileOptions {
  // How long a lock that another holder has is waited for, and the turn at
  // a set-aside; none: as long as it takes.
  std::optional<std::chrono::milliseconds> wait;
  // The name beside the lock to which what holds the lock's name is moved
  // when it cannot be locked (something that is no regular file: a link, a
  // folder, a pipe, a device; or a regular file this user may not open: its
  // mode, an owner of its own, a flag), so that a new lock file is made;
  // empty: such a name is not used, and the lock is not held.
  std::string set_aside_name;
  // Whether what earlier openings moved to temporary names beside
  // set_aside_name is removed first. It lists the folder: a caller asks
  // once a run, not at every opening.
  bool remove_leftover_set_asides = false;
};

// What an opening moved away from the lock's name: why the name could not
// be locked, and the name beside it that it went to.
struct LockSetAside {
  std::string why;
  std::string name;
};

// An open lock file, and what its opening moved away from its name first.
struct OpenedLockFile {
  UniqueFd fd;
  std::optional<LockSetAside> set_aside;
};

// Opens, or makes (mode 0600), the regular file `name` in the folder
// `folder` for a caller that locks it: a link there is never followed (nor
// a file made where it points), a pipe or device is never opened.
// With `options.set_aside_name`, what cannot be locked at `name` is moved
// to that name, replacing what an earlier set-aside left there, or, when
// that cannot be removed (it would keep every later opening from setting a
// lock aside), to a fresh temporary name beside it ("{set_aside_name}.tmp-"
// and 16 hex digits) that a later opening with
// `options.remove_leftover_set_asides` removes; then a new file is made.
// Processes take turns at the set-aside, under a lock of the folder itself
// waited for as `options.wait` says, so that none moves away the lock file
// that another one has just made in the place of what it set aside.
// Without a set-aside name such a name fails: kind InvalidInput for what
// is no regular file, the opening's own error for one that does not open.
// A set-aside that fails has the failed step's errno and kind, and the
// message "{why}; it cannot be set aside: {step's message}". Each step is
// one of beneath.h's, with its fault point (the subject: the name acted on).
std::expected<OpenedLockFile, IoError> open_lock_file(const Dir& folder, std::string_view name,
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
  // What was moved away from the lock's name for this lock, if anything.
  const std::optional<LockSetAside>& set_aside() const { return set_aside_; }

 private:
  int fd_ = -1;
  std::optional<IoError> failure_;
  std::optional<LockSetAside> set_aside_;
};

// Fault points, by the path read, the source renamed, or the target
// replaced: read_file; rename_file; write_file_replacing's writing of the
// temporary file and its rename.
inline constexpr os::testing::FaultPoint kFaultReadFile{"os::files::read_file"};
inline constexpr os::testing::FaultPoint kFaultRenameFile{"os::files::rename_file"};
inline constexpr os::testing::FaultPoint kFaultWriteTemporary{"os::files::write_temporary"};
inline constexpr os::testing::FaultPoint kFaultReplace{"os::files::replace"};

}  // namespace os::files

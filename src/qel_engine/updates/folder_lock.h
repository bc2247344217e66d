// The lock of the updates folder, shared by every runner of the app on the
// machine: the file "qel-updates.lock" in the folder, two of its bytes
// locked through the open file (so that the lock follows the holder, not a
// thread, and goes when the process does, however it ends).
//
// Byte 0, the change lock: held by whoever changes what the folder holds
// (the start-up choice, a trial's end, a revocation list's save), for as
// long as the change takes. A second runner waits for it (kLockWait at
// most) and then sees the folder as the first one left it.
//
// Byte 1, the trial lock: held for the whole trial by the runner whose
// package is on trial. A start that finds `trying.qelpkg` while another
// runner holds it leaves the trial and everything else alone; one that
// finds the lock free knows the trial never ended.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "os/files/beneath.h"
#include "os/unique_fd.h"

namespace qel_engine::updates {

inline constexpr std::string_view kLockFile = "qel-updates.lock";
// Where what holds the lock's name and cannot be locked is moved.
inline constexpr std::string_view kLockSetAsideFile = "qel-updates.lock.set-aside";
inline constexpr const char* kLockLogTarget = "qel_engine::updates";
inline constexpr const char* kLockSetAside = "updates: {}: {}; it was set aside as {} and a new lock made";
inline constexpr std::chrono::seconds kLockWait{30};
inline constexpr const char* kLockHeld = "{} stayed held by another runner for {}s";

class FolderLock {
 public:
  // Opens (or makes) the lock file of `updates` as os::files::open_lock_file
  // does: a link or anything but a regular file in its place is never used,
  // and neither is a regular file this user may not open; either is set
  // aside (logged) and a new lock made, and what earlier set-asides left at
  // temporary names is removed. The error names what could not be opened or
  // set aside.
  static std::expected<std::shared_ptr<FolderLock>, std::string> open(const os::files::Dir& updates);

  explicit FolderLock(os::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // Takes the change lock, waiting at most `limit`.
  std::expected<void, std::string> hold_changes(std::chrono::milliseconds limit = kLockWait);
  void release_changes();

  // Takes the trial lock when it is free; false when another runner holds it.
  std::expected<bool, std::string> take_trial();
  void release_trial();
  // Whether another runner holds the trial lock now.
  std::expected<bool, std::string> trial_elsewhere();

 private:
  os::UniqueFd fd_;
  std::string path_;
  bool trial_ = false;
};

// Holds the change lock for a scope.
class ChangeHold {
 public:
  explicit ChangeHold(FolderLock& lock) : lock_(lock) {}
  ChangeHold(const ChangeHold&) = delete;
  ChangeHold& operator=(const ChangeHold&) = delete;
  ~ChangeHold() { lock_.release_changes(); }

 private:
  FolderLock& lock_;
};

}  // namespace qel_engine::updates

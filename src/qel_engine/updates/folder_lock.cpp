/*
 * Turns byte locks on one open file into two independent locks: one that is waited for by polling,
 * and one that is tried once and answered at once. open() makes the shared object whose descriptor
 * the other methods lock through. Failures come back as text that starts with the lock file's
 * path. Only the trial lock is remembered in a flag, which decides whether releasing or probing
 * touches its byte.
 */
#include "qel_engine/updates/folder_lock.h"

#include <thread>

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_util/log.h"

namespace qel_engine::updates {

namespace {

constexpr uint64_t kChangeByte = 0;
constexpr uint64_t kTrialByte = 1;
// How often a waiting runner asks again.
constexpr std::chrono::milliseconds kLockPoll{20};

}  // namespace

std::expected<std::shared_ptr<FolderLock>, std::string> FolderLock::open(const os::files::Dir& updates) {
  const std::string path = fmt::format("{}/{}", updates.path(), kLockFile);
  auto opened = os::files::open_lock_file(updates, kLockFile,
                                          os::files::LockFileOptions{.wait = kLockWait,
                                                                     .set_aside_name = std::string(kLockSetAsideFile),
                                                                     .remove_leftover_set_asides = true});
  if (!opened) return std::unexpected(fmt::format("{}: {}", path, opened.error().message));
  // A set-aside is no failure: it is logged, and the newly made file is used.
  if (opened->set_aside) QEL_WARN(kLockLogTarget, kLockSetAside, path, opened->set_aside->why, opened->set_aside->name);
  return std::make_shared<FolderLock>(std::move(opened->fd), path);
}

std::expected<void, std::string> FolderLock::hold_changes(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto taken = os::files::lock_byte(fd_.get(), kChangeByte, true, false);
    if (!taken) return std::unexpected(fmt::format("{}: {}", path_, taken.error().message));
    if (*taken) return {};
    // Checked after an attempt, so a zero limit still tries once. With 50 ms, tries fall at about
    // 0, 20, 40 and 60 ms, and the last one gives up.
    if (std::chrono::steady_clock::now() >= until) {
      return std::unexpected(
          fmt::format(kLockHeld, path_, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

void FolderLock::release_changes() { (void)os::files::unlock_byte(fd_.get(), kChangeByte); }

std::expected<bool, std::string> FolderLock::take_trial() {
  auto taken = os::files::lock_byte(fd_.get(), kTrialByte, true, false);
  if (!taken) return std::unexpected(fmt::format("{}: {}", path_, taken.error().message));
  // An error returns before this, leaving the flag as it was.
  trial_ = *taken;
  return *taken;
}

void FolderLock::release_trial() {
  if (!trial_) return;
  (void)os::files::unlock_byte(fd_.get(), kTrialByte);
  trial_ = false;
}

std::expected<bool, std::string> FolderLock::trial_elsewhere() {
  // Must come before the probe, which ends by unlocking the byte and would drop this runner's own
  // trial lock.
  if (trial_) return false;
  auto taken = os::files::lock_byte(fd_.get(), kTrialByte, true, false);
  if (!taken) return std::unexpected(fmt::format("{}: {}", path_, taken.error().message));
  if (!*taken) return true;
  (void)os::files::unlock_byte(fd_.get(), kTrialByte);
  return false;
}

}  // namespace qel_engine::updates

#include "qel_engine/updates/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>

#include "qel_util/log.h"

namespace qel_engine::updates {

namespace {

constexpr uint64_t kChangeByte = 0;
constexpr uint64_t kTrialByte = 1;
// How often a waiting runner asks again.
constexpr std::chrono::milliseconds kLockPoll{20};

// Moves what holds the lock's name to kLockSetAsideFile, replacing what an
// earlier start set aside there.
std::expected<void, os::files::IoError> set_aside(const os::files::Dir& updates) {
  if (auto removed = os::files::remove_entry_beneath(updates, kLockSetAsideFile); !removed) return removed;
  return os::files::rename_beneath(updates, kLockFile, updates, kLockSetAsideFile);
}

}  // namespace

std::expected<std::shared_ptr<FolderLock>, std::string> FolderLock::open(const os::files::Dir& updates) {
  const std::string path = fmt::format("{}/{}", updates.path(), kLockFile);
  for (const bool again : {false, true}) {
    auto fd = os::files::open_file_beneath(updates, kLockFile, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    struct stat info{};
    if (fd && ::fstat(fd->get(), &info) == 0 && S_ISREG(info.st_mode)) {
      return std::make_shared<FolderLock>(std::move(*fd), path);
    }
    const std::string why = fd ? std::string(os::files::kNotRegularFile) : fd.error().message;
    // Only something in the lock's place that is no regular file (a folder,
    // a link, a pipe) is set aside, once: a disk that refuses the file is
    // not helped by moving names.
    auto found = os::files::stat_beneath(updates, kLockFile, false);
    if (again || !found || found->type == os::files::FileType::File) return std::unexpected(fmt::format("{}: {}", path, why));
    if (auto moved = set_aside(updates); !moved) {
      return std::unexpected(fmt::format("{}: {}; it cannot be set aside: {}", path, why, moved.error().message));
    }
    QEL_WARN(kLockLogTarget, kLockSetAside, path, why, kLockSetAsideFile);
  }
  return std::unexpected(fmt::format("{}: {}", path, os::files::kNotRegularFile));
}

std::expected<void, std::string> FolderLock::hold_changes(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto taken = os::files::lock_byte(fd_.get(), kChangeByte, true, false);
    if (!taken) return std::unexpected(fmt::format("{}: {}", path_, taken.error().message));
    if (*taken) return {};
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
  trial_ = *taken;
  return *taken;
}

void FolderLock::release_trial() {
  if (!trial_) return;
  (void)os::files::unlock_byte(fd_.get(), kTrialByte);
  trial_ = false;
}

std::expected<bool, std::string> FolderLock::trial_elsewhere() {
  if (trial_) return false;
  auto taken = os::files::lock_byte(fd_.get(), kTrialByte, true, false);
  if (!taken) return std::unexpected(fmt::format("{}: {}", path_, taken.error().message));
  if (!*taken) return true;
  (void)os::files::unlock_byte(fd_.get(), kTrialByte);
  return false;
}

}  // namespace qel_engine::updates

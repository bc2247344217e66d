#include "qel_engine/updates/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "qel_util/log.h"

namespace qel_engine::updates {

namespace {

constexpr uint64_t kChangeByte = 0;
constexpr uint64_t kTrialByte = 1;
// How often a waiting runner asks again.
constexpr std::chrono::milliseconds kLockPoll{20};

// Moves what holds the lock's name aside: to kLockSetAsideFile, replacing
// what an earlier start set aside there, or, when that cannot be removed
// (it would keep every later start from setting a lock aside), to a fresh
// temporary name beside it, which a later start removes once it can. The
// name it went to.
std::expected<std::string, os::files::IoError> set_aside(const os::files::Dir& updates) {
  std::string target(kLockSetAsideFile);
  if (auto removed = os::files::remove_entry_beneath(updates, target); !removed) {
    target = os::files::temporary_beside(kLockSetAsideFile);
  }
  if (auto moved = os::files::rename_beneath(updates, kLockFile, updates, target); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  return target;
}

// The lock file opened (or made) as it is used: read and write, a regular
// file; else why not, with whether setting it aside may help.
struct Refused {
  std::string why;
  bool set_aside = false;
};
std::expected<os::UniqueFd, Refused> open_lock_file(const os::files::Dir& updates) {
  auto fd = os::files::open_file_beneath(updates, kLockFile, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
  struct stat info{};
  if (fd && ::fstat(fd->get(), &info) == 0 && S_ISREG(info.st_mode)) return std::move(*fd);
  const std::string why = fd ? std::string(os::files::kNotRegularFile) : fd.error().message;
  // Something that is no regular file (a folder, a link, a pipe) is set
  // aside, and so is a regular file this user may not open (its mode, an
  // owner of its own, a flag): no runner can hold that lock, and a new
  // one beside it is what every later start opens. A disk that refuses
  // the file is not helped by moving names.
  auto found = os::files::stat_beneath(updates, kLockFile, false);
  if (!found) return std::unexpected(Refused{why, false});
  const bool denied = !fd && (fd.error().errno_value == EACCES || fd.error().errno_value == EPERM);
  return std::unexpected(Refused{why, found->type != os::files::FileType::File || denied});
}

// The folder itself locked for the moment a lock file is set aside and a
// new one made, so that a second runner doing the same never sets aside
// the lock the first one just made (and holds).
class FolderHold {
 public:
  static std::expected<FolderHold, std::string> take(const os::files::Dir& updates) {
    os::UniqueFd fd(::openat(updates.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(std::string(std::strerror(errno)));
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
      if (std::chrono::steady_clock::now() >= until) return std::unexpected(std::string(std::strerror(EWOULDBLOCK)));
      std::this_thread::sleep_for(kLockPoll);
    }
    return FolderHold(std::move(fd));
  }

 private:
  explicit FolderHold(os::UniqueFd fd) : fd_(std::move(fd)) {}
  os::UniqueFd fd_;  // closing it lets go
};

}  // namespace

std::expected<std::shared_ptr<FolderLock>, std::string> FolderLock::open(const os::files::Dir& updates) {
  const std::string path = fmt::format("{}/{}", updates.path(), kLockFile);
  const auto made = [&](os::UniqueFd fd) { return std::make_shared<FolderLock>(std::move(fd), path); };
  auto fd = open_lock_file(updates);
  if (fd) return made(std::move(*fd));
  if (!fd.error().set_aside) return std::unexpected(fmt::format("{}: {}", path, fd.error().why));
  auto folder = FolderHold::take(updates);
  if (!folder) {
    return std::unexpected(
        fmt::format("{}: {}; it cannot be set aside: {}: {}", path, fd.error().why, updates.path(), folder.error()));
  }
  // Another runner may have set it aside and made a new one meanwhile.
  fd = open_lock_file(updates);
  if (fd) return made(std::move(*fd));
  if (!fd.error().set_aside) return std::unexpected(fmt::format("{}: {}", path, fd.error().why));
  const std::string why = fd.error().why;
  auto moved = set_aside(updates);
  if (!moved) return std::unexpected(fmt::format("{}: {}; it cannot be set aside: {}", path, why, moved.error().message));
  QEL_WARN(kLockLogTarget, kLockSetAside, path, why, *moved);
  fd = open_lock_file(updates);
  if (fd) return made(std::move(*fd));
  return std::unexpected(fmt::format("{}: {}", path, fd.error().why));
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

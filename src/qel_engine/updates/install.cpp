#include "qel_engine/updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_engine/updates/config.h"
#include "qel_package/trust/revocations.h"
#include "qel_util/crypto.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace qel_engine::updates {

namespace {

std::mutex g_sleeper_lock;
TrialSleeper g_sleeper;

TrialSleeper current_sleeper() {
  std::lock_guard guard(g_sleeper_lock);
  if (g_sleeper) return g_sleeper;
  return [] { std::this_thread::sleep_for(std::chrono::seconds(kTrialSeconds)); };
}

// Why the receipt may not be installed under the store's revocation list
// (a list that does not verify counts as none).
std::optional<qel_package::PackageError> revoked(const qel_package::trust::TrustState& store,
                                                 const PackageReceipt& receipt) {
  auto list = qel_package::trust::verified_revocations(store.roots, store.revocations);
  if (!list) return std::nullopt;
  using Kind = qel_package::PackageError::Kind;
  if (list->body.keys.contains(receipt.key_id)) {
    return qel_package::PackageError{Kind::Revoked, fmt::format("release key {}", receipt.key_id)};
  }
  if (list->body.packages.contains(receipt.sha256)) {
    return qel_package::PackageError{Kind::Revoked, fmt::format("package {}", receipt.sha256)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> fd_sha256(int fd, std::string_view name) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(fmt::format("{}: not a file", name));
  qel_util::crypto::Sha256Stream digest;
  std::vector<uint8_t> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("{}: {}", name, std::strerror(errno)));
    }
    if (n == 0) break;
    digest.update(std::span(buffer).first(static_cast<size_t>(n)));
    at += n;
  }
  return qel_package::trust::hex_lower(digest.digest());
}

std::expected<std::string, std::string> file_sha256(const os::files::Dir& folder, std::string_view name) {
  const std::string path = fmt::format("{}/{}", folder.path(), name);
  auto fd = os::files::open_file_beneath(folder, name, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fmt::format("{}: {}", path, fd.error().message));
  return fd_sha256(fd->get(), path);
}

std::string PackageTrial::describe() const {
  std::lock_guard guard(lock_);
  return fmt::format("PackageTrial {{dir: {}, shipped: {}, receipt: {}, done: {}, lock: Mutex}}",
                     quoted_form(dir_.string()), shipped_.describe(), receipt_.describe(), done_);
}

bool PackageTrial::take_turn(std::unique_lock<std::mutex>& lock) {
  lock = std::unique_lock(lock_);
  if (done_) return false;
  done_ = true;
  return true;
}

void PackageTrial::healthy() {
  std::unique_lock<std::mutex> lock;
  if (!take_turn(lock)) return;
  struct EndTrial {
    FolderLock* lock;
    ~EndTrial() {
      if (lock) lock->release_trial();
    }
  } end_trial{folder_lock_.get()};
  if (folder_lock_) {
    if (auto held = folder_lock_->hold_changes(); !held) {
      QEL_ERROR(kLogTarget, kCannotInstall, held.error());
      return;
    }
  }
  struct EndChange {
    FolderLock* lock;
    ~EndChange() {
      if (lock) lock->release_changes();
    }
  } end_change{folder_lock_.get()};
  std::lock_guard store_change(qel_package::trust::store_change_lock());
  auto store = qel_package::trust::read_trust_store(shipped_.roots, dir_.string());
  if (!store) {
    QEL_ERROR(kLogTarget, kCannotInstall, store.error().to_string());
    return;
  }
  if (auto refusal = revoked(*store, receipt_)) {
    QEL_ERROR(kLogTarget, kCannotInstall, refusal->to_string());
    return;
  }
  auto updates = os::files::open_dir(dir_.string());
  if (!updates) {
    QEL_ERROR(kLogTarget, kCannotInstall, updates.error().message);
    return;
  }
  if (auto installed = install(*updates); !installed) {
    QEL_ERROR(kLogTarget, kCannotInstall, installed.error());
    return;
  }
  QEL_INFO(kLogTarget, kInstalled, receipt_.app.id, receipt_.app.build);
  // Recorded only now that the file is in place: a store ahead of the
  // installed file would refuse it as older at the next start.
  uint64_t& recorded = store->builds[receipt_.app.id];
  if (receipt_.app.build <= recorded) return;
  recorded = receipt_.app.build;
  if (auto saved = qel_package::trust::write_trust_store(*store); !saved) {
    QEL_ERROR(kLogTarget, kInstalledNotRecorded, receipt_.app.id, receipt_.app.build, saved.error().to_string());
  }
}

std::expected<void, std::string> PackageTrial::install(const os::files::Dir& updates) {
  const std::string trying = fmt::format("{}/{}", updates.path(), kTryingFile);
  // Only the bytes that were verified and tried become the installed
  // package: the file is hashed through a descriptor and that same file is
  // installed, so one put in its place since (or while it is hashed) is not.
  auto fd = os::files::open_file_beneath(updates, kTryingFile, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fmt::format("{}: {}", trying, fd.error().message));
  auto digest = fd_sha256(fd->get(), trying);
  if (!digest) return std::unexpected(std::move(digest.error()));
  if (*digest != receipt_.sha256) {
    return std::unexpected(fmt::format(kNotTheTriedFile, kTryingFile, *digest, receipt_.sha256));
  }
  // The new installed file is written whole under a fresh name and moved
  // over the old one in one step: a stop before the move keeps the old
  // package, one after it the new.
  const std::string temporary = os::files::temporary_beside(kCurrentFile);
  if (auto linked = os::files::link_open_file_beneath(fd->get(), updates, temporary); !linked) {
    return std::unexpected(linked.error().message);
  }
  if (auto moved = os::files::rename_beneath(updates, temporary, updates, kCurrentFile); !moved) {
    (void)os::files::remove_file_beneath(updates, temporary);
    return std::unexpected(moved.error().message);
  }
  // The move must be on the disk before the store names the build.
  if (auto synced = os::files::sync_dir_beneath(updates, ""); !synced) return std::unexpected(synced.error().message);
  remove_update_file(updates, kTryingFile);
  (void)os::files::sync_dir_beneath(updates, "");
  return {};
}

void PackageTrial::failed(std::string_view reason) {
  std::unique_lock<std::mutex> lock;
  if (!take_turn(lock)) return;
  QEL_ERROR(kLogTarget, kTrialFailed, receipt_.app.id, receipt_.app.build, reason);
  auto updates = os::files::open_dir(dir_.string());
  if (!updates) {
    if (updates.error().kind != os::files::IoErrorKind::NotFound) {
      QEL_ERROR(kLogTarget, kCannotRemove, (dir_ / kTryingFile).string(), updates.error().message);
    }
    if (folder_lock_) folder_lock_->release_trial();
    return;
  }
  // Under the change lock, so that no other start is choosing meanwhile;
  // without it the file is removed all the same (the trial lock still
  // keeps other starts off it).
  const bool held = folder_lock_ && folder_lock_->hold_changes().has_value();
  remove_update_file(*updates, kTryingFile);
  (void)os::files::sync_dir_beneath(*updates, "");
  if (held) folder_lock_->release_changes();
  if (folder_lock_) folder_lock_->release_trial();
}

void set_trial_sleeper(TrialSleeper sleeper) {
  std::lock_guard guard(g_sleeper_lock);
  g_sleeper = std::move(sleeper);
}

void start_trial_timer(SharedTrial trial) {
  if (!trial) return;
  TrialSleeper sleeper = current_sleeper();
  try {
    std::thread([trial = std::move(trial), sleeper = std::move(sleeper)]() mutable {
      qel_util::thread::set_current_name(kTrialThreadName);
      sleeper();
      trial->healthy();
      trial.reset();
    }).detach();
  } catch (const std::system_error& error) {
    QEL_ERROR(kHeaderLogTarget, kCannotTimeTrial, error.what());
  }
}

}  // namespace qel_engine::updates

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

std::expected<std::string, std::string> file_sha256(const os::files::Dir& folder, std::string_view name) {
  auto fd = os::files::open_file_beneath(folder, name, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fmt::format("{}/{}: {}", folder.path(), name, fd.error().message));
  struct stat info{};
  if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(fmt::format("{}/{}: not a file", folder.path(), name));
  }
  qel_util::crypto::Sha256Stream digest;
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("{}/{}: {}", folder.path(), name, std::strerror(errno)));
    }
    if (n == 0) break;
    digest.update(std::span(buffer).first(static_cast<size_t>(n)));
  }
  return qel_package::trust::hex_lower(digest.digest());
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
  // Only the bytes that were verified and tried become the installed
  // package: a file put in their place since the start is not.
  auto digest = file_sha256(*updates, kTryingFile);
  if (!digest) {
    QEL_ERROR(kLogTarget, kCannotInstall, digest.error());
    return;
  }
  if (*digest != receipt_.sha256) {
    QEL_ERROR(kLogTarget, kCannotInstall, fmt::format(kNotTheTriedFile, kTryingFile, *digest, receipt_.sha256));
    return;
  }
  // The build is recorded before the file moves: a store that cannot be
  // saved leaves the installed package as it is. When the move then fails,
  // the store goes back to what it was, so the installed package is not
  // refused as older than a build that never got installed.
  const qel_package::trust::TrustState before = *store;
  uint64_t& recorded = store->builds[receipt_.app.id];
  const bool raise = receipt_.app.build > recorded;
  if (raise) {
    recorded = receipt_.app.build;
    if (auto saved = qel_package::trust::write_trust_store(*store); !saved) {
      QEL_ERROR(kLogTarget, kCannotInstall, saved.error().to_string());
      return;
    }
  }
  if (auto moved = os::files::rename_beneath(*updates, kTryingFile, *updates, kCurrentFile); !moved) {
    QEL_ERROR(kLogTarget, kCannotInstall, moved.error().message);
    if (raise) (void)qel_package::trust::write_trust_store(before);
    return;
  }
  QEL_INFO(kLogTarget, kInstalled, receipt_.app.id, receipt_.app.build);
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
    return;
  }
  remove_update_file(*updates, kTryingFile);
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

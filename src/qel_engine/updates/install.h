// The trial of a package that the start-up choice took from `next.qelpkg`,
// and its end. The trial holds the folder's trial lock (folder_lock.h) from
// the choice to its end, so that another runner's start leaves it alone;
// each end changes the folder under the change lock.
//
// `healthy` (the package ran kTrialSeconds without a fatal error) installs
// it when `trying.qelpkg` still holds the bytes that were verified: the
// file is opened and hashed, and that open file (not whatever holds the
// name by then) is linked under a temporary name and moved over
// `current.qelpkg`, and the folder is flushed; only then is the package's
// build recorded in the trust store, so that no older package is accepted
// again. A stop at any step leaves the old installed package or the new
// one, each of which the next start runs: the store's build never runs
// ahead of the installed file, and a start raises a record that stayed
// behind. A store that cannot be read refuses the install; one that cannot
// be saved afterwards is logged, the package stays installed.
//
// `failed` (the script failed fatally) removes `trying.qelpkg`, so the next
// start goes back to the installed package or the shipped bundle.
//
// Whichever comes first acts, under the trial's lock; every later call of
// either does nothing.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "qel_engine/updates/choice.h"
#include "qel_engine/updates/folder_lock.h"
#include "qel_engine/updates/package_info.h"

namespace qel_engine::updates {

inline constexpr const char* kInstalled = "updates: package {} build {} is healthy: installed";
inline constexpr const char* kInstalledNotRecorded =
    "updates: package {} build {} is installed, but its build is not recorded yet: {}";
inline constexpr const char* kCannotInstall = "updates: cannot install the healthy package: {}";
inline constexpr const char* kNotTheTriedFile = "{} is not the package that was tried (its SHA-256 is {}, not {})";
inline constexpr const char* kTrialFailed = "updates: package {} build {} failed ({}): the next launch goes back";
inline constexpr const char* kCannotTimeTrial = "cannot time the app's trial: {}";
inline constexpr const char* kTrialThreadName = "qel-trial";

class PackageTrial final : public Trial {
 public:
  // `lock` holds the trial lock of `dir`'s folder; the trial's end lets it
  // go.
  PackageTrial(std::filesystem::path dir, Shipped shipped, PackageReceipt receipt, std::shared_ptr<FolderLock> lock)
      : dir_(std::move(dir)), shipped_(std::move(shipped)), receipt_(std::move(receipt)), folder_lock_(std::move(lock)) {}

  std::string describe() const override;
  void healthy() override;
  void failed(std::string_view reason) override;

  const PackageReceipt& receipt() const { return receipt_; }

 private:
  // Takes the lock and the one turn; false when the trial was already done.
  bool take_turn(std::unique_lock<std::mutex>& lock);
  // Moves the tried file over the installed one (under the folder's change
  // lock).
  std::expected<void, std::string> install(const os::files::Dir& updates);

  const std::filesystem::path dir_;
  const Shipped shipped_;
  const PackageReceipt receipt_;
  const std::shared_ptr<FolderLock> folder_lock_;
  bool done_ = false;
  mutable std::mutex lock_;
};

// The SHA-256 of the file `name` of `folder` as 64 lower-case hex digits,
// read in pieces; a final link is not followed.
std::expected<std::string, std::string> file_sha256(const os::files::Dir& folder, std::string_view name);
// The same of an open regular file, read from its start; `name` names it
// in messages.
std::expected<std::string, std::string> fd_sha256(int fd, std::string_view name);

// How the trial thread waits before it calls `healthy`: the real one
// sleeps kTrialSeconds.
using TrialSleeper = std::function<void()>;

// Replaces the wait of every later trial thread (none: the real one).
void set_trial_sleeper(TrialSleeper sleeper);

// Starts the detached "qel-trial" thread, which waits and then calls the
// handle's `healthy`. When the thread cannot start, logs "cannot time the
// app's trial: {}" (target "qel_engine") and the trial stays open, to be
// rolled back at the next start.
void start_trial_timer(SharedTrial trial);

}  // namespace qel_engine::updates

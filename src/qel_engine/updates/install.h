// The trial of a package that the start-up choice took from `next.qelpkg`,
// and its end.
//
// `healthy` (the package ran kTrialSeconds without a fatal error) installs
// it, when `trying.qelpkg` still holds the bytes that were verified (its
// SHA-256 is the receipt's): the package's build is recorded in the trust
// store, so that no older package is accepted again, then `trying.qelpkg`
// becomes `current.qelpkg`. A store that cannot be saved installs nothing:
// the installed package stays current and the next start rolls the trial
// back. A move that fails after the save puts the store back as it was.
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
#include "qel_engine/updates/package_info.h"

namespace qel_engine::updates {

inline constexpr const char* kInstalled = "updates: package {} build {} is healthy: installed";
inline constexpr const char* kCannotInstall = "updates: cannot install the healthy package: {}";
inline constexpr const char* kNotTheTriedFile = "{} is not the package that was tried (its SHA-256 is {}, not {})";
inline constexpr const char* kTrialFailed = "updates: package {} build {} failed ({}): the next launch goes back";
inline constexpr const char* kCannotTimeTrial = "cannot time the app's trial: {}";
inline constexpr const char* kTrialThreadName = "qel-trial";

class PackageTrial final : public Trial {
 public:
  PackageTrial(std::filesystem::path dir, Shipped shipped, PackageReceipt receipt)
      : dir_(std::move(dir)), shipped_(std::move(shipped)), receipt_(std::move(receipt)) {}

  std::string describe() const override;
  void healthy() override;
  void failed(std::string_view reason) override;

  const PackageReceipt& receipt() const { return receipt_; }

 private:
  // Takes the lock and the one turn; false when the trial was already done.
  bool take_turn(std::unique_lock<std::mutex>& lock);

  const std::filesystem::path dir_;
  const Shipped shipped_;
  const PackageReceipt receipt_;
  bool done_ = false;
  mutable std::mutex lock_;
};

// The SHA-256 of the file `name` of `folder` as 64 lower-case hex digits,
// read in pieces; a final link is not followed.
std::expected<std::string, std::string> file_sha256(const os::files::Dir& folder, std::string_view name);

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

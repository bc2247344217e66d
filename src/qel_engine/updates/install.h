// The trial of a package that the start-up choice took from `next.qelpkg`,
// and its end.
//
// `healthy` (the package ran kTrialSeconds without a fatal error) installs
// it: `trying.qelpkg` becomes `current.qelpkg`, then the package's build is
// recorded in the trust store, so that no older package is accepted again.
// The file moves first: a package whose build was recorded but whose file
// stayed `trying.qelpkg` would be rolled back at the next start, and the
// old `current.qelpkg` refused as older than the recorded build. A failed
// save of the store is logged; the package stays installed.
//
// `failed` (the script failed fatally) removes `trying.qelpkg`, so the next
// start goes back to the installed package or the shipped bundle.
//
// Whichever comes first acts, under the trial's lock; every later call of
// either does nothing.
#pragma once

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
inline constexpr const char* kCannotRecordBuild = "updates: package {} build {} is installed, but its build is not recorded: {}";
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

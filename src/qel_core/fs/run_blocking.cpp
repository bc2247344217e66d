/*
 * Keeps one runner slot per thread, filled and restored by scopes, and lets hand_off choose
 * between that runner and a fresh thread.
 */
#include "qel_core/fs/run_blocking.h"

#include <system_error>
#include <thread>

#include "os/env/env.h"

namespace qel_core::fs {

namespace {
thread_local BlockingRunner g_runner;
}

// Scopes must end in reverse order on the thread that made them, since the destructor puts the
// previous runner back into its own thread's slot.
BlockingRunnerScope::BlockingRunnerScope(BlockingRunner runner) : previous_(std::exchange(g_runner, std::move(runner))) {}

BlockingRunnerScope::~BlockingRunnerScope() { g_runner = std::move(previous_); }

bool has_blocking_runner() { return static_cast<bool>(g_runner); }

std::optional<std::string> hand_off(std::function<void()> job) {
  if (g_runner) {
    g_runner(std::move(job));
    return std::nullopt;
  }
  try {
    std::thread([job = std::move(job)]() mutable {
      os::env::name_thread(kFilesThreadName);
      job();
    }).detach();
  } catch (const std::system_error& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace qel_core::fs

/*
 * Keeps one run record per thread, which needs no lock, and one restart path for the whole
 * process, which a mutex guards.
 */
#include "qel_platform_windows/app/run_state.h"

#include <mutex>
#include <utility>

namespace qel_platform_windows::app {
namespace {

std::mutex g_restart_path_mutex;
std::optional<std::string> g_restart_path;

}  // namespace

RunState& run_state() {
  thread_local RunState state;
  return state;
}

bool run_active() { return run_state().active; }

bool request_restart() {
  RunState& state = run_state();
  if (!state.active) return false;
  state.restart = true;
  return true;
}

void set_restart_path(std::optional<std::string> path) {
  std::lock_guard lock(g_restart_path_mutex);
  g_restart_path = std::move(path);
}

std::optional<std::string> restart_path() {
  std::lock_guard lock(g_restart_path_mutex);
  // The copy is made while the lock is held, so a later set_restart_path cannot change the
  // caller's text.
  return g_restart_path;
}

}  // namespace qel_platform_windows::app

/*
 * Keeps a library list and a hook function behind separate locks, so using one never blocks the
 * other. A store replaces the list and clears the expected flag under one lock, then wakes the
 * sleeping readers.
 */
#include "qel_engine/start_slots.h"

#include <condition_variable>
#include <mutex>

namespace qel_engine::start {
namespace {

std::shared_mutex g_library_lock;
std::optional<LibraryList> g_libraries;  // guarded by g_library_lock
bool g_libraries_expected = false;       // guarded by g_library_lock
// Readers wait with a shared_lock, which plain std::condition_variable does not accept.
std::condition_variable_any g_libraries_stored;

std::shared_mutex g_hook_lock;
StartHook g_hook = nullptr;  // guarded by g_hook_lock

}  // namespace

void store_libraries(LibraryList libraries) {
  std::optional<LibraryList> old;
  {
    std::unique_lock lock(g_library_lock);
    old = std::exchange(g_libraries, std::move(libraries));
    g_libraries_expected = false;
  }
  g_libraries_stored.notify_all();
  // `old` is released here, outside the lock.
}

void expect_libraries() {
  std::unique_lock lock(g_library_lock);
  g_libraries_expected = true;
}

std::optional<LibraryList> read_libraries() {
  std::shared_lock lock(g_library_lock);
  // Sleeping gives up the shared lock, so a store can get in.
  g_libraries_stored.wait(lock, [] { return !g_libraries_expected; });
  return g_libraries;
}

void store_start_hook(StartHook hook) {
  std::unique_lock lock(g_hook_lock);
  g_hook = hook;
}

StartHook read_start_hook() {
  std::shared_lock lock(g_hook_lock);
  return g_hook;
}

void reset_for_testing() {
  store_libraries({});
  {
    std::unique_lock lock(g_library_lock);
    // The store above left an empty list, which still counts as stored; after this, reads give
    // nullopt.
    g_libraries.reset();
    g_libraries_expected = false;
  }
  g_libraries_stored.notify_all();
  store_start_hook(nullptr);
}

}  // namespace qel_engine::start

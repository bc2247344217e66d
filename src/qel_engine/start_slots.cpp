#include "qel_engine/start_slots.h"

#include <mutex>

namespace qel_engine::start {
namespace {

std::shared_mutex g_library_lock;
std::optional<LibraryList> g_libraries;  // guarded by g_library_lock

std::shared_mutex g_hook_lock;
StartHook g_hook = nullptr;  // guarded by g_hook_lock

}  // namespace

void store_libraries(LibraryList libraries) {
  std::optional<LibraryList> old;
  {
    std::unique_lock lock(g_library_lock);
    old = std::exchange(g_libraries, std::move(libraries));
  }
  // `old` is released here, outside the lock.
}

std::optional<LibraryList> read_libraries() {
  std::shared_lock lock(g_library_lock);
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
    g_libraries.reset();
  }
  store_start_hook(nullptr);
}

}  // namespace qel_engine::start

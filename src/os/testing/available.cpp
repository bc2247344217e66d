/*
 * Keeps the names of switched-off features in a list under a mutex and mirrors its size in an
 * atomic, so that a check takes no lock while the list is empty. Whoever changes the list must
 * update the count under the same lock.
 */
#include "os/testing/available.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace os::testing {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_unavailable;  // guarded by g_mutex
std::atomic<size_t> g_unavailable_count{0};

}  // namespace

void set_available(Feature feature, bool is_available) {
  std::lock_guard lock(g_mutex);
  // Each name is listed at most once, so one switch-on undoes repeated switch-offs.
  const auto it = std::ranges::find(g_unavailable, feature.name);
  if (is_available && it != g_unavailable.end()) g_unavailable.erase(it);
  if (!is_available && it == g_unavailable.end()) g_unavailable.emplace_back(feature.name);
  g_unavailable_count.store(g_unavailable.size(), std::memory_order_relaxed);
}

bool available(Feature feature) {
  if (g_unavailable_count.load(std::memory_order_relaxed) == 0) return true;
  std::lock_guard lock(g_mutex);
  return std::ranges::find(g_unavailable, feature.name) == g_unavailable.end();
}

void reset_availability() {
  std::lock_guard lock(g_mutex);
  g_unavailable.clear();
  g_unavailable_count.store(0, std::memory_order_relaxed);
}

}  // namespace os::testing

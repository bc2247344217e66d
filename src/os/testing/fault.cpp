/*
 * Keeps armed faults in a list under a mutex, in arming order, with the list's size mirrored in an
 * atomic for the lock-free check. A module's take_fault uses up one call of the first entry that
 * fits.
 */
#include "os/testing/fault.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace os::testing {
namespace {

struct Armed {
  std::string point;
  std::string subject;
  uint32_t remaining;
  uint32_t code;
};

std::mutex g_armed_mutex;
std::vector<Armed> g_armed;            // guarded by g_armed_mutex
std::atomic<size_t> g_armed_count{0};  // g_armed.size(), for the cheap check

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

void fail_next(FaultPoint point, uint32_t count, uint32_t code, FaultFilter filter) {
  // A stored 0 would wrap to 0xFFFFFFFF at take_fault's first decrement instead of running out.
  if (count == 0) return;
  std::lock_guard lock(g_armed_mutex);
  // Entries are not merged: arming a point twice with code A, then once with B, gives matching
  // calls A, A, B.
  g_armed.push_back(Armed{std::string(point.name), std::move(filter.subject), count, code});
  g_armed_count.store(g_armed.size(), std::memory_order_relaxed);
}

void clear_faults() {
  std::lock_guard lock(g_armed_mutex);
  g_armed.clear();
  g_armed_count.store(0, std::memory_order_relaxed);
}

bool any_armed() { return g_armed_count.load(std::memory_order_relaxed) != 0; }

std::optional<uint32_t> take_fault(FaultPoint point, std::string_view subject) {
  if (g_armed_count.load(std::memory_order_relaxed) == 0) return std::nullopt;
  std::lock_guard lock(g_armed_mutex);
  for (auto it = g_armed.begin(); it != g_armed.end(); ++it) {
    if (it->point != point.name) continue;
    if (!it->subject.empty() && !equal_ascii_case_insensitive(it->subject, subject)) continue;
    // Copied before the erase below, which invalidates the iterator.
    const uint32_t code = it->code;
    if (--it->remaining == 0) g_armed.erase(it);
    g_armed_count.store(g_armed.size(), std::memory_order_relaxed);
    return code;
  }
  return std::nullopt;
}

}  // namespace os::testing

/*
 * Reads the process's CPU times from getrusage and its resident memory from /proc, and hands freed
 * heap memory back through malloc_trim. The two readers answer nullopt when a figure cannot be
 * read or a test injects a fault. The two trims raise their counter first and answer true whether
 * or not malloc_trim found anything to release.
 */
#include "os/env/process_figures.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace os::env {

namespace {
// Relaxed order is enough for both counters, as they guard no other data.
std::atomic<uint32_t> g_trims{0};
std::atomic<uint32_t> g_compactions{0};

std::chrono::nanoseconds of(const timeval& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}
}  // namespace

std::optional<ProcessTimes> process_times() {
  if (os::testing::take_fault(kFaultProcessFigures, "times")) return std::nullopt;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return ProcessTimes{of(usage.ru_stime), of(usage.ru_utime)};
}

std::optional<uint64_t> working_set_bytes() {
  if (os::testing::take_fault(kFaultProcessFigures, "working_set")) return std::nullopt;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return std::nullopt;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (read != 2) return std::nullopt;
  // statm counts in pages: 2560 resident pages of 4096 bytes make 10485760 bytes.
  return uint64_t{resident} * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

bool compact_heap() {
  g_compactions.fetch_add(1, std::memory_order_relaxed);
  // Every arena in turn, under its lock: the free chunks' whole pages are
  // given back (a thread heap keeps its end; the main heap's is cut).
  (void)malloc_trim(0);
  return true;
}

bool trim_working_set() {
  g_trims.fetch_add(1, std::memory_order_relaxed);
  (void)malloc_trim(0);
  return true;
}

uint32_t trim_count_for_testing() { return g_trims.load(std::memory_order_relaxed); }

uint32_t compact_count_for_testing() { return g_compactions.load(std::memory_order_relaxed); }

}  // namespace os::env

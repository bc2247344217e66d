#include "qel_util/heap_growth.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace qel_util::heap_growth {
namespace {

std::atomic<bool> widened{false};

}  // namespace

void begin_start_up_growth() {
  if (mallopt(M_TOP_PAD, static_cast<int>(kStartUpStep)) == 1) widened.store(true);
}

void end_start_up_growth() {
  if (widened.exchange(false)) (void)mallopt(M_TOP_PAD, static_cast<int>(kDefaultStep));
}

bool in_start_up_growth() { return widened.load(); }

size_t release_pages(void* data, size_t bytes) {
  if (data == nullptr || bytes == 0) return 0;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end <= begin) return 0;
  // Heap memory is private and anonymous: its released pages read as zero.
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) return 0;
  return end - begin;
}

bool prefault_pages(void* data, size_t bytes) {
  if (data == nullptr || bytes == 0) return true;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
  // The request (Linux 5.14) faults the range in as writes would, without
  // writing: the bytes of a partly covered page are left as they are.
  return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

size_t release_unused_stack() {
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return 0;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The frames in use lie above this one's locals; the call that releases
  // writes its own frame just below them, inside the page kept.
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(low);
  if (here <= begin + 2 * page || here > begin + size) return 0;
  const uintptr_t end = (here & ~(page - 1)) - page;
  return release_pages(low, end - begin);
}

}  // namespace qel_util::heap_growth

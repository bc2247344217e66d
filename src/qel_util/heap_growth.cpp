#include "qel_util/heap_growth.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace qel_util::heap_growth {
namespace {

std::atomic<bool> widened{false};
std::atomic<bool> heaps_made{false};

// The stack of a thread that makes a heap: its own mapping, unmapped after
// the join, so that the thread library keeps no cached stack of it.
constexpr size_t kMakerStack = size_t{64} << 10;
// Freeing a block of at least 64 KiB next to a thread heap's free end has
// the allocator cut that end back to the step then in force.
constexpr size_t kTrimmingBlock = size_t{64} << 10;

// What the makers and the thread that starts them share.
struct HeapMakers {
  std::mutex lock;
  std::condition_variable changed;
  size_t made = 0;   // makers holding their own heap
  bool cut = false;  // no step is in force: cut the free ends
};

// Keeps a block's request and release from being dropped as unused.
void keep(void* block) { asm volatile("" : : "r"(block) : "memory"); }

// A thread's first request makes its heap under the start-up step: the
// heap's whole 64 MiB is writable from then on. Once every maker holds its
// own heap (so that no two share one) and no step is in force, a block
// freed at the free end cuts it back to its last page: nothing beyond the
// heap's first page stays resident. The heap goes to the next thread
// started once the maker has ended; it grows as that thread asks, without
// a change of protection.
void* make_heap(void* argument) {
  auto* makers = static_cast<HeapMakers*>(argument);
  void* first = std::malloc(1);
  keep(first);
  {
    std::unique_lock held(makers->lock);
    ++makers->made;
    makers->changed.notify_all();
    makers->changed.wait(held, [&] { return makers->cut; });
  }
  void* trimming = std::malloc(kTrimmingBlock);
  keep(trimming);
  std::free(trimming);
  std::free(first);
  return nullptr;
}

size_t make_heaps(size_t count) {
  HeapMakers makers;
  struct Maker {
    pthread_t thread{};
    void* stack = MAP_FAILED;
    bool started = false;
  };
  Maker list[kMadeThreadHeaps];
  count = std::min(count, kMadeThreadHeaps);
  size_t started = 0;
  for (size_t i = 0; i < count; ++i) {
    Maker& maker = list[i];
    maker.stack = mmap(nullptr, kMakerStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pthread_attr_t attr;
    if (maker.stack == MAP_FAILED || pthread_attr_init(&attr) != 0) continue;
    maker.started = pthread_attr_setstack(&attr, maker.stack, kMakerStack) == 0 &&
                    pthread_create(&maker.thread, &attr, make_heap, &makers) == 0;
    pthread_attr_destroy(&attr);
    started += maker.started ? 1 : 0;
  }
  {
    std::unique_lock held(makers.lock);
    makers.changed.wait(held, [&] { return makers.made == started; });
    (void)mallopt(M_TOP_PAD, 0);
    makers.cut = true;
    makers.changed.notify_all();
  }
  for (Maker& maker : list) {
    if (maker.started) (void)pthread_join(maker.thread, nullptr);
    if (maker.stack != MAP_FAILED) munmap(maker.stack, kMakerStack);
  }
  return started;
}

}  // namespace

void begin_start_up_growth() {
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
  if (mallopt(M_TOP_PAD, static_cast<int>(kStartUpStep)) == 1) widened.store(true);
}

size_t make_thread_heaps() {
  if (!widened.load() || heaps_made.exchange(true)) return 0;
  const size_t made = make_heaps(kMadeThreadHeaps);
  // The main heap keeps the start-up step until start-up ends.
  (void)mallopt(M_TOP_PAD, static_cast<int>(kStartUpStep));
  return made;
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

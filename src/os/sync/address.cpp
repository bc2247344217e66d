/*
 * Lets threads sleep until a 32-bit atomic is changed and woken, by one of two routes chosen at
 * each wait. With the real clock installed the kernel's futex compares and sleeps; otherwise the
 * waiter puts a stack-allocated Sleeper into a hashed bucket and sleeps on the installed source. A
 * waker does not know which route a waiter took, so it serves both. Wakers must store the new
 * value before they wake, since both routes rely on that order to catch a change.
 */
#include "os/sync/address.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "os/clock/source.h"
#include "os/sync/sync_values.h"
#include "os/sync/waitable.h"

namespace os::sync {
namespace {

// The futex call reads the atomic as a plain 32-bit word, so the two must have the same size.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* futex_word(const std::atomic<uint32_t>& address) {
  return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&address));
}

// Sleepers on a source other than the real one, hashed by address.
struct Sleeper {
  const void* address;
  clock::WakeToken* token;
  Sleeper* next;
};
struct Bucket {
  std::mutex mutex;
  Sleeper* sleepers = nullptr;
};
constexpr size_t kBuckets = 64;
// Allocated once and never destroyed, so threads that still wait or wake during process exit find
// a live table.
std::array<Bucket, kBuckets>& buckets() {
  static auto* const table = new std::array<Bucket, kBuckets>();
  return *table;
}
// The shift drops the two alignment bits, so neighbouring words use neighbouring buckets: 0x1000
// gives 0 and 0x1004 gives 1. Words 256 bytes apart share a bucket, which is why wake compares
// addresses too.
Bucket& bucket_of(const void* address) {
  return buckets()[(reinterpret_cast<uintptr_t>(address) >> 2) % kBuckets];
}

bool futex_wait(const std::atomic<uint32_t>& address, uint32_t undesired, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (address.load(std::memory_order_acquire) != undesired) return true;
    timespec relative{};
    timespec* timeout = nullptr;
    if (timeout_ms != INFINITE) {
      // The futex takes a relative time-out, so the time left is worked out anew on each pass; an
      // interrupted wait does not start its full time again. 1500 ms left becomes 1 s and
      // 500,000,000 ns.
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      relative.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      relative.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeout = &relative;
    }
    const long rc = ::syscall(SYS_futex, futex_word(address), FUTEX_WAIT_PRIVATE, undesired, timeout, nullptr, 0);
    if (rc == 0) return true;  // woken (callers re-check their value, as on Windows)
    if (errno == ETIMEDOUT) return false;
    if (errno == EAGAIN) return true;  // the value changed before the sleep
    // EINTR: sleep again for the time left.
  }
}

bool source_wait(const std::atomic<uint32_t>& address, uint32_t undesired, uint32_t timeout_ms) {
  const clock::Instant deadline = deadline_after(timeout_ms);
  Bucket& bucket = bucket_of(&address);
  clock::WakeToken token;
  Sleeper self{&address, &token, nullptr};
  {
    std::lock_guard lock(bucket.mutex);
    // Compared under the bucket lock: either this load sees the new value, or the sleeper is
    // listed before the waker's scan and gets its token woken.
    if (address.load(std::memory_order_acquire) != undesired) return true;
    self.next = bucket.sleepers;
    bucket.sleepers = &self;
  }
  clock::wait_until_on_installed(deadline, token);
  // self and token live on this stack frame, so the entry must leave the list before returning.
  // Taking the lock also waits out a waker that is still using them.
  std::lock_guard lock(bucket.mutex);
  for (Sleeper** link = &bucket.sleepers; *link != nullptr; link = &(*link)->next) {
    if (*link == &self) {
      *link = self.next;
      break;
    }
  }
  return token.woken() || clock::source().now() < deadline;
}

void wake(const std::atomic<uint32_t>& address, bool all) {
  ::syscall(SYS_futex, futex_word(address), FUTEX_WAKE_PRIVATE, all ? INT32_MAX : 1, nullptr, nullptr, 0);
  Bucket& bucket = bucket_of(&address);
  std::lock_guard lock(bucket.mutex);
  for (Sleeper* s = bucket.sleepers; s != nullptr; s = s->next) {
    // A sleeper already woken may not have unlinked itself yet. Skipping it lets two single wakes
    // in a row reach two different sleepers.
    if (s->address != &address || s->token->woken()) continue;
    s->token->wake();
    if (!all) break;
  }
}

}  // namespace

bool wait_on_address(const std::atomic<uint32_t>& address, uint32_t undesired, uint32_t timeout_ms) {
  if (address.load(std::memory_order_acquire) != undesired) return true;
  if (timeout_ms == 0) return false;
  if (clock::real_source_installed()) return futex_wait(address, undesired, timeout_ms);
  return source_wait(address, undesired, timeout_ms);
}

void wake_by_address_single(const std::atomic<uint32_t>& address) { wake(address, false); }
void wake_by_address_all(const std::atomic<uint32_t>& address) { wake(address, true); }

}  // namespace os::sync

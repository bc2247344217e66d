#include "qel_util/page_warmer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "qel_util/heap_growth.h"
#include "qel_util/thread.h"

namespace qel_util::page_warmer {
namespace {

std::atomic<bool> refused{false};

struct Range {
  void* data;
  size_t bytes;
};

// Once its queue is empty the thread keeps looking at it this long before
// it sleeps. An allocator filling block after block submits the next within
// tens of microseconds, and a submission that wakes a sleeping thread costs
// the submitter (the thread the warmer works for) a system call and the
// wake-up of another CPU: about 7 µs a block in a virtual machine, a tenth
// of the engine's time while a start makes its nodes. The look sleeps
// between its steps rather than spinning: a spin held a CPU the whole time
// a start made its nodes (a third of the 100,000-element page's CPU
// samples were its yields). Its first steps are short, since the next
// block of a burst comes within tens of microseconds, and each is twice
// the one before, so that a look that finds nothing wakes a few times
// only (each wake of a sleeping thread costs several microseconds in a
// virtual machine).
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(500);
constexpr auto kFirstLookStep = std::chrono::microseconds(10);
// The thread's timer slack, so that a look's sleep ends near its step (the
// default slack, 50 µs, would stretch each look to about 70 µs).
constexpr unsigned long kTimerSlackNanoseconds = 2'000;

// Never destroyed: the detached thread waits on it until the process ends.
class Warmer {
 public:
  bool start() {
    if (refused.load() || !worth_a_thread(usable_cpus())) return false;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  bool submit(void* data, size_t bytes) {
    bool asleep = false;
    {
      std::lock_guard lock(mutex_);
      if (count_ == kQueueRanges) return false;
      queue_[(first_ + count_) % kQueueRanges] = Range{data, bytes};
      ++count_;
      queued_.store(count_, std::memory_order_release);
      asleep = asleep_;
    }
    if (asleep) work_.notify_one();
    return true;
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0 && !busy_; });
  }

 private:
  void run() {
    thread::set_current_name("qel-pages");
    // Only on CPU time that no other thread wants: the work is ahead of
    // the threads it serves, and on cores that other processes share a
    // warmer of the same weight took turns of up to a few milliseconds from
    // them while a start built its page (a CPU that runs only this thread
    // counts as free for a thread that wakes). Its pages then come on first
    // write, as without a warmer.
    {
      sched_param param{};
      (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
      (void)prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds, 0, 0, 0);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      if (count_ == 0) {
        lock.unlock();
        look_for_work();
        lock.lock();
        asleep_ = true;
        work_.wait(lock, [this] { return count_ != 0; });
        asleep_ = false;
      }
      const Range range = queue_[first_];
      first_ = (first_ + 1) % kQueueRanges;
      --count_;
      queued_.store(count_, std::memory_order_relaxed);
      busy_ = true;
      lock.unlock();
      // An error (the range unmapped meanwhile, or no kernel support) only
      // leaves the pages to come on first write.
      (void)heap_growth::prefault_pages(range.data, range.bytes);
      lock.lock();
      busy_ = false;
      if (count_ == 0) idle_.notify_all();
    }
  }

  // Until a range is queued or kLookBeforeSleeping has passed, looking
  // after kFirstLookStep, then after steps twice as long each time.
  void look_for_work() const {
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstLookStep);
    for (auto now = std::chrono::steady_clock::now(); queued_.load(std::memory_order_acquire) == 0 && now < until;
         now = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(std::min(step, until - now));
      step *= 2;
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::array<Range, kQueueRanges> queue_{};
  size_t first_ = 0;
  size_t count_ = 0;
  // count_, for the look before sleeping, which holds no lock.
  std::atomic<size_t> queued_{0};
  // The thread waits on work_: a submission wakes it.
  bool asleep_ = false;
  bool busy_ = false;
};

// The warmer, started at the first call; null when its thread could not
// be made.
Warmer* warmer() {
  static Warmer* const instance = [] {
    auto* made = new Warmer();
    if (made->start()) return made;
    delete made;
    return static_cast<Warmer*>(nullptr);
  }();
  return instance;
}

}  // namespace

bool submit(void* data, size_t bytes) noexcept {
  Warmer* w = warmer();
  return w != nullptr && w->submit(data, bytes);
}

size_t usable_cpus() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<size_t>(CPU_COUNT(&set));
}

bool worth_a_thread(size_t usable_cpus) noexcept { return usable_cpus != 1; }

bool available() noexcept { return warmer() != nullptr; }

void wait_until_idle() noexcept {
  if (Warmer* w = warmer()) w->wait_until_idle();
}

void refuse_start_for_tests() noexcept { refused.store(true); }

}  // namespace qel_util::page_warmer

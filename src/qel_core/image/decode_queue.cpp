/*
 * Keeps decode jobs in a map sorted by priority and sequence, from which threads take the last
 * entry. A push stores the job under the mutex and wakes a waiting thread, which erases the entry
 * under the same mutex and runs the job after unlocking. Because cancelling also erases under that
 * mutex, a job is either removed or run, not both.
 */
#include "qel_core/image/decode_queue.h"

#include <algorithm>
#include <optional>


#include "os/env/env.h"

namespace qel_core::image {
unsigned decode_thread_count(uint32_t processors) {
  // A system that cannot tell counts as two processors.
  const uint32_t known = processors == 0 ? 2 : processors;
  // known is at least 1, so the subtraction cannot wrap: 1 gives 0, raised to 1, and 8 gives 7,
  // lowered to 4.
  return std::clamp<uint32_t>(known - 1, 1, 4);
}

DecodeQueue& DecodeQueue::process() {
  static DecodeQueue* queue = new DecodeQueue();  // lives as long as its threads
  return *queue;
}

void DecodeQueue::push(uint8_t priority, uint64_t sequence, DecodeJobFn job) {
  {
    std::lock_guard lock(mutex_);
    // A pair already queued has its job replaced, and the earlier one never runs.
    jobs_.insert_or_assign({priority, sequence}, std::move(job));
  }
  wake_.notify_one();
}

bool DecodeQueue::remove(uint8_t priority, uint64_t sequence) {
  std::optional<DecodeJobFn> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find({priority, sequence});
    if (it == jobs_.end()) return false;
    removed = std::move(it->second);
    jobs_.erase(it);
  }
  return true;  // dropped here, outside the lock
}

// The caller must hold mutex_.
std::optional<DecodeJobFn> DecodeQueue::take_last_locked() {
  if (jobs_.empty()) return std::nullopt;
  auto last = std::prev(jobs_.end());
  DecodeJobFn job = std::move(last->second);
  jobs_.erase(last);
  return job;
}

unsigned DecodeQueue::start_threads() {
  // Concurrent callers wait here until the first has finished, so the count below is set.
  std::call_once(started_, [this] {
    const unsigned count = threads_ != 0 ? threads_ : decode_thread_count(os::env::processor_count());
    started_threads_ = start_loader_threads(starter_, thread_prefix_, count,
                                            [this](unsigned) -> ThreadBody { return [this] { thread_main(); }; });
  });
  return started_threads_;
}

void DecodeQueue::thread_main() {
  for (;;) {
    std::optional<DecodeJobFn> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      job = take_last_locked();
    }
    if (job) (*job)();
  }
}

size_t DecodeQueue::run_all_for_testing() {
  size_t ran = 0;
  for (;;) {
    std::optional<DecodeJobFn> job;
    {
      std::lock_guard lock(mutex_);
      job = take_last_locked();
    }
    // Jobs run unlocked and may push more, which this loop then runs too.
    if (!job) return ran;
    (*job)();
    ++ran;
  }
}

size_t DecodeQueue::size_for_testing() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace qel_core::image

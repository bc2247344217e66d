/*
 * Shares waiting I/O jobs among threads under a total limit and a limit for each host. A push adds
 * to the pending map; a thread picks a job and counts it in one locked step, runs it unlocked,
 * then gives its slot back through finish. Every pick must be matched by one finish with the same
 * host key, or the slot stays taken.
 */
#include "qel_core/image/io_queue.h"

#include <optional>

namespace qel_core::image {

IoQueue& IoQueue::process() {
  static IoQueue* queue = [] {
    auto* q = new IoQueue();  // lives as long as its threads
    q->start_threads();
    return q;
  }();
  return *queue;
}

uint64_t IoQueue::push(uint8_t priority, std::string host_key, Job job) {
  uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    sequence = next_sequence_++;
    pending_.emplace(sequence, Pending{priority, std::move(host_key), std::move(job)});
  }
  wake_.notify_all();
  return sequence;
}

bool IoQueue::remove(uint64_t sequence) {
  std::optional<Pending> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(sequence);
    if (it == pending_.end()) return false;
    removed = std::move(it->second);
    pending_.erase(it);
  }
  return true;  // the job is dropped here, outside the lock
}

bool IoQueue::set_priority(uint64_t sequence, uint8_t priority) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(sequence);
  if (it == pending_.end()) return false;
  it->second.priority = priority;
  return true;
}

bool IoQueue::take_locked(Picked& out) {
  if (in_flight_ >= kInFlight) return false;
  auto best = pending_.end();
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!it->second.host_key.empty()) {
      const auto count = per_host_.find(it->second.host_key);
      // A job of a full host is passed over, not waited for, so later jobs of other hosts can
      // still start.
      if (count != per_host_.end() && count->second >= kPerHost) continue;
    }
    // The map runs in queue order: a later job wins only by a higher
    // priority.
    if (best == pending_.end() || it->second.priority > best->second.priority) best = it;
  }
  if (best == pending_.end()) return false;
  out.host_key = std::move(best->second.host_key);
  out.job = std::move(best->second.job);
  pending_.erase(best);
  ++in_flight_;
  // The key was moved into out and its entry erased, so the count must use out.host_key.
  if (!out.host_key.empty()) ++per_host_[out.host_key];
  return true;
}

void IoQueue::finish(const std::string& host_key) {
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
    if (!host_key.empty()) {
      auto it = per_host_.find(host_key);
      // Dropping a count that reaches zero keeps the map to hosts with running jobs.
      if (it != per_host_.end() && --it->second == 0) per_host_.erase(it);
    }
  }
  // The freed slot may let a job start that was queued long ago, and no push would announce it.
  wake_.notify_all();
}

unsigned IoQueue::start_threads() {
  std::call_once(started_, [this] {
    started_threads_ = start_loader_threads(starter_, thread_prefix_, threads_,
                                            [this](unsigned) -> ThreadBody { return [this] { thread_main(); }; });
  });
  return started_threads_;
}

void IoQueue::thread_main() {
  for (;;) {
    Picked picked;
    {
      std::unique_lock lock(mutex_);
      // The predicate itself takes the job, so when the wait ends picked is filled and counted.
      wake_.wait(lock, [&] { return take_locked(picked); });
    }
    picked.job();
    // Destroys the job and what it captured before its slot is given back, and outside the lock.
    picked.job = nullptr;
    finish(picked.host_key);
  }
}

unsigned IoQueue::running_for_testing() {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

size_t IoQueue::waiting_for_testing() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace qel_core::image

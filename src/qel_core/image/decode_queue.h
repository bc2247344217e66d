// The image loader's decode queue and its decode threads
// ("qel-image-decode-N"): jobs ordered by (priority, sequence); a thread
// takes the largest pair first, that is the highest priority and, within
// it, the most recently queued job. A queued job can be taken out again
// (a cancel) as long as no thread has started it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <atomic>
#include <string>
#include <utility>

#include "qel_core/image/loader_threads.h"

namespace qel_core::image {

using DecodeJobFn = std::move_only_function<void()>;

// Decoding is CPU work that leaves a processor to the rest: one thread for
// each processor but one, at least one, at most four (0 processors, a
// system that cannot tell, count as two).
unsigned decode_thread_count(uint32_t processors);

class DecodeQueue {
 public:
  // Threads named `thread_prefix` and a number; 0 threads: as many as
  // `decode_thread_count` gives for this machine's processors; started
  // through `starter` (none: the system's).
  explicit DecodeQueue(std::string thread_prefix = "qel-image-decode-", unsigned threads = 0,
                       ThreadStarter starter = {})
      : thread_prefix_(std::move(thread_prefix)), threads_(threads), starter_(std::move(starter)) {}
  // The process's decode queue; its threads start with `start_threads`.
  static DecodeQueue& process();

  // The next queue sequence (the value before the increment).
  uint64_t next_sequence() { return sequence_.fetch_add(1, std::memory_order_relaxed); }
  // Queues the job under (priority, sequence) and wakes one thread.
  void push(uint8_t priority, uint64_t sequence, DecodeJobFn job);
  // Removes the job when it is still queued; answers whether it was (the
  // job is dropped unrun).
  bool remove(uint8_t priority, uint64_t sequence);
  // Starts the decode threads once (later calls do nothing); one that
  // cannot start is logged and skipped. Answers how many the first call
  // started.
  unsigned start_threads();

  // For tests: runs queued jobs on the caller's thread, largest first, until
  // none is left; answers how many ran.
  size_t run_all_for_testing();
  size_t size_for_testing();

 private:
  std::optional<DecodeJobFn> take_last_locked();
  void thread_main();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<uint8_t, uint64_t>, DecodeJobFn> jobs_;  // guarded by mutex_
  std::atomic<uint64_t> sequence_{0};
  std::once_flag started_;
  unsigned started_threads_ = 0;
  const std::string thread_prefix_;
  const unsigned threads_;
  const ThreadStarter starter_;
};

}  // namespace qel_core::image

// The image loader's I/O threads ("qel-image-io-0" to "-5") and the queue
// they share. A thread takes the next job only while fewer than six run,
// and a job with a host only while fewer than four of that host run; among
// the jobs that may start, the highest priority wins and, within it, the
// one queued first. A queued job can be taken out again (a cancel) until a
// thread has picked it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "qel_core/image/loader_threads.h"

namespace qel_core::image {

class IoQueue {
 public:
  using Job = std::move_only_function<void()>;
  static constexpr unsigned kThreads = 6;
  static constexpr unsigned kInFlight = 6;
  static constexpr unsigned kPerHost = 4;

  // Threads named `thread_prefix` and a number, started through `starter`
  // (none: the system's).
  explicit IoQueue(std::string thread_prefix = "qel-image-io-", unsigned threads = kThreads,
                   ThreadStarter starter = {})
      : thread_prefix_(std::move(thread_prefix)), threads_(threads), starter_(std::move(starter)) {}
  // The process's queue, its threads started.
  static IoQueue& process();

  // Queues the job; an empty host key is never limited. Answers the job's
  // sequence, by which `remove` finds it.
  uint64_t push(uint8_t priority, std::string host_key, Job job);
  // Takes the job out when no thread has picked it; answers whether it did.
  bool remove(uint64_t sequence);
  // Gives a job still waiting another priority; answers whether it waited.
  bool set_priority(uint64_t sequence, uint8_t priority);
  // Starts the threads once (later calls do nothing); one that cannot
  // start is logged and skipped. Answers how many the first call started.
  unsigned start_threads();

  // For tests: the jobs running and waiting.
  unsigned running_for_testing();
  size_t waiting_for_testing();

 private:
  struct Pending {
    uint8_t priority;
    std::string host_key;
    Job job;
  };
  struct Picked {
    std::string host_key;
    Job job;
  };
  bool take_locked(Picked& out);
  void finish(const std::string& host_key);
  void thread_main();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_:
  std::map<uint64_t, Pending> pending_;  // by sequence: the first queued first
  std::unordered_map<std::string, unsigned> per_host_;
  unsigned in_flight_ = 0;
  uint64_t next_sequence_ = 0;
  std::once_flag started_;
  unsigned started_threads_ = 0;
  const std::string thread_prefix_;
  const unsigned threads_;
  const ThreadStarter starter_;
};

}  // namespace qel_core::image

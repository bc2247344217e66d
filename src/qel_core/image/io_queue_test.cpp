/*
 * Runs the I/O queue on real threads and checks its limits, its order and its handling of threads
 * that fail to start. Jobs made by Gate record their name and then block, so a test can fill every
 * slot, queue more work and free one slot at a time to see which job follows. Each gate is static
 * and each queue is never deleted, because the threads go on using them after the test body
 * returns.
 */
#include "qel_core/image/io_queue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/image/decode_queue.h"
#include "qel_util/log.h"

namespace qel_core::image {
namespace {

// Jobs that hold their thread until released by name, recorded as they
// start.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> released;
  bool all = false;
  std::vector<std::string> started;

  IoQueue::Job held(std::string name) {
    return [this, name = std::move(name)] {
      // The wait below gives up this mutex, so other held jobs can record their start while this
      // one blocks.
      std::unique_lock lock(mutex);
      started.push_back(name);
      changed.notify_all();
      // Released names are kept, so a release that comes before the job starts still lets it
      // through.
      changed.wait(lock, [&] { return all || released.contains(name); });
    };
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex);
    released.insert(name);
    changed.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex);
    all = true;
    changed.notify_all();
  }
  bool wait_started(size_t n) {
    std::unique_lock lock(mutex);
    // The time limit turns a job that never starts into a failed test instead of a hang.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= n; });
  }
};

// The queues of these tests outlive them: their threads never end.
IoQueue& new_queue(unsigned threads) {
  auto* queue = new IoQueue("test-io-", threads);
  queue->start_threads();
  return *queue;
}

TEST(IoQueue, AFifthLoadOfAHostWaitsWhileOthersProceed) {
  IoQueue& queue = new_queue(6);
  static Gate gate;
  // Five jobs share a host whose limit is four, while six threads leave two free for the rest.
  for (int i = 0; i < 5; ++i) queue.push(1, "cdn.h", gate.held("cdn" + std::to_string(i)));
  queue.push(1, "", gate.held("file"));
  // Four jobs of the host and the one without a host make five.
  ASSERT_TRUE(gate.wait_started(5));
  // Gives a fifth job of the host time to start wrongly before the counts are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started.size(), 5u);
    EXPECT_EQ(std::ranges::count(gate.started, std::string("cdn4")), 0) << "the fifth of its host waits";
    EXPECT_EQ(std::ranges::count(gate.started, std::string("file")), 1);
  }
  EXPECT_EQ(queue.waiting_for_testing(), 1u);
  // The host falls from four running jobs to three, which admits the waiting one.
  gate.release("cdn0");
  ASSERT_TRUE(gate.wait_started(6));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started.back(), "cdn4");
  }
  gate.release_all();
}

TEST(IoQueue, SixRunAtMostAndTheHighestPriorityThenTheFirstQueuedGoesNext) {
  // With more threads than slots, only the queue's own limit can hold the count at six.
  IoQueue& queue = new_queue(8);
  static Gate gate;
  // Six different hosts keep the limit for each host out of this test.
  for (int i = 0; i < 6; ++i) queue.push(1, "h" + std::to_string(i), gate.held("busy" + std::to_string(i)));
  ASSERT_TRUE(gate.wait_started(6));
  queue.push(1, "", gate.held("first"));
  queue.push(1, "", gate.held("second"));
  queue.push(2, "", gate.held("urgent"));
  const uint64_t dropped = queue.push(3, "", gate.held("cancelled"));
  EXPECT_TRUE(queue.remove(dropped));
  EXPECT_FALSE(queue.remove(dropped));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(queue.running_for_testing(), 6u) << "eight threads, six at once";
  // Frees one slot per round and waits for its successor, so the start order is the pick order:
  // busy0 makes way for urgent, busy1 for first, busy2 for second.
  for (size_t n = 7; n <= 9; ++n) {
    gate.release("busy" + std::to_string(n - 7));
    ASSERT_TRUE(gate.wait_started(n));
  }
  {
    std::lock_guard lock(gate.mutex);
    // The first six are skipped, since they may start in any order.
    EXPECT_EQ(std::vector<std::string>(gate.started.begin() + 6, gate.started.end()),
              (std::vector<std::string>{"urgent", "first", "second"}));
  }
  gate.release_all();
}

TEST(IoQueue, AWaitingJobCanBeGivenAHigherPriority) {
  IoQueue& queue = new_queue(6);
  static Gate gate;
  for (int i = 0; i < 6; ++i) queue.push(1, "", gate.held("busy" + std::to_string(i)));
  ASSERT_TRUE(gate.wait_started(6));
  // With priority 2 against 1 this job would go next if the other were not raised to 3.
  queue.push(2, "", gate.held("queued first"));
  const uint64_t raised = queue.push(1, "", gate.held("raised"));
  EXPECT_TRUE(queue.set_priority(raised, 3));
  gate.release("busy0");
  ASSERT_TRUE(gate.wait_started(7));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started.back(), "raised");
  }
  // A picked job has left the pending map, so its sequence is no longer found.
  EXPECT_FALSE(queue.set_priority(raised, 9)) << "picked already";
  gate.release_all();
}

// Threads that cannot start are logged one by one and skipped; the queue
// runs its jobs on the threads that did start, each named as asked.
TEST(LoaderThreads, AThreadThatCannotStartIsLoggedAndTheOthersServe) {
  components::testing::LineLogger logger;
  qel_util::log::reset_for_testing();
  qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
  static std::mutex tried_mutex;
  static std::vector<std::string> tried;
  // Records each name before deciding, so the refused attempt is listed too.
  const ThreadStarter refuse_middle = [](const std::string& name, ThreadBody body) -> std::expected<void, std::string> {
    {
      std::lock_guard lock(tried_mutex);
      tried.push_back(name);
    }
    if (name == "seam-io-1") return std::unexpected(std::string("Resource temporarily unavailable"));
    return start_system_thread(name, std::move(body));
  };
  auto* queue = new IoQueue("seam-io-", 3, refuse_middle);  // its threads never end
  EXPECT_EQ(queue->start_threads(), 2u);
  EXPECT_EQ(queue->start_threads(), 2u) << "started once";
  // A refused number is not used again: the third thread is still seam-io-2.
  EXPECT_EQ(tried, (std::vector<std::string>{"seam-io-0", "seam-io-1", "seam-io-2"}));
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].level, qel_util::log::Level::Error);
  EXPECT_EQ(logger.lines[0].target, "qel_core::image::loader");
  EXPECT_EQ(logger.lines[0].message, "cannot start an image loader thread: Resource temporarily unavailable");

  static Gate gate;
  static std::mutex names_mutex;
  static std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    IoQueue::Job held = gate.held("job" + std::to_string(i));
    // Calling a Job needs a non-const object, so the lambda that owns one must be mutable.
    queue->push(1, "", [held = std::move(held)]() mutable {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(names_mutex);
        // The name is stored before held() reports the start, so both names are in once the gate
        // has counted two.
        names.insert(name);
      }
      held();
    });
  }
  // Each job blocks its thread, so two starts prove two separate threads.
  ASSERT_TRUE(gate.wait_started(2)) << "both started threads serve";
  {
    std::lock_guard lock(names_mutex);
    EXPECT_EQ(names, (std::set<std::string>{"seam-io-0", "seam-io-2"}));
  }
  gate.release_all();

  // No decode thread at all: each refusal is logged, the jobs stay queued.
  logger.lines.clear();
  // Kept for the process's life, as the queues with threads are (a queue
  // is never destroyed; with no thread nothing else refers to this one).
  static DecodeQueue* const decodes =
      new DecodeQueue("seam-decode-", 2, [](const std::string&, ThreadBody) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Cannot allocate memory"));
      });
  EXPECT_EQ(decodes->start_threads(), 0u);
  // With no thread to wake, the push only stores the job.
  decodes->push(1, decodes->next_sequence(), [] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(decodes->size_for_testing(), 1u);
  // Two threads were asked for and each refusal logs one line.
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_EQ(logger.lines[1].message, "cannot start an image loader thread: Cannot allocate memory");
  qel_util::log::reset_for_testing();
}

}  // namespace
}  // namespace qel_core::image

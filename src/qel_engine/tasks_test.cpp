/*
 * Checks that the runtime starts lazily and only once, that a provider and a given handle reach
 * the same one, and that tasks, timers and blocking jobs run on its named threads. A started
 * runtime lasts as long as its process, so the tests that need a known starting point run in a
 * child process, while the others share one runtime and must tolerate pool threads left by earlier
 * tests.
 */
#include "qel_engine/tasks.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "qel_util/thread.h"

namespace qel_engine {
namespace {

// Each entry of /proc/self/task is one live thread, whose comm file holds its name. Linux keeps at
// most 15 characters of a name, so a longer `name` would never match.
size_t threads_named(const std::string& name) {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++count;
  }
  return count;
}

// The runtime is one per process and starts on first use. The tests of the
// first use run their body in a fresh process of this program (the
// "threadsafe" death-test style re-executes it), so they hold however the
// program is run, and whatever ran before them; the body's checks decide the
// child's exit status.
void in_fresh_process(bool (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(TasksRuntime, NoThreadExistsUntilTheFirstRequest) {
  in_fresh_process([] {
    RuntimeHandleSource source = RuntimeHandleSource::provider();
    return source.is_provider() && threads_named("qel-tasks") == 0;
  });
}

TEST(TasksRuntime, ConcurrentFirstCallsYieldOneRuntimeWithTwoWorkers) {
  in_fresh_process([] {
    // A gate: the calling threads block on the shared future, so that their first calls to
    // `tasks_runtime` overlap instead of running one by one.
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    std::vector<std::future<TasksRuntime*>> calls;
    for (int i = 0; i < 8; ++i) {
      calls.push_back(std::async(std::launch::async, [ready] {
        ready.wait();
        return tasks_runtime().get();
      }));
    }
    go.set_value();
    TasksRuntime* first = calls[0].get();
    bool same = true;
    for (size_t i = 1; i < calls.size(); ++i) same = same && calls[i].get() == first;
    // The exact count holds because start-up waits until both workers are named, and no blocking
    // job has added a pool thread.
    return same && threads_named("qel-tasks") == kTasksWorkerCount;
  });
}

TEST(TasksRuntime, ProviderAndHandleReachTheSameRuntime) {
  RuntimeHandleSource provider = RuntimeHandleSource::provider();
  auto from_provider = provider.get();
  ASSERT_TRUE(from_provider.has_value());
  RuntimeHandleSource given = RuntimeHandleSource::handle(tasks_runtime());
  EXPECT_EQ(given.get()->get(), from_provider->get());
  EXPECT_FALSE(RuntimeHandleSource::none().get().has_value());
  // Unlike get(), which left the source a provider, this call turns it into a handle source.
  auto taken = provider.take_handle();
  EXPECT_FALSE(provider.is_provider());
  EXPECT_EQ(taken->get(), from_provider->get());
}

TEST(TasksRuntime, TasksAndTimersRunOnWorkerThreads) {
  auto runtime = tasks_runtime();
  std::promise<std::string> name;
  runtime->spawn([&] { name.set_value(qel_util::thread::current_name()); });
  EXPECT_EQ(name.get_future().get(), "qel-tasks");

  asio::steady_timer timer(runtime->io(), std::chrono::milliseconds(20));
  std::promise<std::string> fired;
  const auto start = std::chrono::steady_clock::now();
  timer.async_wait([&](const std::error_code&) { fired.set_value(qel_util::thread::current_name()); });
  EXPECT_EQ(fired.get_future().get(), "qel-tasks");
  // `start` is read after the timer's 20 ms began, so the measured wait can be slightly shorter;
  // 15 ms leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

TEST(TasksRuntime, BlockingJobsRunInParallelOnNamedPoolThreads) {
  auto runtime = tasks_runtime();
  constexpr int kJobs = 6;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> misnamed{0};
  std::vector<std::promise<void>> done(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    runtime->spawn_blocking([&, i] {
      if (qel_util::thread::current_name() != "qel-tasks") ++misnamed;
      const int now = ++inside;
      int seen = most.load();
      // Raises `most` to `now`. A failed exchange reloads `seen`, so the loop ends once this value
      // is stored or another job has recorded one at least as high.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Keeps each job inside long enough for all six to overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      --inside;
      done[i].set_value();
    });
  }
  for (auto& d : done) d.get_future().wait();
  EXPECT_EQ(misnamed.load(), 0);
  EXPECT_EQ(most.load(), kJobs);  // blocking jobs never wait for one another
  // A lower bound, since idle threads from earlier jobs may still be counted.
  EXPECT_GE(runtime->blocking_threads_for_testing(), static_cast<size_t>(kJobs));
  EXPECT_EQ(threads_named("qel-tasks"), kTasksWorkerCount + runtime->blocking_threads_for_testing());
}

}  // namespace
}  // namespace qel_engine

#include "qel_engine/tasks.h"

#include <latch>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <fmt/core.h>

#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace qel_engine {
namespace {

constexpr std::string_view kStartFailure = "the tasks' runtime starts";
constexpr auto kBlockingIdleTime = std::chrono::seconds(10);

}  // namespace

struct TasksRuntime::BlockingPool {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;  // guarded by mutex
  size_t threads = 0;                      // guarded by mutex
  size_t idle = 0;                         // guarded by mutex

  void run_thread() {
    qel_util::thread::set_current_name(kTasksThreadName);
    std::unique_lock lock(mutex);
    for (;;) {
      if (jobs.empty()) {
        ++idle;
        const bool woken = wake.wait_for(lock, kBlockingIdleTime, [&] { return !jobs.empty(); });
        --idle;
        if (!woken) break;
      }
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job held before waiting again
      lock.lock();
    }
    --threads;
  }
};

TasksRuntime::TasksRuntime() : blocking_(std::make_unique<BlockingPool>()) {}

// The runtime is never stopped; it only goes with the process.
TasksRuntime::~TasksRuntime() = default;

void TasksRuntime::start() {
  auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor());
  // Start-up returns once every worker is named and running, so whoever
  // asked for the runtime finds its threads in place.
  auto named = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(kTasksWorkerCount));
  for (size_t i = 0; i < kTasksWorkerCount; ++i) {
    std::thread([this, guard, named] {
      qel_util::thread::set_current_name(kTasksThreadName);
      named->count_down();
      io_.run();
    }).detach();
  }
  named->wait();
}

void TasksRuntime::spawn_blocking(std::function<void()> job) {
  BlockingPool& pool = *blocking_;
  std::unique_lock lock(pool.mutex);
  pool.jobs.push_back(std::move(job));
  if (pool.idle >= pool.jobs.size() || pool.threads >= kTasksBlockingThreadLimit) {
    pool.wake.notify_one();
    return;
  }
  ++pool.threads;
  lock.unlock();
  try {
    std::thread([&pool] { pool.run_thread(); }).detach();
  } catch (const std::exception&) {
    // No new thread: the job waits for a running one, or stays queued when
    // none exists; the pool's bookkeeping is put back either way.
    std::lock_guard relock(pool.mutex);
    --pool.threads;
  }
}

size_t TasksRuntime::blocking_threads_for_testing() const {
  std::lock_guard lock(blocking_->mutex);
  return blocking_->threads;
}

const TasksHandle& tasks_runtime() {
  static std::once_flag once;
  // Never destroyed: the worker threads run until the process ends, so the
  // runtime must outlive static destruction.
  static TasksHandle* runtime = nullptr;
  std::call_once(once, [] {
    TasksHandle built(new TasksRuntime());
    try {
      built->start();
    } catch (const std::exception& e) {
      qel_util::invariant_stop(fmt::format("{}: {}", kStartFailure, e.what()));
    }
    runtime = new TasksHandle(std::move(built));
  });
  return *runtime;
}

std::optional<TasksHandle> RuntimeHandleSource::get() const {
  switch (kind_) {
    case Kind::none: return std::nullopt;
    case Kind::handle: return handle_;
    case Kind::provider: return tasks_runtime();
  }
  return std::nullopt;
}

std::optional<TasksHandle> RuntimeHandleSource::take_handle() {
  if (kind_ == Kind::provider) {
    handle_ = tasks_runtime();
    kind_ = Kind::handle;
  }
  return get();
}

}  // namespace qel_engine

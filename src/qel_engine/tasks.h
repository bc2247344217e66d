// The process-wide background task runtime.
//
// Sockets, WebSocket connections, network loads of assets, downloads, timers
// and blocking file work run here, never on the UI or the engine thread. The
// runtime starts on the first call of `tasks_runtime` and then lives until
// the process ends. It has exactly two worker threads, both running one
// asio::io_context (its timers and I/O), and a blocking pool that grows on
// demand; every one of its threads is named "qel-tasks".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace qel_engine {

inline constexpr std::string_view kTasksThreadName = "qel-tasks";
inline constexpr size_t kTasksWorkerCount = 2;
inline constexpr size_t kTasksBlockingThreadLimit = 512;

class TasksRuntime {
 public:
  TasksRuntime(const TasksRuntime&) = delete;
  TasksRuntime& operator=(const TasksRuntime&) = delete;
  ~TasksRuntime();

  // The context that timers and sockets register with; its handlers run on
  // the two worker threads.
  asio::io_context& io() { return io_; }

  // Runs `task` on a worker thread.
  template <class Task>
  void spawn(Task&& task) {
    asio::post(io_, std::forward<Task>(task));
  }

  // Runs `job` on a blocking-pool thread: one that is idle, or a new one
  // while fewer than 512 exist (idle ones leave after 10 seconds).
  void spawn_blocking(std::function<void()> job);

  // For tests: threads of the blocking pool now alive.
  size_t blocking_threads_for_testing() const;

 private:
  friend const std::shared_ptr<TasksRuntime>& tasks_runtime();
  struct BlockingPool;
  TasksRuntime();
  void start();

  asio::io_context io_;
  std::unique_ptr<BlockingPool> blocking_;
};

// A cheap, thread-safe reference to the runtime; it keeps working for as long
// as the process runs.
using TasksHandle = std::shared_ptr<TasksRuntime>;

// The runtime, started first when it is not running yet. A start that fails
// stops the program with "the tasks' runtime starts: " and the cause.
const TasksHandle& tasks_runtime();

// How an engine context obtains a handle: none, a handle its set-up was
// given, or (the default) a provider that asks `tasks_runtime` on first use,
// so that setting up an engine never starts the runtime by itself.
class RuntimeHandleSource {
 public:
  static RuntimeHandleSource none() { return RuntimeHandleSource(Kind::none, nullptr); }
  static RuntimeHandleSource handle(TasksHandle h) { return RuntimeHandleSource(Kind::handle, std::move(h)); }
  static RuntimeHandleSource provider() { return RuntimeHandleSource(Kind::provider, nullptr); }

  // A handle, starting the runtime for a provider; nullopt for none.
  std::optional<TasksHandle> get() const;
  // Replaces a provider by the handle it gives (what the asset loader does
  // on its first request); none and a handle stay as they are.
  std::optional<TasksHandle> take_handle();

  bool is_none() const { return kind_ == Kind::none; }
  bool is_provider() const { return kind_ == Kind::provider; }

 private:
  enum class Kind { none, handle, provider };
  RuntimeHandleSource(Kind kind, TasksHandle h) : kind_(kind), handle_(std::move(h)) {}
  Kind kind_;
  TasksHandle handle_;
};

}  // namespace qel_engine

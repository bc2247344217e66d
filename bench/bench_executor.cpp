// The engine thread's executor: spawning and running tasks, waking and
// polling idle ones, the wake-to-run latency from another thread, and timer
// churn through the timer map.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/records/time.h"

namespace {

namespace task = qel_core::element::task;
namespace timer = qel_core::element::timer;
namespace time_ = qel_core::time;

std::shared_ptr<task::TaskExecutor> make_executor() {
  auto executor = std::make_shared<task::TaskExecutor>();
  executor->set_request_runner([](task::TaskRecord) {});
  return executor;
}

// Tasks that finish on their first poll: insert (one boxed future each),
// one polling step, removal.
void BM_SpawnAndRun(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto executor = make_executor();
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      executor->insert_task(0, task::make_future([](const task::Waker&) { return task::Poll::Ready; }));
    }
    executor->run_ready();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnAndRun)->Arg(1000);

// Idle tasks woken and polled again: the wake path (ready lock, notify) and
// one poll per task, with no allocation.
void BM_WakeAndPoll(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto executor = make_executor();
  std::vector<task::Waker> wakers(n);
  for (int64_t i = 0; i < n; ++i) {
    executor->insert_task(0, task::make_future([&wakers, i](const task::Waker& w) {
      if (!wakers[i].state) wakers[i] = w;
      return task::Poll::Pending;
    }));
  }
  executor->run_ready();
  for (auto _ : state) {
    for (const task::Waker& w : wakers) w.wake();
    executor->run_ready();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WakeAndPoll)->Arg(1000);

// Another thread wakes a task; the engine loop sleeps until the notify hook
// fires, runs the polling step, and the task's poll marks the round done.
// The figure is one round trip.
void BM_WakeToRunFromAnotherThread(benchmark::State& state) {
  auto executor = make_executor();
  std::mutex m;
  std::condition_variable cv;
  bool notified = false;
  executor->set_wake_hook(std::make_shared<const std::function<void()>>([&] {
    std::lock_guard lock(m);
    notified = true;
    cv.notify_one();
  }));
  std::atomic<uint64_t> asked{0};
  std::atomic<bool> stop{false};
  uint64_t polled = 0;
  task::Waker waker;
  executor->insert_task(0, task::make_future([&](const task::Waker& w) {
    waker = w;
    ++polled;
    return task::Poll::Pending;
  }));
  executor->run_ready();
  task::Waker remote = waker;
  std::thread background([&] {
    uint64_t seen = 0;
    while (!stop.load(std::memory_order_acquire)) {
      uint64_t now = asked.load(std::memory_order_acquire);
      if (now != seen) {
        seen = now;
        remote.wake();
      }
    }
  });
  for (auto _ : state) {
    uint64_t before = polled;
    asked.fetch_add(1, std::memory_order_release);
    while (polled == before) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return notified; });
        notified = false;
      }
      executor->run_ready();
    }
  }
  stop.store(true, std::memory_order_release);
  background.join();
}
BENCHMARK(BM_WakeToRunFromAnotherThread)->UseRealTime();

// Delayed records under a manual clock: schedule, fire and queue them, half
// of them cancelled by dropping their handle first.
void BM_TimerChurn(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto clock = std::make_shared<time_::ManualClock>(time_::to_steady(time_::Instant{1, 0}));
  time_::ClockSetting previous = time_::set_thread_clock(time_::ClockSetting{true, clock});
  auto executor = make_executor();
  qel_core::element::reactive::ReactiveRuntime rt;
  rt.executor = executor;
  qel_core::element::reactive::set_current_runtime(&rt);
  std::vector<task::TaskHandle> handles;
  handles.reserve(n);
  uint64_t secs = 1;
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      handles.push_back(timer::schedule_timer(*executor, 0, time_::Duration::from_millis(1 + i % 16), task::TaskRecord{}));
    }
    executor->run_ready();  // registers every sleep
    for (int64_t i = 0; i < n; i += 2) handles[i] = task::TaskHandle();
    secs += 1;
    clock->set(time_::to_steady(time_::Instant{secs, 0}));
    executor->run_ready();  // fires the rest
    handles.clear();
  }
  qel_core::element::reactive::set_current_runtime(nullptr);
  time_::set_thread_clock(std::move(previous));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimerChurn)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();

// The window system's message queue: 10,000 posts and their retrieval and
// dispatch through one queue, on one thread and from a second thread into a
// blocked get_message; 10,000 injected mouse moves coalesced and the one
// move retrieved (routed, hit-tested and formed). "allocs" counts heap
// allocations per message after the first round (the node pool is warm
// then).
#include <atomic>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "testing/allocation_counter.h"

namespace {

using namespace os::window;

constexpr int kMessages = 10'000;
std::atomic<uint64_t> g_sum{0};

LResult counting_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_APP) {
    g_sum.fetch_add(wparam, std::memory_order_relaxed);
    return 0;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

Hwnd make_window() {
  (void)register_class(WindowClass{u"BenchWindow", 0, counting_proc});
  return create_window(CreateParams{0, u"BenchWindow", u"", 0, 0, 0, 0, 0, kMessageParent}).value();
}

// Messages per second as ns per message, and heap allocations per message
// after the first (warming) round.
void report(benchmark::State& state, long allocations) {
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["ns_per_message"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMessages),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_message"] =
      state.iterations() > 1 ? static_cast<double>(allocations) / ((state.iterations() - 1) * kMessages) : 0;
}

// 10,000 posts, then get_message and dispatch_message of each.
void BM_PostThenRetrieve10000(benchmark::State& state) {
  testing::reset_for_testing();
  const Hwnd hwnd = make_window();
  long allocations = 0;
  bool warm = false;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (int i = 0; i < kMessages; ++i) (void)post_message(hwnd, WM_APP, static_cast<WParam>(i), 0);
    Msg msg;
    for (int i = 0; i < kMessages; ++i) {
      get_message(msg, Hwnd{}, 0, 0);
      dispatch_message(msg);
    }
    if (warm) allocations += qel_testing::thread_allocations() - before;
    warm = true;
  }
  report(state, allocations);
  testing::reset_for_testing();
}
BENCHMARK(BM_PostThenRetrieve10000)->Unit(benchmark::kMicrosecond);

// A second thread posts 10,000 messages while this one retrieves them with
// get_message, sleeping whenever the queue runs dry (woken by the posts).
void BM_PostFromAnotherThread10000(benchmark::State& state) {
  testing::reset_for_testing();
  const Hwnd hwnd = make_window();
  for (auto _ : state) {
    std::thread poster([hwnd] {
      for (int i = 0; i < kMessages; ++i) {
        while (!post_message(hwnd, WM_APP, 1, 0)) std::this_thread::yield();
      }
    });
    Msg msg;
    for (int i = 0; i < kMessages; ++i) {
      get_message(msg, Hwnd{}, 0, 0);
      dispatch_message(msg);
    }
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["ns_per_message"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMessages),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  testing::reset_for_testing();
}
BENCHMARK(BM_PostFromAnotherThread10000)->Unit(benchmark::kMicrosecond);

// 10,000 injected moves across a shown window, coalesced in the input list,
// then retrieved and dispatched (one WM_NCHITTEST, WM_SETCURSOR and
// WM_MOUSEMOVE); the figure is per injected move.
void BM_InjectedMovesCoalesced10000(benchmark::State& state) {
  testing::reset_for_testing();
  (void)register_class(WindowClass{u"BenchWindow", 0, counting_proc});
  const Hwnd hwnd =
      create_window(CreateParams{0, u"BenchWindow", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1200, 900}).value();
  testing::pump_until_idle();
  testing::Injector injector;
  long allocations = 0;
  bool warm = false;
  size_t moves = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (int i = 0; i < kMessages; ++i) injector.move(Point{100 + (i & 511), 100 + ((i >> 9) & 255)});
    Msg msg;
    while (peek_message(msg, hwnd, 0, 0, PM_REMOVE)) {
      moves += msg.message == WM_MOUSEMOVE;
      dispatch_message(msg);
    }
    if (warm) allocations += qel_testing::thread_allocations() - before;
    warm = true;
  }
  report(state, allocations);
  state.counters["moves_retrieved_per_round"] = static_cast<double>(moves) / static_cast<double>(state.iterations());
  testing::reset_for_testing();
}
BENCHMARK(BM_InjectedMovesCoalesced10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

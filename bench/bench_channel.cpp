// Throughput of qel_util's MPSC channel: sending and receiving on one thread,
// and receiving from a producer thread.
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "qel_util/channel.h"

namespace {

// One message sent and received in turn: the lock and queue cost per message.
void BM_SendThenReceiveOneThread(benchmark::State& state) {
  auto [tx, rx] = qel_util::channel<uint64_t>();
  uint64_t n = 0;
  for (auto _ : state) {
    (void)tx.send(n++);
    benchmark::DoNotOptimize(rx.try_recv());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendThenReceiveOneThread);

// A burst of messages sent, then all received: the receiver takes the burst
// in one swap.
void BM_SendBurstThenReceiveOneThread(benchmark::State& state) {
  const int64_t burst = state.range(0);
  auto [tx, rx] = qel_util::channel<uint64_t>();
  for (auto _ : state) {
    for (int64_t i = 0; i < burst; ++i) (void)tx.send(static_cast<uint64_t>(i));
    for (int64_t i = 0; i < burst; ++i) benchmark::DoNotOptimize(rx.try_recv());
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_SendBurstThenReceiveOneThread)->Arg(1024);

// A producer thread sends as fast as it can while this thread receives with
// the blocking recv().
void BM_ReceiveFromProducerThread(benchmark::State& state) {
  auto [tx, rx] = qel_util::channel<uint64_t>();
  const uint64_t count = state.max_iterations;
  std::thread producer([tx = std::move(tx), count] {
    for (uint64_t i = 0; i < count; ++i) (void)tx.send(i);
  });
  for (auto _ : state) benchmark::DoNotOptimize(rx.recv());
  producer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveFromProducerThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

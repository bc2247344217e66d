// Abort latency of a fetch blocked on a loopback server that never answers:
// from RequestHandle::abort on the calling thread to the request's Error part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

#include "qel_engine/net/fetch.h"
#include "qel_engine/testing/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_FetchAbortLatency(benchmark::State& state) {
  for (auto _ : state) {
    qel_engine::testing::LoopbackServer server;
    std::promise<Clock::time_point> answered;
    auto answered_at = answered.get_future();
    auto handle = qel_engine::net::start_fetch(
        qel_engine::net::UrlRequest{"GET", server.url(), {}, {}, false, false},
        [&answered](qel_engine::net::FetchEvent part) {
          if (std::holds_alternative<qel_engine::net::Failed>(part)) answered.set_value(Clock::now());
        });
    while (!server.request_received()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the fetch thread block in its read
    const auto start = Clock::now();
    std::move(handle).abort();
    const auto end = answered_at.get();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

BENCHMARK(BM_FetchAbortLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

// The fetch worker on loopback servers:
// - BM_FetchCancelLatency: a fetch blocked waiting for a head that never
//   comes, from FetchHandle::cancel on the calling thread until the worker
//   lets go of its receiver (its request has ended; a cancel delivers no
//   event);
// - BM_FetchLoopbackBody: a 64 MiB body read through the worker, from the
//   start until its End, with the worker's allocations per Chunk (counted on
//   the worker thread, from the Head to the End: the Chunk's own bytes are
//   one of them);
// - BM_TenThousandFetches: 10,000 fetches started at once, each on a
//   connection of its own to a server that answers them one after another,
//   until the last End: their throughput on at most kFetchWorkers workers,
//   and the most workers alive meanwhile.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bulk_server.h"
#include "qel_engine/net/fetch.h"
#include "qel_engine/testing/loopback_server.h"
#include "testing/allocation_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace net = qel_engine::net;

void BM_FetchCancelLatency(benchmark::State& state) {
  for (auto _ : state) {
    qel_engine::testing::LoopbackServer server;
    auto released = std::make_shared<std::promise<Clock::time_point>>();
    auto released_at = released->get_future();
    std::shared_ptr<void> guard(nullptr, [released](void*) { released->set_value(Clock::now()); });
    auto handle = net::start_fetch(net::UrlRequest{"GET", server.url(), {}, {}, false, false},
                                   [guard](net::FetchEvent) {});
    guard.reset();
    while (!server.request_received()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the fetch thread block in its wait
    const auto start = Clock::now();
    std::move(handle).cancel();
    const auto end = released_at.get();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

BENCHMARK(BM_FetchCancelLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_FetchLoopbackBody(benchmark::State& state) {
  const size_t size = size_t{64} << 20;
  double chunks = 0;
  double allocations = 0;
  for (auto _ : state) {
    bench::BulkServer server(size);
    // Shared with the worker's receiver, which may outlive the wait.
    struct Tally {
      std::promise<void> done;
      size_t received = 0;
      long chunks = 0;
      long at_head = 0;
      long at_end = 0;
    };
    auto tally = std::make_shared<Tally>();
    auto ended = tally->done.get_future();
    auto handle = net::start_fetch(net::UrlRequest{"GET", server.url(), {}, {}, false, false}, [tally](net::FetchEvent e) {
      if (std::holds_alternative<net::Head>(e)) {
        tally->at_head = qel_testing::thread_allocations();
      } else if (auto* chunk = std::get_if<net::Chunk>(&e)) {
        tally->received += chunk->bytes.size();
        ++tally->chunks;
      } else {
        tally->at_end = qel_testing::thread_allocations();
        tally->done.set_value();
      }
    });
    ended.wait();
    if (tally->received != size) state.SkipWithError("the body arrived incomplete");
    chunks = static_cast<double>(tally->chunks);
    allocations = static_cast<double>(tally->at_end - tally->at_head);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["chunks"] = chunks;
  state.counters["allocs_per_chunk"] = allocations / chunks;
}

BENCHMARK(BM_FetchLoopbackBody)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_TenThousandFetches(benchmark::State& state) {
  constexpr int kFetches = 10000;
  size_t most = 0;
  for (auto _ : state) {
    qel_engine::testing::CountingServer server;
    struct Tally {
      std::atomic<int> left{kFetches};
      std::atomic<int> failed{0};
      std::promise<void> done;
    };
    auto tally = std::make_shared<Tally>();
    auto ended = tally->done.get_future();
    std::vector<net::FetchHandle> handles;
    handles.reserve(kFetches);
    for (int i = 0; i < kFetches; ++i) {
      const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/n/" + std::to_string(i);
      handles.push_back(net::start_fetch(net::UrlRequest{"GET", url, {}, {}, false, false}, [tally](net::FetchEvent e) {
        const bool failed = std::holds_alternative<net::Failed>(e);
        if (!failed && !std::holds_alternative<net::End>(e)) return;
        if (failed) ++tally->failed;
        if (--tally->left == 0) tally->done.set_value();
      }));
    }
    while (ended.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      most = std::max(most, net::fetch_workers_alive());
    }
    if (tally->failed > 0 || server.answered() != kFetches) state.SkipWithError("a fetch failed");
  }
  state.SetItemsProcessed(state.iterations() * kFetches);
  state.counters["most_workers"] = static_cast<double>(most);
}

BENCHMARK(BM_TenThousandFetches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// The download coordinator's per-turn step: `tick` with no download, and
// with 100 downloads that transfer (Started) or wait for the script's
// decision (Offered, their deadlines not reached), each with its web view
// request still waiting for a reply. The step runs once every engine turn.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "qel_core/net/downloads.h"

namespace {

using namespace qel_core::net;

constexpr qel_core::records::Instant kNow{1'000, 0};

DownloadTable table_of(std::int64_t count, DownloadState state) {
  DownloadTable table;
  for (std::int64_t i = 0; i < count; ++i) {
    Download d;
    d.node = 7;
    d.id = fmt::format("download-{}", i);
    d.state = to_byte(state);
    if (state == DownloadState::Offered) d.deadline = qel_core::records::Instant{kNow.secs + 60, 0};
    (void)register_request(table, WebViewRequest{d.node, d.id, kStartDownload, {}}, kNow);
    table.downloads.push_back(std::move(d));
  }
  return table;
}

void run(benchmark::State& state, DownloadState kind) {
  DownloadTable table = table_of(state.range(0), kind);
  for (auto _ : state) {
    DownloadOutputs out = tick(table, kNow);
    benchmark::DoNotOptimize(out);
  }
  if (!tick(table, kNow).empty()) state.SkipWithError("a tick before the deadlines made outputs");
}

void BM_TickStarted(benchmark::State& state) { run(state, DownloadState::Started); }
void BM_TickOffered(benchmark::State& state) { run(state, DownloadState::Offered); }

BENCHMARK(BM_TickStarted)->Arg(0)->Arg(100);
BENCHMARK(BM_TickOffered)->Arg(100);

}  // namespace

BENCHMARK_MAIN();

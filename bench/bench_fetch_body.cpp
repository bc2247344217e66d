// The script fetch's response body from a fake network side: 64 MiB
// delivered as 1,024 chunks of 64 KiB, one script entry per chunk as the
// engine delivers them, read by the script through `response.body`'s
// reader or as one `arrayBuffer()`. Each iteration is one whole fetch:
// the Start taken from the host request list, the head, the chunks and
// the end, to the settled read. Bytes per second are the body's bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qel_js/web/fetch.h"
#include "script_host.h"

namespace {

namespace fetch = qel_js::web::fetch;
namespace messages = qel_core::messages;

constexpr size_t kChunk = 64 << 10;
constexpr size_t kChunks = 1024;

void read_body(benchmark::State& state, const char* reader) {
  auto host = bench_support::make_context_host();
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    const std::string source = std::string("globalThis.read = ") + reader +
                               "; globalThis.got = -1;"
                               " globalThis.run = () => { got = -1; fetch('http://h/a').then(read).then((n) => { got = n; }); };";
    auto defined = qel_js::host::evaluate(ctx, source, "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (!defined || defined->is_exception()) qel_util::invariant_stop("the bench script did not load");
  });
  const std::vector<uint8_t> bytes(kChunk, 7);
  bool failed = false;
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      (void)qel_js::host::evaluate(ctx, "run()", "bench.js", JS_EVAL_TYPE_GLOBAL);
    });
    fetch::HostRequestList started = fetch::turn_requests(*host);
    if (started.size() != 1) failed = true;
    const uint32_t id = started.empty() ? 0 : started.front().first;
    fetch::deliver_in_entry(*host, id, messages::FetchEvent{messages::Head{200, "OK", "http://h/a", {}, false}});
    for (size_t i = 0; i < kChunks; ++i)
      fetch::deliver_in_entry(*host, id, messages::FetchEvent{messages::Chunk{bytes}});
    fetch::deliver_in_entry(*host, id, messages::FetchEvent{messages::End{}});
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto got = qel_js::host::evaluate(ctx, "got", "bench.js", JS_EVAL_TYPE_GLOBAL);
      double n = -1;
      if (got && !got->is_exception()) JS_ToFloat64(ctx, &n, got->get());
      if (n != static_cast<double>(kChunk * kChunks)) failed = true;
    });
    // Nothing paused, nothing left to send.
    if (!fetch::turn_requests(*host).empty()) failed = true;
  }
  if (failed) state.SkipWithError("the body did not arrive whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk * kChunks));
}

void BM_FetchBodyReader(benchmark::State& state) {
  read_body(state, R"(async (r) => {
      const reader = r.body.getReader();
      let n = 0;
      for (;;) { const { done, value } = await reader.read(); if (done) return n; n += value.length; }
    })");
}
BENCHMARK(BM_FetchBodyReader)->Unit(benchmark::kMillisecond);

void BM_FetchBodyArrayBuffer(benchmark::State& state) {
  read_body(state, "async (r) => (await r.arrayBuffer()).byteLength");
}
BENCHMARK(BM_FetchBodyArrayBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

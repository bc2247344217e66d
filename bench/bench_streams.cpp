// Streams from script: a default stream's read loop, both branches of a
// tee, a byte stream read with a BYOB reader into 64 KiB views, and a pipe
// through an identity TransformStream into a WritableStream.
// Each iteration is one entry into script whose job pump runs the whole
// loop; native allocations (operator new) are counted per chunk.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "script_host.h"
#include "testing/allocation_counter.h"

namespace {

// Runs stream loops written in JavaScript through one shared driver. Each benchmark passes
// run_script a source text that defines `run`, with the chunk and byte counts of one iteration.
// The driver defines it once, enters script to call it, and enters again to read
// `globalThis.done`, the only signal that the asynchronous loop reached its end. The constants are
// spliced into the script texts, so script and reported rates use the same counts.
constexpr int kChunks = 1000;
constexpr int kByobBytes = 64 * 1024;
constexpr int kByobReads = 256;  // 16 MiB an iteration

// Defines `globalThis.run` from `source` once, then calls it each
// iteration; `run` sets globalThis.done when its loop has finished.
void run_script(benchmark::State& state, const std::string& source, int64_t items, int64_t bytes) {
  auto host = bench_support::make_context_host();
  // The definitions stay on the host's global object and scope for all iterations. Evaluating the
  // source again would fail for the BYOB script, whose top-level `const source` cannot be declared
  // twice.
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto defined = qel_js::host::evaluate(ctx, source, "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (!defined || defined->is_exception()) qel_util::invariant_stop("the bench script did not load");
  });
  std::string failure;
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      // Clearing the flag first keeps the last iteration's true from passing for this one. `run`
      // is async, so an error inside it rejects its promise and does not throw here; the flag then
      // stays false and the check below reports it.
      auto ran = qel_js::host::evaluate(ctx, "globalThis.done = false; run();", "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (!ran || ran->is_exception()) failure = "run threw";
    });
    allocations += qel_testing::thread_allocations() - before;
    // This entry comes after the allocation count is taken, so it adds nothing to
    // allocs_per_chunk, though its time is measured.
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto done = qel_js::host::evaluate(ctx, "globalThis.done", "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (!done || !JS_ToBool(ctx, done->get())) failure = "the loop did not finish in its entry";
    });
    if (!failure.empty()) break;
  }
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  state.counters["allocs_per_chunk"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * items);
  state.SetItemsProcessed(state.iterations() * items);
  if (bytes > 0) state.SetBytesProcessed(state.iterations() * bytes);
}

// `pull` enqueues 1 to 1000 and closes on call 1001, so the loop makes 1001 reads, the last one
// done.
void BM_DefaultReadLoop(benchmark::State& state) {
  run_script(state, R"(
    globalThis.run = async () => {
      let n = 0;
      const s = new ReadableStream({pull(c) { if (n++ < )" + std::to_string(kChunks) + R"() c.enqueue(n); else c.close(); }});
      const r = s.getReader();
      while (!(await r.read()).done) {}
      globalThis.done = true;
    };)",
             kChunks, 0);
}
BENCHMARK(BM_DefaultReadLoop)->Unit(benchmark::kMillisecond);

// The branches drain side by side; one after the other, the second would queue all 1000 chunks
// meanwhile. Items count source chunks, so allocs_per_chunk covers two deliveries of each.
void BM_TeeBothBranches(benchmark::State& state) {
  run_script(state, R"(
    globalThis.run = async () => {
      let n = 0;
      const s = new ReadableStream({pull(c) { if (n++ < )" + std::to_string(kChunks) + R"() c.enqueue(n); else c.close(); }});
      const [a, b] = s.tee();
      const drain = async (branch) => { const r = branch.getReader(); while (!(await r.read()).done) {} };
      await Promise.all([drain(a), drain(b)]);
      globalThis.done = true;
    };)",
             kChunks, 0);
}
BENCHMARK(BM_TeeBothBranches)->Unit(benchmark::kMillisecond);

// Reading into a view detaches its buffer, so the loop wraps the returned buffer in a new view and
// one 64 KiB buffer serves all 256 reads. On call 257 `pull` closes the stream, and `respond(0)`
// is then needed to settle the read still pending, which ends the loop.
void BM_ByobRead64KiB(benchmark::State& state) {
  run_script(state, R"(
    const source = new Uint8Array()" + std::to_string(kByobBytes) + R"().fill(7);
    globalThis.run = async () => {
      let n = 0;
      const s = new ReadableStream({type: 'bytes', pull(c) {
        const request = c.byobRequest;
        if (n++ >= )" + std::to_string(kByobReads) + R"() { c.close(); if (request) request.respond(0); return; }
        request.view.set(source.subarray(0, request.view.byteLength));
        request.respond(request.view.byteLength);
      }});
      const r = s.getReader({mode: 'byob'});
      let view = new Uint8Array()" + std::to_string(kByobBytes) + R"();
      for (;;) {
        const got = await r.read(view);
        if (got.done) break;
        view = new Uint8Array(got.value.buffer);
      }
      globalThis.done = true;
    };)",
             kByobReads, static_cast<int64_t>(kByobReads) * kByobBytes);
}
BENCHMARK(BM_ByobRead64KiB)->Unit(benchmark::kMillisecond);

// With a high water mark of 0 the source queues nothing ahead of demand from the pipe. `done`
// turns true only if the sink counted exactly 1000 writes, so a lost chunk fails the benchmark.
void BM_PipeThroughIdentity(benchmark::State& state) {
  run_script(state, R"(
    globalThis.run = async () => {
      let n = 0;
      const s = new ReadableStream({pull(c) { if (n++ < )" + std::to_string(kChunks) + R"() c.enqueue(n); else c.close(); }},
                                   {highWaterMark: 0});
      let written = 0;
      await s.pipeThrough(new TransformStream()).pipeTo(new WritableStream({write() { written++; }}));
      globalThis.done = written === )" + std::to_string(kChunks) + R"(;
    };)",
             kChunks, 0);
}
BENCHMARK(BM_PipeThroughIdentity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The fetch classes: from script, `get` of one name and `forEach` over a
// Headers object of 100 entries (the list is scanned for every `get`, and
// the sorted view is rebuilt for every `forEach` step). Each iteration is
// one entry into script running `items` operations; native allocations
// (operator new) are counted per operation. Natively, the multipart
// reader over a 64 MiB body; and reading 16 MiB response bodies of bytes
// and of a stream.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_js/web/form.h"
#include "script_host.h"

namespace {

using bench_support::run_script_items;

constexpr const char* kHundredHeaders = R"(
    const headers = new Headers(Array.from({length: 100}, (_, i) => ["x-header-" + (i * 37 % 100), "value " + i]));)";

void BM_HeadersGet(benchmark::State& state) {
  run_script_items(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += headers.get("x-header-50").length; return s; };)",
             1000);
}
BENCHMARK(BM_HeadersGet);

void BM_HeadersForEach(benchmark::State& state) {
  run_script_items(state, std::string(kHundredHeaders) + R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) headers.forEach((v) => { s += v.length; }); return s; };)",
             10);
}
BENCHMARK(BM_HeadersForEach);

// `arrayBuffer` of a Response over 16 MiB of bytes, from the constructor to
// the settled promise: the bytes are copied once into the body and once
// into the result, whose buffer is the one handed out.
void BM_ResponseArrayBuffer(benchmark::State& state) {
  run_script_items(state, R"(
    const big = new Uint8Array(16 << 20);
    let pending = 0;
    globalThis.run = (n) => {
      if (pending !== 0) throw new Error("a read did not finish");
      for (let i = 0; i < n; i++) {
        pending++;
        new Response(big).arrayBuffer().then((b) => { if (b.byteLength === big.length) pending--; });
      }
      return n;
    };)",
                   1);
}
BENCHMARK(BM_ResponseArrayBuffer)->Unit(benchmark::kMillisecond);

// `bytes` of a Response over a stream of 1,024 chunks of 16 KiB enqueued up
// front: the read loop appends every chunk to one buffer.
void BM_ResponseStreamBytes(benchmark::State& state) {
  run_script_items(state, R"(
    const chunk = new Uint8Array(16 << 10);
    let pending = 0;
    globalThis.run = (n) => {
      if (pending !== 0) throw new Error("a read did not finish");
      for (let i = 0; i < n; i++) {
        pending++;
        const stream = new ReadableStream({ start(c) { for (let k = 0; k < 1024; k++) c.enqueue(chunk); c.close(); } },
                                          { highWaterMark: Infinity });
        new Response(stream).bytes().then((b) => { if (b.length === 16 << 20) pending--; });
      }
      return n;
    };)",
                   1);
}
BENCHMARK(BM_ResponseStreamBytes)->Unit(benchmark::kMillisecond);

// A 64 MiB multipart body of 1,000 parts (about 64 KiB of content each,
// with line breaks and dashes that start delimiter matches), read natively.
void BM_ReadMultipart(benchmark::State& state) {
  const std::string boundary = "----qelFormBoundary0123456789abcdef01234567";
  std::string content(64 * 1024 - 128, 'x');
  for (size_t i = 0; i < content.size(); i += 61) content.replace(i, 4, "\r\n--");
  std::string body;
  for (int i = 0; i < 1000; ++i) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"part" + std::to_string(i) +
            "\"; filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += content;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  for (auto _ : state) {
    auto parts = qel_js::web::form::read_multipart(bytes, boundary);
    if (!parts || parts->size() != 1000) {
      state.SkipWithError("the body did not read");
      break;
    }
    benchmark::DoNotOptimize(parts->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ReadMultipart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

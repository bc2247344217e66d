// Regular expressions in the script host as the runner sets it up (frozen
// built-in prototypes, accounted heap, interrupt check, no code from
// strings):
// - a search that fails on a million characters, for patterns anchored
//   with `^` (at the front, in a group, in each alternative, after a
//   lookbehind; with the multiline flag at line starts) and one starting
//   with a literal character: each is tried once, at the line starts, or
//   only where its first character is, not at every position;
// - a markdown library's parse of 100 KB, 300 KB and 1 MB, whose block
//   lexer tries anchored rules against the rest of the document: its time
//   grows with the text, and 1 MB parses well within the 10 s that the
//   bundle's module has at load.
// The library is not part of the repository: bench/marked_node/run.mjs
// names the commands that fetch and bundle it (and give node's figures for
// the same work); without the bundle the parse benchmarks are skipped.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_js/host/host.h"
#include "quickjs.h"
#include "script_host.h"

namespace {

constexpr const char* kPatterns[] = {"/^a/",    "/^ {0,3}-/",  "/^(?:a|c)/", "/(^a)/", "/^a|^c/",
                                     "/(?:^a|^c)/", "/(?<=x)^a/", "/^a/m",    "/a/"};
constexpr int kPatternCount = sizeof(kPatterns) / sizeof(kPatterns[0]);

// Per iteration, 1,000 calls of `exec` that find nothing in a million
// characters.
void BM_FailingExecOnAMillionCharacters(benchmark::State& state) {
  const std::string pattern = kPatterns[state.range(0)];
  state.SetLabel(pattern);
  bench_support::run_script_items(state,
                                  "const text = 'b'.repeat(1000000); const pattern = " + pattern +
                                      ";\nfunction run(n) { for (let i = 0; i < n; ++i) if (pattern.exec(text)) "
                                      "throw new Error('matched'); }",
                                  1000);
}
BENCHMARK(BM_FailingExecOnAMillionCharacters)->DenseRange(0, kPatternCount - 1)->Unit(benchmark::kMicrosecond);

std::string read_bundle() {
  std::ifstream in(QEL_BENCH_SOURCE_DIR "/bench/marked_node/build/marked_bench.js");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One parse of the document to HTML per iteration; the call budget is a
// minute, so a slow parse is measured rather than interrupted.
void BM_MarkdownParse(benchmark::State& state) {
  const std::string bundle = read_bundle();
  if (bundle.empty()) {
    state.SkipWithError("no bench/marked_node/build/marked_bench.js: see bench/marked_node/run.mjs");
    return;
  }
  const int64_t bytes = state.range(0) * 1024;
  qel_js::host::HostOptions host_options;
  host_options.call_budget = std::chrono::seconds(60);
  auto host = bench_support::make_context_host(host_options, 1);
  bool loaded = false;
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto ran = qel_js::host::evaluate(ctx, bundle, "marked_bench.js", JS_EVAL_TYPE_GLOBAL);
    loaded = ran && !ran->is_exception();
    if (loaded) {
      ran = qel_js::host::evaluate(ctx, "globalThis.doc = markedBench.markdownDocument(" + std::to_string(bytes) + ")",
                                   "bench.js", JS_EVAL_TYPE_GLOBAL);
      loaded = ran && !ran->is_exception();
    }
  });
  if (!loaded) {
    state.SkipWithError("the bundle did not load");
    return;
  }
  for (auto _ : state) {
    int64_t html = -1;
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto ran = qel_js::host::evaluate(ctx, "markedBench.parse(doc).length", "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (ran && !ran->is_exception()) JS_ToInt64(ctx, &html, ran->get());
    });
    if (html <= bytes / 2) {
      state.SkipWithError("the parse threw or gave too little");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MarkdownParse)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

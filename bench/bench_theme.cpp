// Themes on the engine thread: the theme provider with the built-in
// default document (31 oklch colours in two appearances and a radius),
// the provider with a document of 500 colour tokens in chains of var()
// references 60 deep (each name resolves its chain again, through a memo of
// its own), and the token table built from the default theme. The default
// theme itself is parsed once, before the timing. `allocs` counts operator
// new calls per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_base/theme/theme.h"
#include "testing/allocation_counter.h"

namespace {

namespace theme = qel_base::theme;

// Tokens t0 ... t499: t{i} refers to t{i+1}, except the last of each run of
// 60, which is a colour.
std::string chain_document() {
  constexpr int kTokens = 500;
  constexpr int kDepth = 60;
  std::string light;
  for (int i = 0; i < kTokens; ++i) {
    if (!light.empty()) light += ", ";
    const std::string value = (i + 1) % kDepth == 0 || i + 1 == kTokens ? "oklch(0.6 0.1 " + std::to_string(i % 360) + ")"
                                                                         : "var(--t" + std::to_string(i + 1) + ")";
    light += "\"t" + std::to_string(i) + "\": \"" + value + "\"";
  }
  return "{\"cssVars\": {\"light\": {" + light + "}}}";
}

template <class F>
void run_counted(benchmark::State& state, F body) {
  (void)theme::default_theme();
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) body();
  state.counters["allocs"] =
      static_cast<double>(qel_testing::thread_allocations() - before) / static_cast<double>(state.iterations());
}

void BM_ProvideDefaultDocument(benchmark::State& state) {
  const std::string_view document = theme::default_document();
  run_counted(state, [&] {
    auto provided = theme::provide_theme(document);
    benchmark::DoNotOptimize(provided);
  });
}
BENCHMARK(BM_ProvideDefaultDocument)->Unit(benchmark::kMicrosecond);

void BM_ProvideChains(benchmark::State& state) {
  const std::string document = chain_document();
  run_counted(state, [&] {
    auto provided = theme::provide_theme(document);
    benchmark::DoNotOptimize(provided);
  });
}
BENCHMARK(BM_ProvideChains)->Unit(benchmark::kMillisecond);

void BM_BuildTokens(benchmark::State& state) {
  const std::shared_ptr<const qel_core::tokens::Tokens> defaults = theme::default_theme();
  run_counted(state, [&] {
    theme::ThemeTokens table = theme::build_tokens(defaults);
    benchmark::DoNotOptimize(table);
  });
}
BENCHMARK(BM_BuildTokens);

}  // namespace

BENCHMARK_MAIN();

// The layer check and the sniff every SVG image source goes through before
// it is drawn, on a 16 MiB document (the largest an SVGZ may inflate to)
// whose prolog is four million declarations and processing instructions.
#include <string>

#include <benchmark/benchmark.h>

#include "qel_core/paint/svg.h"
#include "qel_core/paint/svg_layers.h"

namespace {

const std::string& prolog_heavy_document() {
  static const std::string doc = [] {
    std::string prolog;
    prolog.reserve(qel_core::paint::kMaxDocumentBytes);
    while (prolog.size() + 16 < qel_core::paint::kMaxDocumentBytes) prolog += prolog.size() % 8 == 0 ? "<!x>" : "<?y?>";
    return prolog + "<svg/>";
  }();
  return doc;
}

void BM_LayerCheckPrologHeavyDocument(benchmark::State& state) {
  namespace estimate = qel_core::paint::svg_estimate;
  const std::string& doc = prolog_heavy_document();
  for (auto _ : state) {
    auto cost = estimate::check_layers(doc, estimate::Transform::scale(1, 1), 4096, 4096);
    benchmark::DoNotOptimize(cost);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_LayerCheckPrologHeavyDocument)->Unit(benchmark::kMillisecond);

void BM_SniffPrologHeavyDocument(benchmark::State& state) {
  const std::string& doc = prolog_heavy_document();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  for (auto _ : state) benchmark::DoNotOptimize(qel_core::paint::looks_like_svg(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SniffPrologHeavyDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

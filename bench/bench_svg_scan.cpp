// The sniff every SVG image source goes through, on a 16 MiB document (the
// largest an SVGZ may inflate to) whose prolog is four million declarations
// and processing instructions; and the layer check every SVG raster goes
// through, on a document of 50,000 translucent groups and on one whose style
// sheet holds 4,000 class rules over 40,000 shapes.
#include <string>

#include <benchmark/benchmark.h>

#include "os/codec/xml_tree.h"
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

// Times the layer check of `doc` at 1000 x 1000.
void time_layer_check(benchmark::State& state, const std::string& doc) {
  namespace estimate = qel_core::paint::svg_estimate;
  for (auto _ : state) {
    auto tree = os::codec::parse_xml_tree(doc, qel_core::paint::kMaxDocumentBytes);
    if (!tree) {
      state.SkipWithError("the document did not parse");
      break;
    }
    auto cost = estimate::check_layers(*tree, estimate::Transform::scale(1, 1), 1000, 1000);
    if (!cost) state.SkipWithError("the document was refused");
    benchmark::DoNotOptimize(cost);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_LayerCheckFiftyThousandGroups(benchmark::State& state) {
  std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>";
  for (int i = 0; i < 50'000; ++i) {
    doc += "<g opacity='0.5' transform='translate(" + std::to_string(i % 900) + " 0)'><rect width='10' height='10'/></g>";
  }
  doc += "</svg>";
  time_layer_check(state, doc);
}
BENCHMARK(BM_LayerCheckFiftyThousandGroups)->Unit(benchmark::kMillisecond);

// Every shape's properties are looked up in the style sheet: only the rules
// that may name the shape are read, here none of the 4,000.
void BM_LayerCheckManyRulesManyShapes(benchmark::State& state) {
  std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><style>";
  for (int i = 0; i < 4'000; ++i) doc += ".c" + std::to_string(i) + " { fill: red }";
  doc += "</style><g>";
  for (int i = 0; i < 40'000; ++i) doc += "<rect width='10' height='10'/>";
  doc += "</g></svg>";
  time_layer_check(state, doc);
}
BENCHMARK(BM_LayerCheckManyRulesManyShapes)->Unit(benchmark::kMillisecond);

void BM_SniffPrologHeavyDocument(benchmark::State& state) {
  const std::string& doc = prolog_heavy_document();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  for (auto _ : state) benchmark::DoNotOptimize(qel_core::paint::looks_like_svg(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SniffPrologHeavyDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One theme colour changed over 10,000 elements, half of whose classes use
// theme colours: the theme work compiles and applies again only those
// (ns_per_recompiled counts the time per class record compiled again; the
// other half keeps its compiled classes). Two colour values alternate so
// that each set really changes the colour.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "bench_class_tree.h"
#include "qel_core/state/theme_application.h"

namespace {

using qel_core::frame::testing::CoreFixture;
namespace components = qel_core::core::components;
namespace tk = qel_core::style::tokens;

constexpr std::array<const char*, 4> kThemeColored = {
    "px-4 py-2 rounded-md bg-primary",
    "p-4 text-sm font-bold text-primary",
    "m-2 border border-accent rounded-lg",
    "shadow-md rounded-xl p-6 bg-accent",
};
constexpr std::array<const char*, 4> kPlain = {
    "flex flex-row items-center gap-2",
    "grid grid-cols-3 gap-4 p-2",
    "text-lg leading-tight tracking-wide",
    "w-full h-12 md:h-16 bg-white",
};

components::TokensRef tokens(float primary_hue) {
  auto t = std::make_shared<tk::Tokens>();
  const tk::Hsla primary{primary_hue, 0.8f, 0.5f, 1.0f};
  const tk::Hsla accent{0.1f, 0.7f, 0.4f, 1.0f};
  t->colors["primary"] = {primary, primary};
  t->colors["accent"] = {accent, accent};
  return t;
}

void BM_OneThemeColourOverTenThousandElements(benchmark::State& state) {
  CoreFixture t;
  t.core.tree().class_context().warn_unknown = false;
  components::set_base_tokens(t.core, tokens(0.6f));
  constexpr int kNodes = 10'000;
  bench::build_class_tree(t, kNodes, [](int i) { return i % 2 == 0 ? kThemeColored[(i / 2) % 4] : kPlain[(i / 2) % 4]; });
  const std::array<components::TokensRef, 2> sets = {tokens(0.0f), tokens(0.6f)};
  std::size_t turn = 0;
  const std::uint64_t before = t.core.theme.recompiled;
  for (auto _ : state) components::set_base_tokens(t.core, sets[turn++ % 2]);
  const double recompiled = double(t.core.theme.recompiled - before);
  state.counters["recompiled_per_set"] = recompiled / double(state.iterations());
  state.counters["ns_per_recompiled"] =
      benchmark::Counter(recompiled, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneThemeColourOverTenThousandElements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

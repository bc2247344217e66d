// Setting the `tailwindTheme` prop on a 10,000-node tree with classes: the
// object is read, the theme installed, every cache emptied and every node's
// classes compiled and applied again, all inside the one prop application.
// Two themes alternate so that each set really changes the styles.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "bench_class_tree.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/classes/classes.h"

namespace {

using qel_core::commands::testing::pv;
using qel_core::commands::testing::shared;
using qel_core::frame::testing::CoreFixture;
using qel_core::prop_value::PropKind;

constexpr std::array<const char*, 8> kClassStrings = {
    "flex flex-row items-center gap-2 px-4 py-2 rounded-md bg-brand-500",
    "p-4 text-sm font-bold text-brand-600",
    "m-2 border border-brand-500 rounded-lg",
    "w-full h-12 md:h-16 bg-white hover:bg-brand-500",
    "grid grid-cols-3 gap-4 p-2",
    "text-lg leading-tight tracking-wide",
    "shadow-md rounded-xl p-6 bg-brand-600",
    "opacity-90 disabled:opacity-50 px-3",
};

const std::array<std::string, 2> kThemes = {
    R"({"colors": {"brand": {"500": "#123456", "600": "#234567"}}, "spacing": 4,
        "breakpoints": {"md": 700}})",
    R"({"colors": {"brand": {"500": "#654321", "600": "#765432"}}, "spacing": 5,
        "breakpoints": {"md": 720}})",
};

void BM_TailwindThemeOnTenThousandNodes(benchmark::State& state) {
  CoreFixture t;
  t.core.tree().class_context().warn_unknown = false;
  constexpr int kNodes = 10'000;
  bench::build_class_tree(t, kNodes, [](int i) { return kClassStrings[i % kClassStrings.size()]; });
  qel_core::style::classes::ClassContext& cx = t.core.tree().class_context();
  std::size_t turn = 0;
  std::uint64_t restyles = 0;
  for (auto _ : state) {
    const std::uint64_t before = cx.restyles;
    t.apply({qel_core::op_record::SetNativeProp{
        1, pv(PropKind::TailwindTheme, std::make_shared<const std::string>(kThemes[turn++ % 2]))}});
    restyles += cx.restyles - before;
  }
  state.counters["restyles_per_set"] = double(restyles) / double(state.iterations());
  state.counters["ns_per_node"] = benchmark::Counter(double(state.iterations()) * kNodes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TailwindThemeOnTenThousandNodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

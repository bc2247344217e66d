// geometry::round_to_device over 10,000 node layouts (borders, paddings and
// overflow set) at the scale factors of common displays.
#include <benchmark/benchmark.h>

#include <vector>

#include "qel_core/geometry/snap.h"

namespace {

namespace g = qel_core::geometry;

constexpr int kNodes = 10'000;

std::vector<g::NodeLayout> layouts() {
  std::vector<g::NodeLayout> out(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    g::NodeLayout& l = out[i];
    // The x and y patterns repeat after 97 and 211 nodes, so together they repeat after 20,467,
    // and no two of the 10,000 nodes share a position. Most values are fractional, which gives the
    // rounding work to do.
    l.x = 0.37f * float(i % 97);
    l.y = 10.5f * float(i % 211);
    l.width = 40.25f + float(i % 13);
    l.height = 18.75f;
    l.border = {1, 1, 0.5f, 0.5f};
    l.padding = {4.2f, 4.2f, 2.1f, 2.1f};
    l.overflow = {0, l.width, 0, l.height};
  }
  return out;
}

void BM_RoundToDevice10000(benchmark::State& state) {
  // The argument is a percentage, as benchmark arguments are integers: 125 means a scale of 1.25.
  const float scale = float(state.range(0)) / 100.0f;
  const std::vector<g::NodeLayout> in = layouts();
  // Allocated once before the loop, so the timing covers the rounding and the writes, not the
  // buffer.
  std::vector<g::NodeLayout> out(in.size());
  const g::ParentOrigin parent{12.3f, 45.6f, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) out[i] = g::round_to_device(in[i], parent, scale, scale);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNodes);
}
BENCHMARK(BM_RoundToDevice10000)->Arg(100)->Arg(125)->Arg(150)->Arg(200);

}  // namespace

BENCHMARK_MAIN();

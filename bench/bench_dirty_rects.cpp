// Dirty-rectangle simplification: 1,000 scattered damage rectangles reduced
// to at most 24 for one present.
#include <benchmark/benchmark.h>

#include <random>

#include "qel_platform_windows/render/dirty_rects.h"

namespace {

using qel_platform_windows::render::PixelRect;

std::vector<PixelRect> scattered(std::size_t count) {
  // The fixed seed makes repeated runs with the same standard library measure the same rectangles.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(0, 1900), y(0, 1060), size(2, 20);
  std::vector<PixelRect> rects;
  for (std::size_t i = 0; i < count; ++i) {
    const int l = x(rng), t = y(rng);
    // Sizes from 2 to 20 keep each rectangle non-empty, and the largest right and bottom edges are
    // 1920 and 1080. Braces evaluate left to right, so the width is drawn before the height.
    rects.push_back({l, t, l + size(rng), t + size(rng)});
  }
  return rects;
}

void BM_SimplifyDirtyRects(benchmark::State& state) {
  const auto input = scattered(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = qel_platform_windows::render::simplify_dirty_rects(input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SimplifyDirtyRects)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();

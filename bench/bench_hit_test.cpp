// Hit testing on the element tree: 10,000 elements (100 rows of 99 boxes,
// every tenth box of a row raised by a z-order, so every row searches its
// children in stacking order; and the same tree without z-orders), queries
// at points spread over the window. No box clips, so every query visits
// every row and every box of the tree.
#include <benchmark/benchmark.h>

#include <memory>

#include "qel_core/tree/measure.h"
#include "qel_core/frame/frame_test_support.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::style::StyleInput;

constexpr int kRows = 100;
constexpr int kCells = 99;
constexpr auto kPress = qel_core::records::to_byte(qel_core::records::EventKind::Press);

qel_core::records::NodeId row_id(int r) { return 2 + 2 * r; }
qel_core::records::NodeId cell_id(int r, int c) { return 1000 + 2 * (r * kCells + c); }

std::unique_ptr<CoreFixture> build(bool stacked) {
  auto f = std::make_unique<CoreFixture>();
  f->style(1, {{"flexDirection", StyleInput::str("column")}});
  for (int r = 0; r < kRows; ++r) {
    f->create(row_id(r));
    f->style(row_id(r), {{"flexDirection", StyleInput::str("row")}, {"height", StyleInput::num(6)}});
    for (int c = 0; c < kCells; ++c) {
      f->create(cell_id(r, c));
      f->style(cell_id(r, c), {{"width", StyleInput::num(8)}, {"height", StyleInput::num(6)}});
      if (stacked && c % 10 == 0) f->core.tree().element_mut(f->key(cell_id(r, c))).set_z_index(1);
      f->listen(cell_id(r, c), kPress);
      f->insert(row_id(r), cell_id(r, c));
    }
    f->insert(1, row_id(r));
  }
  (void)f->step();
  return f;
}

void BM_HitTopmost(benchmark::State& state) {
  const std::unique_ptr<CoreFixture> f = build(state.range(0) != 0);
  const qel_core::tree::ElementTree& tree = f->core.tree();
  std::size_t found = 0;
  std::uint32_t i = 0;
  for (auto _ : state) {
    // A point in a row and cell that moves on every query.
    const float x = static_cast<float>((i * 37) % (kCells * 8)) + 0.5f;
    const float y = static_cast<float>((i * 13) % (kRows * 6)) + 0.5f;
    ++i;
    auto hit = qel_core::tree::hit_topmost(tree, f->core.root_key, x, y, true);
    found += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
// 1: every row with a stacking list; 0: none.
BENCHMARK(BM_HitTopmost)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();

// The hand-over's fusion of new views' records (records/view_update_fusion.h)
// on the list a start of 100,000 plain views writes: each view's CreateView
// and InsertView in tree order, then the paints, then the frames, as the
// runner's page of bench_ten_thousand_views sends them. Each iteration
// fuses a fresh list (made outside the timing) into 100,000 MountViews and
// gives the spare storage back.
//
// Counters: records in and out, ns per view.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/records/view_update_fusion.h"

namespace {

namespace rec = qel_core::records;

constexpr rec::NodeId kViews = 100'000;

std::vector<rec::ViewUpdate> start_list(const std::shared_ptr<const rec::NodePaint>& paint) {
  std::vector<rec::ViewUpdate> list;
  list.reserve(kViews * 4 + kViews);
  const auto id = [](rec::NodeId i) { return 4 + 2 * i; };
  for (rec::NodeId i = 0; i < kViews; ++i) {
    list.emplace_back(rec::CreateView{id(i), rec::ViewKind::Plain});
    list.emplace_back(rec::InsertView{std::nullopt, 2, id(i)});
  }
  for (rec::NodeId i = 0; i < kViews; ++i) list.emplace_back(rec::SetPaint{id(i), paint});
  for (rec::NodeId i = 0; i < kViews; ++i) {
    list.emplace_back(rec::SetFrame{{float(i % 133) * 9, float(i / 133) * 9, 8, 8}, id(i)});
  }
  return list;
}

void BM_FuseHundredThousandNewViews(benchmark::State& state) {
  const auto paint = std::make_shared<const rec::NodePaint>();
  std::size_t in = 0;
  std::size_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<rec::ViewUpdate> list = start_list(paint);
    in = list.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(rec::fuse_new_views(list));
    out = list.size();
    state.PauseTiming();
    list = {};
    state.ResumeTiming();
  }
  state.counters["records_in"] = static_cast<double>(in);
  state.counters["records_out"] = static_cast<double>(out);
  state.counters["ns_per_view"] = benchmark::Counter(static_cast<double>(kViews) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FuseHundredThousandNewViews)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

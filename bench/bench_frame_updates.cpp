// Surface frame updates: 1,000 native-component props animated by the
// graph (each frame samples, compares and sends every one), and the same
// call over an idle graph.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_platform_windows/surface/frame_updates.h"

namespace {

namespace pw = qel_platform_windows;
namespace g = pw::graph;

class Sink final : public pw::native::NativeInstance {
 public:
  void frame_value_a(std::string_view, double value) override { sum += value; }
  void frame_value_b(std::string_view, std::uint32_t argb) override { sum += argb; }
  double sum = 0;
};

void BM_FrameUpdatesWith1000AnimatedProps(benchmark::State& state) {
  pw::surface::Surface surface;
  {
    auto graph = surface.graph.borrow_mut();
    auto hosts = surface.native_hosts.borrow_mut();
    for (std::uint32_t i = 0; i < 1'000; ++i) {
      const g::NodeId node = 10 + i / 4;
      if (!hosts->contains(node)) {
        auto host = pw::native::NativeHostRef::make(surface.key, node);
        host->instance.replace(std::make_unique<Sink>());
        hosts->emplace(node, host);
      }
      g::bind_native_prop(*graph, node, "prop" + std::to_string(i % 4), i);
      g::drive(*graph, {.value_id = i, .from = g::pack_number(0), .to = g::pack_number(1), .start = 0,
                        .duration = 1e9});
    }
  }
  double now = 1;
  for (auto _ : state) {
    now += 1.0 / 60;
    g::step(*surface.graph.borrow_mut(), now);
    pw::surface::run_frame_updates(surface);
  }
  state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_FrameUpdatesWith1000AnimatedProps);

void BM_FrameUpdatesWithAnIdleGraph(benchmark::State& state) {
  pw::surface::Surface surface;
  for (auto _ : state) pw::surface::run_frame_updates(surface);
}
BENCHMARK(BM_FrameUpdatesWithAnIdleGraph);

}  // namespace

BENCHMARK_MAIN();

// The comparison that decides whether a view's props transition starts:
// `groups_differ` over 10,000 pairs of visual records that are equal in
// every group (the whole mask is checked) and over pairs that differ only
// in the last group checked (radii and widths). Reports ns per pair and
// allocations per pair, which must be 0.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/style/shared_style.h"
#include "qel_core/transition/compare.h"
#include "testing/allocation_counter.h"

namespace {

namespace tr = qel_core::transition;

constexpr int kPairs = 10'000;

// Records with a bit of everything: colours, a transform, shadows, a blur,
// a clip inset and a gradient, so that every group has something to read.
tr::VisualRecord record(int i) {
  tr::VisualRecord r;
  r.paint.background_color = 0x10203000u + static_cast<std::uint32_t>(i % 255);
  r.paint.opacity = 0.5f + static_cast<float>(i % 7) * 0.05f;
  r.paint.radii = {4, 4, 4, 4};
  r.paint.border_widths = {1, 1, 1, 1};
  r.transform.steps = {{0, static_cast<float>(i % 13)}, {2, 1}, {1, 3}};
  auto s = std::make_shared<qel_core::style::SharedStyle>();
  s->box_shadows = {{0, 2, 6, 0, 0x00000040u, 0}};
  s->filters = {{qel_core::css::FilterKind::Blur, 2}};
  s->clip_path.emplace();
  qel_core::css::Gradient g;
  g.stops = {{qel_core::css::StopPosition::None, 0, 0xFF0000FFu}, {qel_core::css::StopPosition::None, 0, 0x0000FFFFu}};
  s->mask_images = {g};
  r.paint.decorations = std::move(s);
  return r;
}

struct Pairs {
  std::vector<tr::VisualRecord> from, to;
};

Pairs make_pairs(bool differ_last) {
  Pairs p;
  for (int i = 0; i < kPairs; ++i) {
    p.from.push_back(record(i));
    tr::VisualRecord to = record(i);
    // A copy of the shared part: equal contents, another block.
    to.paint.decorations = std::make_shared<qel_core::style::SharedStyle>(*to.paint.decorations);
    if (differ_last) to.paint.outline_width = 2;
    p.to.push_back(std::move(to));
  }
  return p;
}

void run(benchmark::State& state, bool differ_last) {
  const Pairs pairs = make_pairs(differ_last);
  long allocations = 0;
  std::int64_t compared = 0;
  int found = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (int i = 0; i < kPairs; ++i) found += tr::groups_differ(pairs.from[i], pairs.to[i], 0xFF) ? 1 : 0;
    allocations += qel_testing::thread_allocations() - before;
    compared += kPairs;
    benchmark::DoNotOptimize(found);
  }
  if (found != (differ_last ? compared : 0)) state.SkipWithError("a pair was judged wrongly");
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(compared), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_pair"] = static_cast<double>(allocations) / static_cast<double>(compared);
}

void BM_GroupsDifferEqualPairs(benchmark::State& state) { run(state, false); }
void BM_GroupsDifferLastGroup(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_GroupsDifferEqualPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupsDifferLastGroup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

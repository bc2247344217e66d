// The watch step over a tree of 10,000 elements (100 rows of 99 boxes):
// the first frame (mounting, paint and transform records, layout, frames),
// a step after one leaf changed size, a step over the unchanged tree and
// one after every element was marked with every flush bit;
// 1,000 paragraphs laid out again over 50 window widths, outside a live
// resize and during one; and the typing page's 10,000 views laid out again
// and committed at each of two alternating window sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "os/env/process_figures.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_layout/flex_formatting_context.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::style::StyleInput;

constexpr int kRows = 100;
constexpr int kCells = 99;

// Node ids: rows 2 + 2r, cells after them.
qel_core::records::NodeId row_id(int r) { return 2 + 2 * r; }
qel_core::records::NodeId cell_id(int r, int c) { return 1000 + 2 * (r * kCells + c); }

void build_grid(CoreFixture& f) {
  f.style(1, {{"flexDirection", StyleInput::str("column")}});
  for (int r = 0; r < kRows; ++r) {
    f.create(row_id(r));
    f.style(row_id(r), {{"flexDirection", StyleInput::str("row")}, {"height", StyleInput::num(6)}});
    for (int c = 0; c < kCells; ++c) {
      f.create(cell_id(r, c));
      f.style(cell_id(r, c), {{"width", StyleInput::num(8)},
                              {"height", StyleInput::num(6)},
                              {"backgroundColor", StyleInput::str("#336699")}});
      f.insert(row_id(r), cell_id(r, c));
    }
    f.insert(1, row_id(r));
  }
}

void BM_WatchStepFirstFrame(benchmark::State& state) {
  std::size_t updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<CoreFixture>();
    build_grid(*f);
    state.ResumeTiming();
    auto out = qel_core::frame::watch_step(f->core);
    updates = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    out.reset();
    f.reset();
    state.ResumeTiming();
  }
  state.counters["updates"] = static_cast<double>(updates);
}
BENCHMARK(BM_WatchStepFirstFrame)->Unit(benchmark::kMillisecond);

void BM_WatchStepOneLeafChanged(benchmark::State& state) {
  CoreFixture f;
  build_grid(f);
  (void)qel_core::frame::watch_step(f.core);
  const qel_core::layout::LayoutTree& layout = f.core.tree().layout_tree();
  std::uint64_t layouts = 0;
  std::uint64_t steps = 0;
  float width = 8;
  for (auto _ : state) {
    state.PauseTiming();
    width = width == 8 ? 9 : 8;
    f.style(cell_id(50, 50), {{"width", StyleInput::num(width)},
                              {"height", StyleInput::num(6)},
                              {"backgroundColor", StyleInput::str("#336699")}});
    const std::uint64_t before = layout.layouts_computed();
    state.ResumeTiming();
    auto out = qel_core::frame::watch_step(f.core);
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    layouts += layout.layouts_computed() - before;
    ++steps;
    state.ResumeTiming();
  }
  state.counters["layouts"] = static_cast<double>(layouts) / static_cast<double>(steps);
}
BENCHMARK(BM_WatchStepOneLeafChanged)->Unit(benchmark::kMicrosecond);

void BM_WatchStepUnchanged(benchmark::State& state) {
  CoreFixture f;
  build_grid(f);
  (void)qel_core::frame::watch_step(f.core);
  for (auto _ : state) {
    auto out = qel_core::frame::watch_step(f.core);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WatchStepUnchanged)->Unit(benchmark::kMicrosecond);

// Every element of the grid marked with every bit the dirty-node flush
// handles (but the text ones), then one watch step: each element's records
// are built and sent once.
void BM_WatchStepEveryBitOnEveryElement(benchmark::State& state) {
  CoreFixture f;
  build_grid(f);
  (void)qel_core::frame::watch_step(f.core);
  namespace dirty = qel_core::tree::dirty;
  constexpr std::uint32_t kBits = 0x3FFFFF & ~(dirty::kTextContent | dirty::kTextLayout | dirty::kTextBlockState);
  std::vector<std::uint32_t> keys;
  for (int r = 0; r < kRows; ++r) {
    keys.push_back(f.key(row_id(r)));
    for (int c = 0; c < kCells; ++c) keys.push_back(f.key(cell_id(r, c)));
  }
  std::size_t updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t key : keys) f.core.tree().invalidate_node(key, kBits);
    state.ResumeTiming();
    auto out = qel_core::frame::watch_step(f.core);
    updates = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["updates"] = static_cast<double>(updates);
}
BENCHMARK(BM_WatchStepEveryBitOnEveryElement)->Unit(benchmark::kMicrosecond);

// 1,000 paragraphs in a column, laid out once.
void build_paragraphs(CoreFixture& f) {
  f.style(1, {{"flexDirection", StyleInput::str("column")}});
  for (int i = 0; i < 1000; ++i) {
    const auto text = static_cast<qel_core::records::NodeId>(2 + 4 * i);
    f.paragraph(text, text + 2, "the quick brown fox jumps over the lazy dog again and again");
    f.insert(1, text);
  }
  (void)qel_core::frame::watch_step(f.core);
}

// The paragraphs' window resized through 50 widths, one size report and
// one watch step each; with `live`, a live resize runs meanwhile (held on,
// as a burst of size reports keeps it). Counts the text layouts sent.
void resize_through_widths(benchmark::State& state, bool live) {
  CoreFixture f;
  build_paragraphs(f);
  std::size_t layouts = 0, widths = 0;
  for (auto _ : state) {
    for (int w = 0; w < 50; ++w) {
      (void)qel_core::events::handle_event(nullptr, f.core, qel_core::messages::RootSize{{300.0f + 10.0f * w, 600.0f}});
      if (live) f.core.live_resize = 1;
      auto out = qel_core::frame::watch_step(f.core);
      if (out) {
        for (const qel_core::records::ViewUpdate& u : *out) layouts += u.get_if<qel_core::records::SetTextLayout>() != nullptr;
      }
      ++widths;
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["layouts_a_width"] = static_cast<double>(layouts) / static_cast<double>(widths);
}

// Outside a live resize every paragraph is measured and its lines laid out
// anew at each width.
void BM_ParagraphsResized(benchmark::State& state) { resize_through_widths(state, false); }
BENCHMARK(BM_ParagraphsResized)->Unit(benchmark::kMillisecond);

// During a live resize (the paragraphs are one or two lines each at these
// widths, some 18,000 to 36,000 points of text below a window 600 tall)
// only the paragraphs within one window size of the window get new lines.
void BM_ParagraphsLiveResized(benchmark::State& state) { resize_through_widths(state, true); }
BENCHMARK(BM_ParagraphsLiveResized)->Unit(benchmark::kMillisecond);

// The typing page's shape: a wrapping flex row filling the window holding
// 10,000 views of 8 x 8 with a margin of 1, each with its own style, and
// one absolutely placed box over them.
void build_wrapping_page(CoreFixture& f, int cells = 10'000) {
  constexpr qel_core::records::NodeId kPage = 2;
  f.create(kPage);
  f.style(kPage, {{"display", StyleInput::str("flex")},
                  {"flexDirection", StyleInput::str("row")},
                  {"flexWrap", StyleInput::str("wrap")},
                  {"alignContent", StyleInput::str("flex-start")},
                  {"width", StyleInput::str("100%")},
                  {"height", StyleInput::str("100%")},
                  {"backgroundColor", StyleInput::str("#ffffff")}});
  constexpr const char* kColours[] = {"#ef4444", "#f97316", "#eab308", "#22c55e",
                                      "#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899"};
  for (int i = 0; i < cells; ++i) {
    const auto cell = static_cast<qel_core::records::NodeId>(10 + 2 * i);
    f.create(cell);
    f.style(cell, {{"width", StyleInput::num(8)},
                   {"height", StyleInput::num(8)},
                   {"margin", StyleInput::num(1)},
                   {"backgroundColor", StyleInput::str(kColours[i % 8])}});
    f.insert(kPage, cell);
  }
  constexpr qel_core::records::NodeId kField = 4;
  f.create(kField);
  f.style(kField, {{"position", StyleInput::str("absolute")},
                   {"left", StyleInput::num(20)},
                   {"top", StyleInput::num(20)},
                   {"width", StyleInput::num(300)},
                   {"height", StyleInput::num(60)},
                   {"backgroundColor", StyleInput::str("#ffffff")}});
  f.insert(kPage, kField);
  f.insert(1, kPage);
}

// The page's window sized by a size report alternately to 1600 x 900 and
// 1200 x 800, each followed by one watch step: the page's relayout at the
// new size and the commit of the moved views' frames. Counts the view
// updates a resize hands over.
void BM_TenThousandViewsResized(benchmark::State& state) {
  CoreFixture f;
  build_wrapping_page(f);
  (void)qel_core::events::handle_event(nullptr, f.core, qel_core::messages::RootSize{{1200.0f, 800.0f}});
  (void)qel_core::frame::watch_step(f.core);
  bool wide = false;
  std::size_t updates = 0, resizes = 0;
  for (auto _ : state) {
    wide = !wide;
    const qel_core::messages::SizeF size = wide ? qel_core::messages::SizeF{1600.0f, 900.0f} : qel_core::messages::SizeF{1200.0f, 800.0f};
    (void)qel_core::events::handle_event(nullptr, f.core, qel_core::messages::RootSize{size});
    auto out = qel_core::frame::watch_step(f.core);
    updates += out ? out->size() : 0;
    ++resizes;
    benchmark::DoNotOptimize(out);
  }
  state.counters["updates"] = static_cast<double>(updates) / static_cast<double>(resizes);
}
BENCHMARK(BM_TenThousandViewsResized)->Unit(benchmark::kMillisecond);

// The same resizes of a page of `range(0)` views, with (`range(1)` 1) or
// without the heap's give-back after each watch step that released 1 MiB
// or more of the row's items: what giving the heap back on every frame of
// a resize costs.
void BM_WideRowResizedGivingBack(benchmark::State& state) {
  CoreFixture f;
  build_wrapping_page(f, static_cast<int>(state.range(0)));
  const bool give_back = state.range(1) != 0;
  (void)qel_core::events::handle_event(nullptr, f.core, qel_core::messages::RootSize{{1200.0f, 800.0f}});
  (void)qel_core::frame::watch_step(f.core);
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    const qel_core::messages::SizeF size = wide ? qel_core::messages::SizeF{1600.0f, 900.0f} : qel_core::messages::SizeF{1200.0f, 800.0f};
    (void)qel_core::events::handle_event(nullptr, f.core, qel_core::messages::RootSize{size});
    auto out = qel_core::frame::watch_step(f.core);
    benchmark::DoNotOptimize(out);
    if (qel_layout::take_released_wide_bytes() >= (std::size_t{1} << 20) && give_back) (void)os::env::compact_heap();
  }
}
BENCHMARK(BM_WideRowResizedGivingBack)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

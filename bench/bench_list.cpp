// The virtual list's geometry over a 1,000,000-item list with 10,000
// measured rows (ns per row start, row at offset and measurement), and
// window passes over a 100,000-item list scrolled by 40, 600 and 5,000 px
// per pass (ns per pass; the "bound" counter is rows bound per pass): the
// window step alone, and the frame update's whole list pass over a list
// element in a core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qel_core/frame/list_layout.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/list/list_state.h"
#include "qel_core/list/window.h"

namespace {

using qel_core::list::ListState;

ListState measured_list() {
  ListState list;
  list.count = 1'000'000;
  list.estimated_size = 40;
  list.gaps[0] = 2;
  std::mt19937 rng(1);
  std::uniform_int_distribution<std::uint32_t> item(0, list.count - 1);
  std::uniform_real_distribution<float> size(10, 120);
  while (list.measured.size() < 10'000) list.record_measurement(item(rng), size(rng));
  return list;
}

void BM_RowStart(benchmark::State& state) {
  ListState list = measured_list();
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.row_start(i).start);
    i = (i + 7919) % list.count;
  }
}

void BM_RowAtOffset(benchmark::State& state) {
  ListState list = measured_list();
  const double end = list.content_layout().items_end;
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.row_at_offset(x));
    x += 104729.5;
    if (x > end) x -= end;
  }
}

// Measures the already measured items again at other sizes, so the index
// keeps its 10,000 rows.
void BM_RecordMeasurement(benchmark::State& state) {
  ListState list = measured_list();
  std::vector<std::uint32_t> items;
  for (const auto& [item, size] : list.measured) items.push_back(item);
  std::size_t i = 0;
  float size = 30;
  for (auto _ : state) {
    list.record_measurement(items[i], size);
    i = (i + 7919) % items.size();
    size = size == 30 ? 70 : 30;
  }
}

void BM_WindowPass(benchmark::State& state) {
  const float step = static_cast<float>(state.range(0));
  ListState list;
  list.count = 100'000;
  list.estimated_size = 50;
  list.viewport = 500;
  qel_core::list::ListWindow window;
  qel_core::list::WindowResult out;
  std::uint64_t bound = 0, passes = 0;
  const float end = list.content_layout().content_end - list.viewport;
  for (auto _ : state) {
    float next = list.scroll_offset + step;
    list.set_scroll_offset(next > end ? 0 : next, true);
    qel_core::list::update_window(list, window, true, false, out);
    // The script renders what it was sent.
    for (const auto& b : out.bindings) list.slots[b.slot].content_item = b.item;
    bound += out.bindings.size();
    ++passes;
  }
  state.counters["bound"] = static_cast<double>(bound) / static_cast<double>(passes);
}

// The list pass of the frame update over a 300 x 500 list element of
// 100,000 items of estimate 50 whose bound rows the script renders.
void BM_LayoutPass(benchmark::State& state) {
  const float step = static_cast<float>(state.range(0));
  qel_core::frame::testing::CoreFixture fixture;
  constexpr qel_core::node_id::NodeId kList = 2;
  fixture.create(kList, 4);
  fixture.style(kList, {{"width", qel_core::style::StyleInput::num(300)},
                        {"height", qel_core::style::StyleInput::num(500)}});
  fixture.insert(1, kList);
  qel_core::commands::ListState& list = *fixture.core.dispatcher.list_state(kList);
  list.set_count(100'000);
  list.set_estimated_size(50);
  (void)qel_core::frame::watch_step(fixture.core);
  const std::uint32_t key = fixture.key(kList);
  std::uint64_t bound = 0, passes = 0;
  const float end = list.content_layout().content_end - list.viewport;
  for (auto _ : state) {
    float next = list.scroll_offset + step;
    list.set_scroll_offset(next > end ? 0 : next, true);
    qel_core::core::layout_list(fixture.core, key, list, false);
    for (const auto& b : list.pass.bindings) list.slots[b.slot].content_item = b.item;
    bound += list.pass.bindings.size();
    ++passes;
    fixture.core.view_updates().clear();
    fixture.core.script_events.clear();
  }
  state.counters["bound"] = static_cast<double>(bound) / static_cast<double>(passes);
}

}  // namespace

BENCHMARK(BM_RowStart);
BENCHMARK(BM_RowAtOffset);
BENCHMARK(BM_RecordMeasurement);
BENCHMARK(BM_WindowPass)->Arg(40)->Arg(600)->Arg(5000);
BENCHMARK(BM_LayoutPass)->Arg(40)->Arg(600)->Arg(5000);
BENCHMARK_MAIN();

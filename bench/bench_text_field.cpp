// Typing into a focused text field through the whole UI-thread path: the
// control-character filter, the limit, the service's WM_CHAR, the host's
// notifications and the flush that reports ChangeText, SelectionChange and
// CaretMove (the surface has no engine, so the events are dropped at the
// link). Each iteration types 1,000 characters into an empty field of
// DejaVu Sans at 16 px, so the time in milliseconds is the time of one
// character in microseconds.
#include <benchmark/benchmark.h>

#include <memory>

#include "os/text/testing.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"

namespace {

namespace pw = qel_platform_windows;

void type_thousand(benchmark::State& state, bool limited) {
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  for (auto _ : state) {
    state.PauseTiming();
    pw::view::ViewRef view = pw::view::new_view(6, pw::view::ViewKind::Input);
    view->frame = {0, 0, 400, 40};
    pw::text_input::create_field(*view, surface->key);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.size = 16;
    if (limited) props->record.max_length = 5000;
    pw::text_input::set_props(*view, props);
    surface->window_tables.borrow_mut()->focused_field = view;
    view->text_field->active = true;
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      const char typed[2] = {static_cast<char>(i % 7 == 6 ? ' ' : 'a' + i % 26), 0};
      pw::text_input::on_char(*surface, typed);
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(view->text_field->revision);
    surface->window_tables.borrow_mut()->focused_field.reset();
    view.reset();
    state.ResumeTiming();
  }
}

void BM_Type1000IntoAField(benchmark::State& state) { type_thousand(state, false); }
BENCHMARK(BM_Type1000IntoAField)->Unit(benchmark::kMillisecond);

void BM_Type1000IntoALimitedField(benchmark::State& state) { type_thousand(state, true); }
BENCHMARK(BM_Type1000IntoALimitedField)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

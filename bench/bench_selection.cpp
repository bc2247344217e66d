// A drag step of the selection across a selectable container
// (qel_platform_windows::selectable_view): the container holds 2,000
// one-line selectable texts in a column, 20 glyphs of 10 DIPs each, lines
// 24 DIPs apart. The press anchors the selection in text 995; each step
// moves the pointer to another text between 1,000 and 1,009, so every step
// collects the pieces, finds the position, moves the highlights and, with
// a handler, builds the report of about ten texts and sends it. Figures
// are per step.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "os/window/testing.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace {

namespace pw = qel_platform_windows;
namespace w = os::window;
using qel_core::records::EventKind;

constexpr int kPieces = 2000;
constexpr float kLine = 24;

void BM_DragStep(benchmark::State& state) {
  const bool listens = state.range(0) != 0;
  pw::window::reset_ui_thread_for_testing();
  w::testing::reset_for_testing();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  (void)*pw::app_window::create_main_window(surface, {.title = u"bench"});
  pw::view::View& root = *surface->root_view;
  root.frame = {0, 0, 800, kPieces * kLine};
  pw::view::ViewRef container = pw::view::new_view(2, pw::view::ViewKind::Plain);
  container->frame = root.frame;
  container->side.edit().semantics.edit().selectable = 1;
  if (listens) container->side.edit().event_flags.low = std::uint64_t{1} << static_cast<unsigned>(EventKind::SelectionChange);
  pw::view::insert_child(root, *container, nullptr);
  const std::string words = "twenty glyphs of txt";
  for (int i = 0; i < kPieces; ++i) {
    pw::view::ViewRef v = pw::view::new_view(10 + static_cast<std::uint32_t>(i), pw::view::ViewKind::Text);
    v->frame = {10, static_cast<float>(i) * kLine, 200, 20};
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = words;
    params->selectable = true;
    v->text = pw::view::TextContent{.params = params,
                                    .layout = pw::testing::one_line_of_glyphs(static_cast<std::uint32_t>(words.size())),
                                    .box = {0, 0, 200, 20}};
    v->text->selection.emplace();
    pw::view::insert_child(*container, *v, nullptr);
  }
  const auto y_of = [](int piece) { return static_cast<float>(piece) * kLine + 10; };
  (void)pw::selectable_view::container_pointer_event(*surface, *container, nullptr, 0, 55, y_of(995), 1, false);
  int step = 0;
  for (auto _ : state) {
    const int piece = 1000 + (step * 7) % 10;
    const float x = 15 + static_cast<float>((step * 3) % 20) * 10;
    ++step;
    benchmark::DoNotOptimize(
        pw::selectable_view::container_pointer_event(*surface, *container, nullptr, 1, x, y_of(piece), 1, false));
  }
  (void)pw::selectable_view::container_pointer_event(*surface, *container, nullptr, 2, 15, y_of(1000), 1, false);
  pw::selectable_view::end_selection_gesture();
}
BENCHMARK(BM_DragStep)->Arg(0)->Arg(1)->ArgName("listens")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The automation tree of a 5,000-view page as a client reads it whole: the
// test client's tree dump (role, name, patterns, states and bounds of every
// element, walking first child and next sibling) over the providers of a
// main window whose page has 1,250 rows, each a transparent row view with a
// pressable button holding its caption (absorbed into the button's name)
// and a status text: 5,000 views, 2,500 elements. The client runs on the
// window's thread, so every call is direct; nothing is cached, so each call
// looks its view up and walks the views again.
#include <algorithm>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_window.h"
#include "os/accessibility/testing.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/view/view.h"

namespace {

namespace pw = qel_platform_windows;
using pw::view::ViewKind;

constexpr int kRows = 1250;

pw::view::View& add(bench::HeadlessWindow& w, pw::view::View& parent, qel_core::records::NodeId id, ViewKind kind,
                    pw::view::RectF frame) {
  pw::view::ViewRef v = pw::view::new_view(id, kind);
  v->frame = frame;
  pw::view::insert_child(parent, *v, nullptr);
  w.surface->mount_table.borrow_mut()->views[id] = v;
  return *v;
}

void add_text(bench::HeadlessWindow& w, pw::view::View& parent, qel_core::records::NodeId id, std::string text,
              pw::view::RectF frame) {
  pw::view::View& v = add(w, parent, id, ViewKind::Text, frame);
  auto params = std::make_shared<qel_core::text::TextParams>();
  params->styled.text = std::move(text);
  v.text.emplace();
  v.text->params = params;
}

void BM_TreeDumpOfAFiveThousandViewPage(benchmark::State& state) {
  bench::HeadlessWindow window;
  qel_core::records::NodeId id = 2;
  for (int row = 0; row < kRows; ++row) {
    const float y = static_cast<float>(row) * 24;
    pw::view::View& line = add(window, window.root(), id++, ViewKind::Plain, {0, y, 400, 24});
    pw::view::View& button = add(window, line, id++, ViewKind::Plain, {0, 0, 120, 24});
    button.event_flags.low = 1;  // onPress
    add_text(window, button, id++, "Open item " + std::to_string(row), {8, 2, 100, 20});
    add_text(window, line, id++, "ready", {130, 2, 100, 20});
  }
  os::accessibility::testing::Client client(window.hwnd);
  size_t lines = 0;
  for (auto _ : state) {
    const std::string dump = client.dump_tree();
    lines = static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n'));
    benchmark::DoNotOptimize(dump.data());
  }
  if (lines != 1 + 2 * kRows) state.SkipWithError("the dump does not hold every element");
  state.counters["elements"] = static_cast<double>(lines - 1);
}
BENCHMARK(BM_TreeDumpOfAFiveThousandViewPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

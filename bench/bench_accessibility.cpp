// The automation tree of a 5,000-view page: 1,250 rows, each a transparent
// row view with a pressable button holding its caption (absorbed into the
// button's name) and a status text: 5,000 views, 2,500 elements.
//
// - The client reads it whole: the test client's tree dump (role, name,
//   patterns, states and bounds of every element, walking first child and
//   next sibling) over the providers of the main window. The client runs on
//   the window's thread, so every call is direct; nothing is cached, so each
//   call looks its view up and walks the views again.
// - A client starts listening: every view takes its snapshot.
// - A batch renames 100 buttons (their captions' texts change), through the
//   surface's drain: with a client listening, the snapshots are compared and
//   the 100 name changes raised; with none, nothing of that runs.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_window.h"
#include "os/accessibility/testing.h"
#include "qel_core/text/text_system.h"
#include "os/accessibility/accessibility.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/accessibility/snapshot.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/drain.h"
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

// The page; the caption of row r is node 4 + 4r.
void build_page(bench::HeadlessWindow& window) {
  qel_core::records::NodeId id = 2;
  for (int row = 0; row < kRows; ++row) {
    const float y = static_cast<float>(row) * 24;
    pw::view::View& line = add(window, window.root(), id++, ViewKind::Plain, {0, y, 400, 24});
    pw::view::View& button = add(window, line, id++, ViewKind::Plain, {0, 0, 120, 24});
    button.side.edit().event_flags.low = 1;  // onPress
    add_text(window, button, id++, "Open item " + std::to_string(row), {8, 2, 100, 20});
    add_text(window, line, id++, "ready", {130, 2, 100, 20});
  }
}

void BM_TreeDumpOfAFiveThousandViewPage(benchmark::State& state) {
  bench::HeadlessWindow window;
  build_page(window);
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

void BM_SnapshotsOfAFiveThousandViewPage(benchmark::State& state) {
  bench::HeadlessWindow window;
  build_page(window);
  for (auto _ : state) pw::accessibility::take_snapshots(*window.surface);
  pw::accessibility::forget_snapshots(*window.surface);
}
BENCHMARK(BM_SnapshotsOfAFiveThousandViewPage)->Unit(benchmark::kMillisecond);

// Arg: 1 with a client listening, 0 without.
void BM_ABatchRenamingAHundredButtons(benchmark::State& state) {
  namespace vu = qel_core::records;
  bench::HeadlessWindow window;
  build_page(window);
  const bool listening = state.range(0) != 0;
  std::optional<os::accessibility::testing::Client> client;
  if (listening) client.emplace(window.hwnd);
  // Two batches that set the captions of rows 0, 12, 24, ..., 1188 to one
  // text or the other.
  std::vector<vu::ViewUpdate> batches[2];
  for (int side = 0; side < 2; ++side) {
    for (int row = 0; row < kRows; row += kRows / 100) {
      auto params = std::make_shared<qel_core::text::TextParams>();
      params->styled.text = (side == 0 ? "Opened item " : "Open item ") + std::to_string(row);
      batches[side].emplace_back(vu::SetTextLayout{.node = static_cast<vu::NodeId>(4 + 4 * row),
                                                   .params = params,
                                                   .layout = nullptr,
                                                   .box = {0, 0, 100, 20}});
    }
  }
  (void)pw::surface::apply_view_updates(*window.surface, {});  // the snapshots are taken
  int side = 0;
  for (auto _ : state) {
    (void)pw::surface::apply_view_updates(*window.surface, batches[side]);
    side ^= 1;
  }
  if (listening) {
    std::size_t names = 0;
    for (const auto& e : client->events()) names += e.property_id == os::accessibility::UIA_NamePropertyId ? 1 : 0;
    if (names < 100) state.SkipWithError("the name changes are not raised");
  }
}
BENCHMARK(BM_ABatchRenamingAHundredButtons)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

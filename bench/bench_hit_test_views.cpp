// Hit testing on the UI thread's view tree (qel_platform_windows::view):
// 10,000 views, as a wide tree (100 rows of 99 cells, one level of rows
// under the root) and as a deep one (a chain of 100 nested views, each
// holding 99 leaves besides the next link), queried at points spread over
// the window. The wide tree's rows have no subtree bounds over their
// cells, so a query visits every row and the cells of the rows under it;
// a variant puts every row inside a scroll view (the mapping through a
// scroll offset) and one gives every cell a transform (the matrix path).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "testing/allocation_counter.h"

namespace {

namespace v = qel_platform_windows::view;

constexpr int kRows = 100;
constexpr int kCells = 99;
constexpr float kWidth = 990;
constexpr float kRowHeight = 6;

struct Tree {
  v::ViewRef root;
  std::vector<v::ViewRef> keep;
};

v::ViewRef add(v::View& parent, v::NodeId id, v::RectF frame, std::vector<v::ViewRef>& keep,
               v::ViewKind kind = v::ViewKind::Plain) {
  v::ViewRef view = v::new_view(id, kind);
  view->frame = frame;
  if (kind == v::ViewKind::Scroll) view->scroll = std::make_unique<v::ScrollState>();
  v::insert_child(parent, *view, nullptr);
  keep.push_back(view);
  return view;
}

enum class Shape { Wide, WideScrolled, WideTransformed, Deep };

Tree build(Shape shape) {
  Tree t;
  t.root = v::new_view(1, v::ViewKind::Plain);
  t.root->frame = {0, 0, kWidth, kRows * kRowHeight};
  v::NodeId id = 2;
  auto transform = std::make_shared<qel_core::records::NodeTransform>();
  transform->steps.push_back({static_cast<std::uint8_t>(qel_core::style::StepKind::Scale), 0.9f});
  transform->width = 10;
  transform->height = kRowHeight;
  if (shape == Shape::Deep) {
    v::View* link = t.root.get();
    for (int r = 0; r < kRows; ++r) {
      // Each link is one row lower and as tall as what it holds.
      const float height = (kRows - r) * kRowHeight;
      v::ViewRef next = add(*link, id++, {0, r == 0 ? 0 : kRowHeight, kWidth, height}, t.keep);
      for (int c = 0; c < kCells; ++c) add(*next, id++, {c * 10.0f, 0, 10, kRowHeight}, t.keep);
      link = next.get();
    }
    return t;
  }
  v::View* parent = t.root.get();
  if (shape == Shape::WideScrolled) {
    v::ViewRef scroller = add(*t.root, id++, {0, 0, kWidth, kRows * kRowHeight}, t.keep, v::ViewKind::Scroll);
    scroller->scroll->content_size = {kWidth, 2 * kRows * kRowHeight};
    scroller->scroll->offset = {0, 3};
    parent = scroller.get();
  }
  for (int r = 0; r < kRows; ++r) {
    v::ViewRef row = add(*parent, id++, {0, r * kRowHeight, kWidth, kRowHeight}, t.keep);
    for (int c = 0; c < kCells; ++c) {
      v::ViewRef cell = add(*row, id++, {c * 10.0f, 0, 10, kRowHeight}, t.keep);
      if (shape == Shape::WideTransformed) cell->side.edit().transform = transform;
    }
  }
  return t;
}

void BM_HitTestViews(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  Tree tree = build(shape);
  // Points on a 37 x 23 grid over the window.
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 37; ++i) {
    for (int j = 0; j < 23; ++j) points.emplace_back(i * kWidth / 37 + 1.5f, j * kRows * kRowHeight / 23 + 0.7f);
  }
  std::size_t next = 0;
  std::size_t hits = 0;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    const auto& [x, y] = points[next];
    next = next + 1 == points.size() ? 0 : next + 1;
    v::HitResult r = v::hit_test(*tree.root, x, y, true);
    hits += r.view ? 1 : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(qel_testing::thread_allocations() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HitTestViews)->ArgName("shape")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();

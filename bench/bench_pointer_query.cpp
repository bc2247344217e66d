// A pointer query with its hover update over 10,000 elements: the frame
// update's pointer phase answering one query a round, at a point that moves
// on every query, so the hovered elements change (a leave, an enter and the
// moves queued each time). Two trees: wide (100 rows of 99 boxes, every box
// listening to the pointer's enter, leave and move) and deep (100 columns,
// each a chain of 100 nested boxes, every level listening). The events are
// dropped after each query; the reply cell is made per query, as a caller
// makes it.
#include <benchmark/benchmark.h>

#include <memory>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/pointer.h"
#include "testing/allocation_counter.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::records::NodeId;
using qel_core::style::StyleInput;
namespace ek = qel_core::records;

constexpr int kRows = 100;
constexpr int kCells = 99;
constexpr int kColumns = 100;
constexpr int kDepth = 100;

void listen_all(CoreFixture& f, NodeId id) {
  for (auto kind : {ek::EventKind::MouseEnter, ek::EventKind::MouseLeave, ek::EventKind::MouseMove}) {
    f.listen(id, ek::to_byte(kind));
  }
}

std::unique_ptr<CoreFixture> build_wide() {
  auto f = std::make_unique<CoreFixture>();
  f->style(1, {{"flexDirection", StyleInput::str("column")}});
  for (int r = 0; r < kRows; ++r) {
    const NodeId row = 2 + 2 * r;
    f->create(row);
    f->style(row, {{"flexDirection", StyleInput::str("row")}, {"height", StyleInput::num(6)}});
    for (int c = 0; c < kCells; ++c) {
      const NodeId cell = 1000 + 2 * (r * kCells + c);
      f->create(cell);
      f->style(cell, {{"width", StyleInput::num(8)}, {"height", StyleInput::num(6)}});
      listen_all(*f, cell);
      f->insert(row, cell);
    }
    f->insert(1, row);
  }
  (void)f->step();
  return f;
}

std::unique_ptr<CoreFixture> build_deep() {
  auto f = std::make_unique<CoreFixture>();
  f->style(1, {{"flexDirection", StyleInput::str("row")}});
  NodeId next = 2;
  for (int c = 0; c < kColumns; ++c) {
    NodeId parent = 1;
    for (int d = 0; d < kDepth; ++d) {
      const NodeId id = next;
      next += 2;
      f->create(id);
      // Each level is one point narrower than its parent, so the deepest box
      // under the point changes as the point moves.
      if (d == 0) {
        f->style(id, {{"width", StyleInput::num(8)}, {"height", StyleInput::num(600)}});
      } else {
        f->style(id, {{"paddingTop", StyleInput::num(1)}, {"flexGrow", StyleInput::num(1)}});
      }
      listen_all(*f, id);
      f->insert(parent, id);
      parent = id;
    }
  }
  (void)f->step();
  return f;
}

void run(benchmark::State& state, CoreFixture& f, float width, float height) {
  qel_core::state::CoreState& core = f.core;
  std::uint32_t i = 0;
  long allocations = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    qel_core::tree::PointerState pointer;
    pointer.page_position = {static_cast<float>((i * 37) % static_cast<std::uint32_t>(width)) + 0.5f,
                             static_cast<float>((i * 13) % static_cast<std::uint32_t>(height)) + 0.5f};
    ++i;
    qel_core::tree::PointerReply reply = qel_core::executor::make_reply<std::uint8_t>();
    core.pointer_queries.push_back({pointer, qel_core::records::kRootNode, reply});
    const long before = qel_testing::thread_allocations();
    qel_core::frame::answer_pointer_queries(core);
    allocations += qel_testing::thread_allocations() - before;
    events += core.script_events.size();
    core.script_events.clear();
    benchmark::DoNotOptimize(reply->value);
  }
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_PointerQueryWide(benchmark::State& state) {
  const std::unique_ptr<CoreFixture> f = build_wide();
  run(state, *f, kCells * 8, kRows * 6);
}
BENCHMARK(BM_PointerQueryWide);

void BM_PointerQueryDeep(benchmark::State& state) {
  const std::unique_ptr<CoreFixture> f = build_deep();
  run(state, *f, kColumns * 8, 100);
}
BENCHMARK(BM_PointerQueryDeep);

}  // namespace

BENCHMARK_MAIN();

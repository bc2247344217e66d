// Component lists: the row diff that a change of a list's rows costs, from
// the write of the signal its count source reads to the diff applied to the
// list element's state.
//
// - BM_FrontInsert / BM_TailAppend: a list of 100,000 rows with 50 rows
//   materialised (windowed path, no keys kept); each iteration inserts one
//   row at the front or appends one at the end.
// - BM_KeyedReorder: a list of 4,096 rows (all keys kept); each iteration
//   moves the last row first, a full keyed diff.
// - BM_FarApartRows: a list of 6,000,000 rows with rows 0 and 5,000,000
//   materialised; each iteration adds or takes away one row and moves both
//   materialised rows a few places (windowed matching around each).
// - BM_Mount/N: mounting a list of N rows (4,097 and 4,294,967,295).
// - BM_Rebind/S: a scroll by a screenful: the 50 materialised slots of a
//   list of 100,000 rows take 50 new rows and build their views; S = 1
//   for a slot-named list, whose rows are framed by a host object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/reactive/owner.h"

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace op = qel_core::messages;
using qel_core::records::NodeId;

constexpr NodeId kHost = 2;

// Rows keyed start, start + 1, ...; or by an explicit key list.
struct Rows {
  uint64_t start = 1'000'000'000;
  uint32_t count = 0;
  std::vector<uint64_t> keys;
  r::ReactiveHandle version;
  // Far-apart moves (BM_FarApartRows): with one row more, row 0 stands at
  // index 5 and row 5,000,000 at index 5,000,003.
  bool moved = false;
  uint64_t key_calls = 0;
  uint64_t key(uint32_t row) {
    ++key_calls;
    if (moved) return start + moved_row(row);
    return keys.empty() ? start + row : keys[row];
  }
  static uint64_t moved_row(uint32_t j) {
    constexpr uint32_t kFar = 5'000'000;
    if (j < 5) return j + 1;
    if (j == 5) return 0;
    if (j >= kFar && j < kFar + 3) return j + 1;
    if (j == kFar + 3) return kFar;
    return j;
  }
};

struct Bench {
  r::ReactiveRuntime runtime;
  qel_core::commands::Dispatcher d;
  c::ComponentState state{d};
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  NodeId list = 0;

  Bench() {
    r::set_current_runtime(&runtime);
    (void)d.apply_op({op::CreateElement{kHost, c::element_kind::kView}});
    (void)d.apply_op({op::InsertChild{0, qel_core::records::kNoNode, qel_core::records::kRootNode, kHost}});
    state.put(kHost, c::new_instance_record(c::NoObject{}, nullptr, {}, std::nullopt));
    rows->version = r::create_signal(r::make_value<uint64_t>(0), r::Equality::Custom, r::equal_as<uint64_t>);
    list = state.take_node_id();
    (void)d.apply_op({op::CreateElement{list, c::element_kind::kList}});
    (void)d.apply_op({op::InsertChild{0, qel_core::records::kNoNode, kHost, list}});
  }
  ~Bench() { r::set_current_runtime(nullptr); }

  void mount() {
    c::ListSpec spec;
    spec.keys_mode = c::KeysMode::PerRow;
    spec.key_function = c::make_key_function([rows = rows](uint32_t row) { return rows->key(row); });
    spec.count_source = c::make_count_source([rows = rows] {
      (void)r::get<uint64_t>(rows->version);
      return rows->count;
    });
    spec.row_builder = c::make_row_builder([](uint32_t, r::ReactiveHandle) { return std::optional<c::ElementBuilder>(c::ElementBuilder{}); });
    c::mount_list(state, list, kHost, std::move(spec));
  }
  void materialise(uint32_t first, uint32_t n) {
    qel_core::commands::ListState* ls = d.list_state(list);
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    for (uint32_t i = 0; i < n; ++i) {
      if (ls->slots.size() <= i) ls->slots.resize(i + 1);
      ls->slots[i].bound_item = ls->slots[i].content_item = first + i;
      cells.emplace_back(i, first + i);
    }
    c::mount_list_rows(state, list, cells);
    (void)c::run_queued_instances(state);
  }
  // The change reaches the row keys, then the list element.
  void changed() {
    (void)r::write_typed<uint64_t>(rows->version, *r::get<uint64_t>(rows->version, "a signal", false) + 1);
    (void)c::apply_view_ops(state);
  }
};

void BM_FrontInsert(benchmark::State& st) {
  Bench b;
  b.rows->count = 100'000;
  b.mount();
  b.materialise(0, 50);
  for (auto _ : st) {
    --b.rows->start;
    ++b.rows->count;
    b.changed();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FrontInsert);

void BM_TailAppend(benchmark::State& st) {
  Bench b;
  b.rows->count = 100'000;
  b.mount();
  b.materialise(40'000, 50);
  for (auto _ : st) {
    ++b.rows->count;
    b.changed();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TailAppend);

void BM_KeyedReorder(benchmark::State& st) {
  Bench b;
  b.rows->count = 4096;
  for (uint32_t i = 0; i < 4096; ++i) b.rows->keys.push_back(i + 1);
  b.mount();
  b.materialise(0, 50);
  for (auto _ : st) {
    std::rotate(b.rows->keys.rbegin(), b.rows->keys.rbegin() + 1, b.rows->keys.rend());
    b.changed();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_KeyedReorder);

void BM_FarApartRows(benchmark::State& st) {
  Bench b;
  b.rows->count = 6'000'000;
  b.mount();
  qel_core::commands::ListState* ls = b.d.list_state(b.list);
  ls->slots.resize(2);
  ls->slots[0].bound_item = ls->slots[0].content_item = 0;
  ls->slots[1].bound_item = ls->slots[1].content_item = 5'000'000;
  const std::vector<std::pair<uint32_t, uint32_t>> cells = {{0, 0}, {1, 5'000'000}};
  c::mount_list_rows(b.state, b.list, cells);
  (void)c::run_queued_instances(b.state);
  b.rows->key_calls = 0;
  for (auto _ : st) {
    b.rows->moved = !b.rows->moved;
    b.rows->count = b.rows->moved ? 6'000'001 : 6'000'000;
    b.changed();
  }
  st.counters["key_calls"] = benchmark::Counter(static_cast<double>(b.rows->key_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FarApartRows)->Unit(benchmark::kMicrosecond);

void BM_Rebind(benchmark::State& st) {
  Bench b;
  if (st.range(0) != 0) b.state.named_nodes.insert_or_assign(b.list, nullptr);
  b.rows->count = 100'000;
  b.mount();
  b.materialise(0, 50);
  uint32_t first = 0;
  for (auto _ : st) {
    first = (first + 50) % 99'950;
    b.materialise(first, 50);
  }
  st.SetItemsProcessed(st.iterations() * 50);
}
BENCHMARK(BM_Rebind)->Arg(0)->Arg(1);

void BM_Mount(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto b = std::make_unique<Bench>();
    b->rows->count = static_cast<uint32_t>(st.range(0));
    st.ResumeTiming();
    b->mount();
    b->materialise(0, 50);
    st.PauseTiming();
    b.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Mount)->Arg(4097)->Arg(4294967295LL);

}  // namespace

BENCHMARK_MAIN();

// Node command dispatch: a stream of 100,000 creation, insertion and
// set-prop commands applied to an empty tree, reported per command.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/prop_value/prop_value.h"

namespace {

using qel_core::commands::Dispatcher;
using qel_core::op_record::OpRecord;

constexpr std::uint32_t kCommands = 100'000;

namespace prop = qel_core::element::prop;
using qel_core::prop_value::PropKind;

// One of four props, in turn: a float, a shared text, a byte and four
// floats; every element gets a different value, so each one is a change.
OpRecord set_prop(std::uint32_t id, const prop::SharedText& text) {
  prop::PropValue v;
  switch (id / 2 % 4) {
    case 0:
      v.kind = qel_core::prop_value::to_byte(PropKind::Elevation);
      v.payload = static_cast<double>(id % 7 + 1);
      break;
    case 1:
      v.kind = qel_core::prop_value::to_byte(PropKind::TestId);
      v.payload = text;
      break;
    case 2:
      v.kind = qel_core::prop_value::to_byte(PropKind::Focusable);
      v.payload = true;
      break;
    default:
      v.kind = qel_core::prop_value::to_byte(PropKind::HitSlop);
      v.payload = static_cast<double>(id % 5 + 1);
      break;
  }
  return {qel_core::op_record::SetNativeProp{id, std::move(v)}};
}

// Elements under a fan-out of 16, each given one prop; every fourth element
// a text element with one text node that stays deferred.
std::vector<OpRecord> build_stream() {
  std::vector<OpRecord> ops;
  ops.reserve(kCommands);
  std::uint32_t next = 2;
  std::vector<std::uint32_t> views{1};
  const prop::SharedText text = std::make_shared<const std::string>("row");
  while (ops.size() + 5 <= kCommands) {
    std::uint32_t id = next;
    next += 2;
    std::uint32_t parent = views[(views.size() - 1) / 16];
    bool text_element = id % 8 == 0;
    ops.push_back({qel_core::op_record::CreateElement{id, static_cast<std::uint8_t>(text_element ? 1 : 0)}});
    ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, parent, id}});
    ops.push_back(set_prop(id, text));
    if (text_element) {
      std::uint32_t t = next;
      next += 2;
      ops.push_back({qel_core::op_record::CreateText{"label", t}});
      ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, id, t}});
    } else {
      views.push_back(id);
    }
  }
  while (ops.size() < kCommands) ops.push_back(set_prop(2, text));
  return ops;
}

void BM_ApplyCommandStream(benchmark::State& state) {
  const std::vector<OpRecord> stream = build_stream();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OpRecord> ops = stream;
    Dispatcher d;
    state.ResumeTiming();
    for (OpRecord& op : ops) benchmark::DoNotOptimize(d.apply_op(std::move(op)));
    state.PauseTiming();
    {
      Dispatcher gone = std::move(d);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["ns_per_command"] = benchmark::Counter(
      static_cast<double>(state.iterations() * stream.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyCommandStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

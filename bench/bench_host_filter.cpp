// The host filter in the op batch: 10,000 set-prop commands on plain views
// applied through the batch without a filter, with the filter while no
// component is mounted (only application-node commands reach it), and with
// one component mounted elsewhere (every command passes through it), so the
// differences are the filter's cost per command.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/commands/batch.h"
#include "qel_core/components/instances/host_elements.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/prop_value.h"

namespace {

namespace op = qel_core::messages;
namespace c = qel_core::components;
using qel_core::messages::PropKind;

constexpr std::uint32_t kViews = 1'000;
constexpr std::uint32_t kCommands = 10'000;
constexpr std::uint32_t kHost = 100'000;

enum class Mode { NoFilter = 0, NoComponent = 1, OneComponent = 2 };

op::OpList stream(std::uint32_t round) {
  op::OpList ops;
  for (std::uint32_t i = 0; i < kCommands; ++i) {
    qel_core::messages::PropValue v;
    v.kind = qel_core::messages::to_byte(PropKind::Elevation);
    v.payload = static_cast<double>((round + i / kViews) % 7 + 1);
    ops.push_back({op::SetNativeProp(2 * (i % kViews + 1), std::move(v))});
  }
  return ops;
}

void BM_SetPropBatch(benchmark::State& st) {
  const auto mode = static_cast<Mode>(st.range(0));
  qel_core::frame::testing::CoreFixture fixture;
  for (std::uint32_t i = 1; i <= kViews; ++i) {
    fixture.create(2 * i);
    fixture.insert(1, 2 * i);
  }
  if (mode == Mode::OneComponent) {
    fixture.create(kHost);
    c::mount_component(fixture.core.components, kHost, nullptr, nullptr);
  }
  c::HostElementFilter filter(fixture.core.components);
  qel_core::commands::BatchCounters counters;
  std::uint32_t round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    op::OpList ops = stream(round++);
    st.ResumeTiming();
    const auto outcome = qel_core::commands::apply_batch(fixture.core.dispatcher, ops, counters,
                                                         mode == Mode::NoFilter ? nullptr : &filter);
    benchmark::DoNotOptimize(outcome.applied);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kCommands);
  st.counters["ns_per_command"] = benchmark::Counter(static_cast<double>(st.iterations()) * kCommands,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.SetLabel(mode == Mode::NoFilter ? "no filter" : mode == Mode::NoComponent ? "no component" : "one component");
}
BENCHMARK(BM_SetPropBatch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

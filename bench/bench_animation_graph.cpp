// The UI thread's animation graph: one frame step of 5,000 running spring
// drivers; 1,000 interpolations of one value, the value set and each
// interpolation read every frame; the release of 100,000 value nodes, with
// the compactions it triggers. "ns_per_driver", "ns_per_read" and
// "ns_per_release" divide an iteration's time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel_core/animation/graph.h"
#include "qel_core/messages/op_record.h"

namespace {

namespace g = qel_core::animation::graph;
using qel_core::messages::AnimationOp;

constexpr std::uint32_t kDrivers = 5000;
constexpr std::uint32_t kInterpolations = 1000;
constexpr std::uint32_t kReleased = 100000;

// Goes through apply_op, the same entry the drives, interpolations and releases use, so the graph
// is built from operations alone.
void add_value(g::AnimationGraph& graph, std::uint32_t id, float value) {
  AnimationOp op(AnimationOp::kValueNode, id);
  op.value = value;
  g::apply_op(graph, op);
}

void BM_StepFiveThousandSprings(benchmark::State& state) {
  g::AnimationGraph graph;
  for (std::uint32_t i = 0; i < kDrivers; ++i) {
    // Even ids from 2: driver 0 gets 2 and driver 4,999 gets 10,000.
    const std::uint32_t id = 2 * i + 2;
    add_value(graph, id, 0);
    // Undamped: they never settle, so every step moves all of them.
    AnimationOp drive(AnimationOp::kDrive, id,
                      qel_core::animation::DriveConfig{qel_core::animation::SpringDrive{100, 170, 0, 1, {}, {}}});
    // Reusing the node id gives each drive a request number of its own.
    drive.request = id;
    g::apply_op(graph, drive);
  }
  double now = 0;
  std::vector<std::uint32_t> changed;
  for (auto _ : state) {
    // Simulated time advances by a fixed sixtieth of a second, so the step size does not depend on
    // how fast the machine runs the loop.
    now += 1.0 / 60;
    g::step_frame(graph, now);
    // Taken after every step, as part of the measured time, so one frame's changes are not left
    // for the next.
    g::take_changed_nodes(graph, changed);
    benchmark::DoNotOptimize(changed.data());
  }
  // The library multiplies this kind of counter by the iteration count itself, so the plain driver
  // count is passed; multiplying here would count iterations twice.
  state.counters["ns_per_driver"] = benchmark::Counter(
      static_cast<double>(kDrivers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepFiveThousandSprings);

void BM_ReadAThousandInterpolationsOfOneValue(benchmark::State& state) {
  g::AnimationGraph graph;
  add_value(graph, 2, 0);
  for (std::uint32_t i = 0; i < kInterpolations; ++i) {
    qel_core::messages::InterpolateOperands o;
    o.input_range = {0, 0.25f, 0.5f, 0.75f, 1};
    // The last output differs per node, from 160 up to 1,159, so no two interpolations have equal
    // configurations.
    o.output = qel_core::messages::InterpolateOperands::Numbers{0, 10, 40, 90, 160 + static_cast<float>(i)};
    o.input = 2;
    // Ids run from 4 to 2,002, clear of the input value's id 2.
    g::apply_op(graph, AnimationOp(AnimationOp::kInterpolateNumbers, 4 + 2 * i, o));
  }
  float x = 0;
  std::vector<std::uint32_t> changed;
  for (auto _ : state) {
    // Sweeps x through all four segments in steps of 0.01. The test comes before the addition, so
    // x can pass 1 by less than a step before it returns to 0. Each frame therefore writes a value
    // different from the last.
    x = x >= 1 ? 0 : x + 0.01f;
    g::set_value(graph, 2, x);
    float sum = 0;
    // The reads follow the write, so each one has to answer for the new x. Summing them gives
    // DoNotOptimize a result that depends on every read.
    for (std::uint32_t i = 0; i < kInterpolations; ++i) sum += g::value_of(graph, 4 + 2 * i).number;
    g::take_changed_nodes(graph, changed);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_read"] = benchmark::Counter(
      static_cast<double>(kInterpolations), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadAThousandInterpolationsOfOneValue);

void BM_ReleaseAHundredThousandNodes(benchmark::State& state) {
  for (auto _ : state) {
    // Building the graph is kept off the clock. The graph is local to the iteration, so its
    // destruction comes after timing resumes and is measured with the releases.
    state.PauseTiming();
    g::AnimationGraph graph;
    for (std::uint32_t i = 0; i < kReleased; ++i) add_value(graph, 2 * i + 2, static_cast<float>(i));
    state.ResumeTiming();
    // Nodes are released in the order they were added, ids 2 to 200,000.
    for (std::uint32_t i = 0; i < kReleased; ++i) g::apply_op(graph, AnimationOp(AnimationOp::kReleaseValue, 2 * i + 2));
    benchmark::DoNotOptimize(graph.nodes.data());
  }
  state.counters["ns_per_release"] = benchmark::Counter(
      static_cast<double>(kReleased), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReleaseAHundredThousandNodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

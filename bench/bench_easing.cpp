// easing::evaluate per kind, over 101 progress values per iteration (the
// items are evaluations).
#include <benchmark/benchmark.h>

#include "qel_core/animation/easing.h"

namespace {

using namespace qel_core::animation;

// With 101 points the progress moves in steps of 0.01 and includes both ends, 0 and 1.
constexpr int kPoints = 101;

// The caller builds the easing once, before the loop, so its construction is not timed.
void run(benchmark::State& state, const Easing& e) {
  for (auto _ : state) {
    float sum = 0;
    // Adding up the results uses each of them, so the compiler cannot drop an evaluation, and one
    // DoNotOptimize for the sum is enough.
    for (int i = 0; i < kPoints; ++i) sum += evaluate(e, float(i) / float(kPoints - 1));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_Linear(benchmark::State& s) { run(s, Easing::linear()); }
void BM_EaseInOut(benchmark::State& s) { run(s, Easing::preset(Kind::EaseInOut)); }
// The control points' y values, -0.5 and 1.5, lie outside 0 to 1, so the curve dips below its
// start and rises past its end.
void BM_CubicBezierOvershoot(benchmark::State& s) { run(s, Easing::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f)); }
// x1 = x2 = 1 makes the curve flat at the start: Newton gives up and the
// bisection runs.
void BM_CubicBezierFlat(benchmark::State& s) { run(s, Easing::cubic_bezier(1.0f, 0.0f, 1.0f, 1.0f)); }
void BM_NamedQuadraticInOut(benchmark::State& s) { run(s, Easing::named(Curve::Quadratic, 0, CurveMode::InOut)); }
void BM_NamedElasticOut(benchmark::State& s) { run(s, Easing::named(Curve::Elastic, 3, CurveMode::Out)); }
void BM_NamedBounceIn(benchmark::State& s) { run(s, Easing::named(Curve::Bounce, 0, CurveMode::In)); }
void BM_Steps(benchmark::State& s) { run(s, Easing::steps(4, StepPosition::JumpBoth)); }

BENCHMARK(BM_Linear);
BENCHMARK(BM_EaseInOut);
BENCHMARK(BM_CubicBezierOvershoot);
BENCHMARK(BM_CubicBezierFlat);
BENCHMARK(BM_NamedQuadraticInOut);
BENCHMARK(BM_NamedElasticOut);
BENCHMARK(BM_NamedBounceIn);
BENCHMARK(BM_Steps);

}  // namespace

BENCHMARK_MAIN();

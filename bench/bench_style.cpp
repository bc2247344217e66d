// style::parse_declaration over a mix of declarations as style objects and
// utility classes produce them: mostly numbers for lengths, keywords and
// colours, with a few shorthands and lists. Allocations are counted by the
// tests' counting operator new (testing/allocation_counter.h); the common
// path (every declaration of the mix without a list) must allocate nothing.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "qel_core/style/parse_declaration.h"
#include "testing/allocation_counter.h"

namespace {

using qel_core::style::PropertyId;
using qel_core::style::StyleInput;
using P = PropertyId;

struct Decl {
  PropertyId id;
  StyleInput input;
};

// The common path: what most style keys and utility classes resolve to.
constexpr std::array<Decl, 32> kCommon = {{
    {P::Display, StyleInput::str("flex")},
    {P::FlexDirection, StyleInput::str("row")},
    {P::AlignItems, StyleInput::str("center")},
    {P::JustifyContent, StyleInput::str("space-between")},
    {P::Width, StyleInput::num(240)},
    {P::Height, StyleInput::num(48)},
    {P::Width, StyleInput::str("100%")},
    {P::PaddingHorizontal, StyleInput::num(16)},
    {P::PaddingVertical, StyleInput::num(8)},
    {P::MarginTop, StyleInput::num(4)},
    {P::Margin, StyleInput::str("auto")},
    {P::Gap, StyleInput::num(12)},
    {P::BorderRadius, StyleInput::num(8)},
    {P::BorderWidth, StyleInput::num(1)},
    {P::BackgroundColor, StyleInput::str("#1e293b")},
    {P::Color, StyleInput::str("white")},
    {P::BorderColor, StyleInput::str("rgba(148, 163, 184, 0.4)")},
    {P::Opacity, StyleInput::num(0.9f)},
    {P::FontSize, StyleInput::num(14)},
    {P::FontWeight, StyleInput::str("600")},
    {P::LineHeight, StyleInput::num(20)},
    {P::TextAlign, StyleInput::str("center")},
    {P::Position, StyleInput::str("absolute")},
    {P::Top, StyleInput::num(0)},
    {P::Overflow, StyleInput::str("hidden")},
    {P::FlexGrow, StyleInput::num(1)},
    {P::Flex, StyleInput::num(1)},
    {P::Cursor, StyleInput::str("pointer")},
    {P::TransitionDuration, StyleInput::str("150ms")},
    {P::TransitionTimingFunction, StyleInput::str("ease-in-out")},
    {P::ZIndex, StyleInput::num(10)},
    {P::BackgroundColor, StyleInput::str("oklch(0.7 0.1 200)")},
}};

// Less common declarations that build lists (shadows, gradients, filters,
// transforms) and so allocate by design.
constexpr std::array<Decl, 6> kLists = {{
    {P::BoxShadow, StyleInput::str("0 1px 3px rgba(0,0,0,0.1), 0 1px 2px rgba(0,0,0,0.06)")},
    {P::BackgroundImage, StyleInput::str("linear-gradient(to right, #3b82f6, #8b5cf6)")},
    {P::Filter, StyleInput::str("blur(4px) brightness(1.1)")},
    {P::Transform, StyleInput::str("translateX(10px) rotate(45deg) scale(1.05)")},
    {P::GridTemplateColumns, StyleInput::str("repeat(3, minmax(0, 1fr))")},
    {P::Flex, StyleInput::str("1 1 0%")},
}};

template <size_t N>
void run_mix(benchmark::State& state, const std::array<Decl, N>& mix) {
  size_t i = 0;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    const Decl& d = mix[i];
    i = i + 1 == N ? 0 : i + 1;
    auto v = qel_core::style::parse_declaration(d.id, d.input);
    benchmark::DoNotOptimize(v);
  }
  const long allocations = qel_testing::thread_allocations() - before;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_decl"] =
      benchmark::Counter(double(allocations) / double(state.iterations()));
}

// One million calls over the common mix.
void BM_ParseDeclarationCommonMix(benchmark::State& state) { run_mix(state, kCommon); }
BENCHMARK(BM_ParseDeclarationCommonMix)->Iterations(1'000'000);

// The common mix with one list-building declaration in every eight: closer
// to a whole style object with a shadow or a gradient.
void BM_ParseDeclarationRealisticMix(benchmark::State& state) {
  std::array<Decl, 48> mix{};
  size_t c = 0, l = 0;
  for (size_t k = 0; k < mix.size(); ++k)
    mix[k] = k % 8 == 7 ? kLists[l++ % kLists.size()] : kCommon[c++ % kCommon.size()];
  run_mix(state, mix);
}
BENCHMARK(BM_ParseDeclarationRealisticMix)->Iterations(1'000'000);

void BM_ParseDeclarationListValues(benchmark::State& state) { run_mix(state, kLists); }
BENCHMARK(BM_ParseDeclarationListValues);

void BM_ParseDeclarationNumberWidth(benchmark::State& state) {
  const Decl d{P::Width, StyleInput::num(100)};
  for (auto _ : state) {
    auto v = qel_core::style::parse_declaration(d.id, d.input);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDeclarationNumberWidth);

}  // namespace

BENCHMARK_MAIN();

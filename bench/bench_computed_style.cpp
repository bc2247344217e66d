// Computed style costs: a 20-key camelCase style object applied to 10,000
// fresh nodes, and a token set of 1,000 colours, most of them var() chains,
// resolved by merge.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "qel_core/style/style_object.h"
#include "qel_core/tokens/tokens.h"

namespace {

using qel_core::style::StyleInput;

// The names view string literals, which live for the whole program, so a key holds no text of its
// own to keep alive.
struct Key {
  std::string_view name;
  StyleInput value;
};

// The entries are applied in this order. paddingHorizontal and paddingTop come before padding, so
// the wider key arrives after the narrower ones.
const Key kObject[20] = {
    {"display", StyleInput::str("flex")},
    {"flexGrow", StyleInput::num(1)},
    {"paddingHorizontal", StyleInput::num(12)},
    {"paddingTop", StyleInput::num(4)},
    {"padding", StyleInput::num(8)},
    {"marginBottom", StyleInput::num(6)},
    {"borderBottomWidth", StyleInput::num(1)},
    {"borderColor", StyleInput::str("#e5e7eb")},
    {"borderRadius", StyleInput::num(8)},
    {"backgroundColor", StyleInput::str("white")},
    {"color", StyleInput::str("#111827")},
    {"fontSize", StyleInput::num(14)},
    {"fontWeight", StyleInput::str("600")},
    {"lineHeight", StyleInput::num(20)},
    {"alignItems", StyleInput::str("center")},
    {"justifyContent", StyleInput::str("space-between")},
    {"width", StyleInput::str("50%")},
    {"minHeight", StyleInput::num(40)},
    {"opacity", StyleInput::num(0.9f)},
    {"gap", StyleInput::num(4)},
};

void BM_StyleObjectOn10000Nodes(benchmark::State& state) {
  const qel_core::style::ComputedStyle fresh = qel_core::style::make_computed_style();
  std::vector<qel_core::style::ComputedStyle> nodes(10000, fresh);
  std::vector<qel_core::style::StyleEntries> lists(10000);
  for (auto _ : state) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Without this reset, the nodes would hold the values of the iteration before from the
      // second iteration on. The copy and the clear below are inside the timed loop and count
      // towards the result.
      nodes[i] = fresh;
      lists[i].clear();
      for (const Key& k : kObject) {
        benchmark::DoNotOptimize(
            qel_core::style::apply_object_property(lists[i], nodes[i], k.name, k.value));
      }
    }
  }
  // One item is one node: its reset and all 20 properties.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StyleObjectOn10000Nodes)->Unit(benchmark::kMillisecond);

void BM_ResolveThousandTokens(benchmark::State& state) {
  namespace t = qel_core::tokens;
  t::Tokens base;
  t::Tokens overlay;
  for (int i = 0; i < 1000; ++i) {
    std::string name = fmt::format("c{}", i);
    // Numbers ending in 0 give the 100 plain colours in the base; the other 900 names go to the
    // overlay as unresolved text.
    if (i % 10 == 0) {
      // The format pads to six hex digits, so i = 10 gives 40990, written #00a01e. The dereference
      // needs the text to parse, which the padding ensures for small numbers too.
      base.colors[name] = {*t::color_from_text(fmt::format("#{:06x}", i * 4099 % 0xFFFFFF)),
                           *t::color_from_text("#000000")};
    } else {
      // Chains of up to nine references back to a plain colour, one in four
      // with a fallback and one in five mixing.
      std::string text = i % 5 == 0
                             ? fmt::format("color-mix(in srgb, var(--c{}) 50%, white)", i - 1)
                             : fmt::format("var(--c{}{})", i - 1, i % 4 == 0 ? ", #ff0000" : "");
      // The text names the token just before, which is in one of the two sets. c19 leads through
      // c18 and so on to the plain c10, which is nine references, and passes the mix of c15 on the
      // way. c12 becomes var(--c11, #ff0000).
      overlay.sources[name] = {std::make_shared<const std::string>(text), nullptr};
    }
  }
  for (auto _ : state) {
    // Each iteration builds a new merged set from the same two inputs, and its destruction is
    // timed as well.
    t::Tokens merged = t::merge(base, overlay);
    benchmark::DoNotOptimize(merged.colors.size());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ResolveThousandTokens)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

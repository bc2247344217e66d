// Element styles: style::resolve_rules of a 40-rule style (20 selectors of
// two declarations each, over own, group and dark states), and the lookup of
// an equal style through the element-style cache.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/element/style.h"
#include "qel_core/style/parse_declaration.h"

namespace {

namespace e = qel_core::element;
namespace u = qel_core::style::utility;
using qel_core::style::PropertyId;

// The text is parsed here, while the style is built, so the timed loops start from parsed values.
e::StyleDeclaration typed(PropertyId p, const std::string& text) {
  e::StyleDeclaration d;
  d.property = p;
  d.value = qel_core::style::parse_declaration(p, qel_core::style::StyleInput::str(text));
  return d;
}

e::ElementStyle forty_rules() {
  e::ElementStyle s;
  s.group_names = {"card", "row"};
  static const PropertyId kProps[] = {PropertyId::Width, PropertyId::Height, PropertyId::BackgroundColor,
                                      PropertyId::Opacity};
  e::RuleList& rules = e::rules_make_unique(s);
  for (int i = 0; i < 40; ++i) {
    // Two consecutive rules share a selector: i = 4 and 5 both give selector 2, with Width "4px"
    // and Height "5px". Even selectors set the two sizes, odd ones the colour and opacity.
    const int selector = i / 2;
    e::StyleSelector sel;
    // The mask wraps at 16, so selectors 16 to 19 repeat the own states 0 to 3; their group and
    // dark conditions keep them distinct from the first four.
    sel.own_states = static_cast<std::uint16_t>(selector & 0x0F);
    sel.group_states = selector >= 12 ? u::kStateHover : 0;
    // Selectors from 12 up alternate between groups 1 and 2; 0 goes with the rules that have no
    // group states.
    sel.group = selector >= 12 ? static_cast<std::uint8_t>(1 + selector % 2) : 0;
    sel.dark = selector >= 16 ? 1 : 0;
    const PropertyId p = kProps[i % 4];
    const std::string text = p == PropertyId::BackgroundColor ? "#336699" : p == PropertyId::Opacity ? "0.5" : std::to_string(i) + "px";
    rules.push_back({sel, typed(p, text)});
  }
  return s;
}

void BM_ResolveRules40(benchmark::State& state) {
  const u::UtilityTheme theme = u::default_utility_theme();
  const e::ElementStyle style = forty_rules();
  for (auto _ : state) {
    u::CompiledClassesRef classes = e::resolve_rules(theme, style);
    benchmark::DoNotOptimize(classes.get());
  }
  // Counts rules, not styles, so the 40 must match the loop in forty_rules.
  state.SetItemsProcessed(int64_t(state.iterations()) * 40);
}
BENCHMARK(BM_ResolveRules40);

void BM_CachedEqualStyle(benchmark::State& state) {
  const u::UtilityTheme theme = u::default_utility_theme();
  e::ElementStyleCache cache;
  const e::ElementStyle style = forty_rules();
  (void)cache.compiled(theme, style);
  // An equal style in other storage, as a component's next build makes it.
  e::ElementStyle again = style;
  // Copying the style alone would share the rule list's pointer; a fresh list leaves only its
  // contents to match.
  again.rules = std::make_shared<const e::RuleList>(*style.rules);
  for (auto _ : state) benchmark::DoNotOptimize(cache.compiled(theme, again).get());
}
BENCHMARK(BM_CachedEqualStyle);

}  // namespace

BENCHMARK_MAIN();

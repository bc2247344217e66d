// The number formatting engine and the locale registry: format_to_parts
// over 10^5 doubles in standard, compact and currency form (the items are
// numbers formatted), and one registry lookup, cold (a new registry builds
// the English records for en-GB) against a cache hit. Through the
// script: NumberFormat.format and DateTimeFormat.format over 10^5 values in
// one entry (the items are values formatted), and a DateTimeFormat made
// with a listed time zone.
#include <benchmark/benchmark.h>

#include <vector>

#include "script_host.h"
#include "qel_js/web/format/locale_registry.h"
#include "qel_js/web/format/number.h"
#include "qel_js/web/format/zone.h"

namespace {

using namespace qel_js::web::format;

// Also the item multiplier in run(). The script benchmarks write 100000 out again in their module
// text and item count, so a change here does not reach them.
constexpr size_t kValues = 100000;

// Built on the first call and kept for the process. The fixed seed makes the inputs the same in
// every run, so timings can be compared.
const std::vector<number::DecimalValue>& values() {
  static const std::vector<number::DecimalValue> out = [] {
    std::vector<number::DecimalValue> v;
    v.reserve(kValues);
    // The seed must not be zero: the three xor-shift steps map zero to zero, and every value would
    // then be 0.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < kValues; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // The numerator is 0 to 999999999 and the divisor 1 to 1000, so most results carry
      // fractions: 500 over 8 gives 62.5. An odd x makes the value negative; as 1000000000 is
      // even, its remainder is odd too, so negative zero never occurs.
      const double magnitude = double(x % 1000000000) / double(1 + (x >> 40) % 1000);
      v.push_back(number::decimal_from_double((x & 1) ? -magnitude : magnitude));
    }
    return v;
  }();
  return out;
}

const locale::ResolvedLocale& english() {
  // Declared before the record because the record's initializer uses it; statics are destroyed in
  // reverse order, so the registry also outlives the record.
  static locale::LocaleRegistry registry;
  static const locale::ResolvedLocale resolved =
      registry.get_or_build(locale::LanguageTag::of("en-US"), std::nullopt, locale::CalendarChoice::Unspecified);
  return resolved;
}

void run(benchmark::State& state, const number::NumberFormatOptions& options) {
  // Both lookups stay ahead of the loop, so building the locale and the inputs on first use is not
  // timed.
  const auto& numbers = english().numbers->value;
  const auto& input = values();
  for (auto _ : state) {
    for (const auto& value : input) {
      auto parts = number::format_to_parts(value, options, numbers);
      benchmark::DoNotOptimize(parts);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
}

void BM_FormatStandard(benchmark::State& state) { run(state, number::NumberFormatOptions{}); }

void BM_FormatCompact(benchmark::State& state) {
  number::NumberFormatOptions o;
  o.notation = number::Notation::Compact;
  // By the ECMA-402 rule of this name, the more precise of the two digit limits wins: 1.234
  // thousand keeps 1.2 (two significant digits), while 123.4 keeps 123 (no fraction digits) rather
  // than 120.
  o.rounding_type = number::RoundingType::MorePrecision;
  o.maximum_fraction_digits = 0;
  o.maximum_significant_digits = 2;
  run(state, o);
}

void BM_FormatCurrency(benchmark::State& state) {
  number::NumberFormatOptions o;
  o.style = number::Style::Currency;
  o.currency_or_unit = "USD";
  o.minimum_fraction_digits = 2;
  o.maximum_fraction_digits = 2;
  run(state, o);
}

void BM_RegistryCold(benchmark::State& state) {
  for (auto _ : state) {
    // Made inside the loop so that each lookup starts with an empty registry; its construction and
    // destruction, and the parsing of the tag, are timed too.
    locale::LocaleRegistry registry;
    auto resolved =
        registry.get_or_build(locale::LanguageTag::of("en-GB"), std::nullopt, locale::CalendarChoice::Unspecified);
    benchmark::DoNotOptimize(resolved);
  }
}

void BM_RegistryHit(benchmark::State& state) {
  locale::LocaleRegistry registry;
  // The tag is made once here and the untimed call below fills the cache, so the loop measures the
  // lookup alone.
  const auto tag = locale::LanguageTag::of("en-GB");
  (void)registry.get_or_build(tag, std::nullopt, locale::CalendarChoice::Unspecified);
  for (auto _ : state) {
    auto resolved = registry.get_or_build(tag, std::nullopt, locale::CalendarChoice::Unspecified);
    benchmark::DoNotOptimize(resolved);
  }
}

// Runs the module's `globalThis.step` once per iteration, with
// America/New_York (its current rule) in the context's zone list.
void run_script(benchmark::State& state, const char* module_source, int64_t items) {
  auto host = bench_support::make_script_host(module_source);
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    zone::ZoneData ny;
    ny.name = "America/New_York";
    ny.types = {{-18000, "EST"}};
    // Offsets are seconds from UTC: -18000 is five hours behind, -14400 four. Daylight time runs
    // from the second Sunday of March to the first Sunday of November, changing at 7200 seconds,
    // 02:00.
    ny.rule = zone::ZoneRule{"EST", -18000,
                             zone::DaylightRule{"EDT", -14400, {zone::RuleDate::Kind::MonthWeekDay, 0, 3, 2, 0}, 7200,
                                                {zone::RuleDate::Kind::MonthWeekDay, 0, 11, 1, 0}, 7200}};
    zone::zone_list(ctx).add(std::move(ny));
  });
  bench_support::run_global_step(state, *host, [] {});
  // The caller's count must match the values one step handles, or the item rate is wrong.
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

// The formatter and the inputs are made at module level, outside the step. Summing the lengths
// uses every result: i = 1 gives 7919 / 7, formatted as 1,131.286, which adds 9.
void BM_NumberFormatFormat(benchmark::State& state) {
  run_script(state,
             "const f = new Intl.NumberFormat('en-US').format; const xs = [];"
             "for (let i = 0; i < 100000; i++) xs.push((i * 7919 % 1000003) / 7);"
             "globalThis.step = () => { let n = 0; for (const x of xs) n += f(x).length; return n; };",
             100000);
}

void BM_DateTimeFormatFormat(benchmark::State& state) {
  run_script(state,
             "const f = new Intl.DateTimeFormat('en-US', {dateStyle: 'medium', timeStyle: 'short',"
             "  timeZone: 'UTC'}).format; const xs = [];"
             "for (let i = 0; i < 100000; i++) xs.push(1.7e12 + i * 7919013);"
             "globalThis.step = () => { let n = 0; for (const x of xs) n += f(x).length; return n; };",
             100000);
}

void BM_DateTimeFormatWithZone(benchmark::State& state) {
  run_script(state,
             "globalThis.step = () => new Intl.DateTimeFormat('en-US', {timeZone: 'America/New_York', timeZoneName: 'short'});",
             1);
}

BENCHMARK(BM_FormatStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatCurrency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryCold)->Unit(benchmark::kMicrosecond);
// No unit is set, so this one reports in the library's default, nanoseconds.
BENCHMARK(BM_RegistryHit);
BENCHMARK(BM_NumberFormatFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateTimeFormatFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateTimeFormatWithZone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

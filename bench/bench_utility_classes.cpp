// The utility-class compiler: compiling distinct class tokens (the cold
// path, once per token for the life of the cache), and resolving class
// strings of eight tokens against a warm token cache (the path that a page
// of new elements with familiar classes takes). Allocations are counted by
// the tests' counting operator new.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qel_core/style/utility/compiler.h"
#include "testing/allocation_counter.h"

namespace {

using qel_core::style::utility::ClassCompiler;
using qel_core::style::utility::compile_class;
using qel_core::style::utility::default_utility_theme;
using qel_core::style::utility::UtilityTheme;

// 10,000 distinct tokens across the families, with and without variants,
// theme keys and arbitrary values.
std::vector<std::string> distinct_tokens() {
  static const char* const kVariants[] = {
      "",          "hover:",       "md:",     "dark:",     "focus:",
      "lg:hover:", "group-hover:", "max-sm:", "disabled:", "first:"};
  static const char* const kColours[] = {"red",    "blue", "slate", "emerald", "amber",
                                         "violet", "zinc", "rose",  "sky",     "lime"};
  static const char* const kShades[] = {"50",  "100", "200", "300", "400", "500",
                                        "600", "700", "800", "900", "950"};
  std::vector<std::string> out;
  out.reserve(10000);
  size_t v = 0;
  auto add = [&](std::string base) {
    out.push_back(std::string(kVariants[v % std::size(kVariants)]) + base);
    ++v;
  };
  for (int i = 0; out.size() < 10000; ++i) {
    add("p-" + std::to_string(i % 96));
    add("mx-[" + std::to_string(i) + "px]");
    add(std::string("bg-") + kColours[i % 10] + "-" + kShades[i % 11] + "/" +
        std::to_string(i % 100));
    add("w-[" + std::to_string(i) + "px]");
    add(std::string("text-") + kColours[(i + 3) % 10] + "-" + kShades[(i + 5) % 11]);
    add("gap-" + std::to_string(i % 64));
    add("rounded-[" + std::to_string(i % 40) + "px]");
    add("translate-x-" + std::to_string(i % 48));
    add("bg-[#" + std::to_string(100000 + i) + "]");
    add("grid-cols-" + std::to_string(1 + i % 12));
  }
  out.resize(10000);
  return out;
}

// A pool of common tokens; string i takes eight of them.
std::vector<std::string> class_strings() {
  static const char* const kPool[] = {
      "flex",
      "items-center",
      "justify-between",
      "p-4",
      "px-6",
      "py-2",
      "gap-2",
      "rounded-lg",
      "bg-white",
      "text-slate-900",
      "hover:bg-slate-100",
      "border",
      "border-slate-200",
      "shadow-sm",
      "font-medium",
      "text-sm",
      "w-full",
      "h-10",
      "md:px-8",
      "dark:bg-slate-900",
      "focus:ring-2",
      "ring-blue-500",
      "transition-colors",
      "duration-150",
      "truncate",
      "grid",
      "grid-cols-3",
      "col-span-2",
      "mt-4",
      "mb-2",
      "space-y-2",
      "opacity-90",
      "text-[#334155]",
      "w-[37px]",
      "bg-[#ff0000]/50",
      "rounded-full",
      "overflow-hidden",
      "cursor-pointer",
      "select-none",
      "hover:opacity-75",
      "disabled:opacity-50",
      "leading-6",
      "tracking-tight",
      "min-w-0",
      "max-w-md",
      "shrink-0",
      "grow",
      "z-10",
      "absolute",
      "inset-0",
      "lg:grid-cols-4",
      "sm:flex-row",
      "flex-col",
      "text-lg",
      "font-bold",
      "group-hover:text-blue-600",
      "translate-y-1/2",
      "scale-95",
      "blur-sm",
      "backdrop-blur",
  };
  constexpr size_t n = std::size(kPool);
  std::vector<std::string> out;
  out.reserve(1000);
  for (size_t i = 0; i < 1000; ++i) {
    std::string s;
    for (size_t k = 0; k < 8; ++k) {
      if (k) s.push_back(' ');
      s.append(kPool[(i * 7 + k * 13 + (i / n) * k) % n]);
    }
    out.push_back(std::move(s));
  }
  return out;
}

void BM_CompileDistinctTokens(benchmark::State& state) {
  UtilityTheme theme = default_utility_theme();
  std::vector<std::string> tokens = distinct_tokens();
  for (const std::string& t : tokens) benchmark::DoNotOptimize(compile_class(theme, t));  // tables
  long allocations = 0;
  for (auto _ : state) {
    long before = qel_testing::thread_allocations();
    for (const std::string& t : tokens) benchmark::DoNotOptimize(compile_class(theme, t));
    allocations += qel_testing::thread_allocations() - before;
  }
  state.SetItemsProcessed(int64_t(state.iterations() * tokens.size()));
  state.counters["allocs_per_token"] =
      double(allocations) / double(state.iterations() * tokens.size());
  state.counters["us_per_10k"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileDistinctTokens)->Unit(benchmark::kMillisecond);

// The token cache warm, every string new: split, look up eight tokens,
// gather, sort and store.
void BM_ResolveStringsWarmTokens(benchmark::State& state) {
  ClassCompiler compiler;
  std::vector<std::string> strings = class_strings();
  for (const std::string& s : strings) compiler.compile_class_string(s);
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    compiler.clear_string_cache();
    state.ResumeTiming();
    long before = qel_testing::thread_allocations();
    for (const std::string& s : strings) {
      benchmark::DoNotOptimize(compiler.compile_class_string(s));
    }
    allocations += qel_testing::thread_allocations() - before;
  }
  state.SetItemsProcessed(int64_t(state.iterations() * strings.size()));
  state.counters["allocs_per_string"] =
      double(allocations) / double(state.iterations() * strings.size());
}
BENCHMARK(BM_ResolveStringsWarmTokens)->Unit(benchmark::kMicrosecond);

// Both caches warm: every string is one lookup.
void BM_ResolveStringsWarmStrings(benchmark::State& state) {
  ClassCompiler compiler;
  std::vector<std::string> strings = class_strings();
  for (const std::string& s : strings) compiler.compile_class_string(s);
  long allocations = 0;
  for (auto _ : state) {
    long before = qel_testing::thread_allocations();
    for (const std::string& s : strings) {
      benchmark::DoNotOptimize(compiler.compile_class_string(s));
    }
    allocations += qel_testing::thread_allocations() - before;
  }
  state.SetItemsProcessed(int64_t(state.iterations() * strings.size()));
  state.counters["allocs_per_string"] =
      double(allocations) / double(state.iterations() * strings.size());
}
BENCHMARK(BM_ResolveStringsWarmStrings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The source map reader over a large generated `mappings` text, and the
// symbolication of a long stack once the bundle's map is loaded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "qel_engine/source_map/source_map.h"
#include "qel_engine/symbolicate/symbolicate.h"
#include "testing/allocation_counter.h"

namespace {

// Builds a source map as text and feeds it to two benchmarks. generated_map makes every segment
// from append_value calls, which write base64 VLQ digits, and wraps the lines in JSON. One
// benchmark parses that text anew in each iteration and counts this thread's allocations around
// the parse alone; the other resolves the same 40 frames against one shared map text.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sign takes the lowest bit, then five bits go out per digit, lowest first, with 32 added
// while more follow. So -1 becomes 3, written D, and 1000 becomes 2000, split into 16, 30 and 1
// and written w+B. Zero still gives one digit, A.
void append_value(std::string& out, int64_t v) {
  uint64_t n = v < 0 ? (static_cast<uint64_t>(-v) << 1) | 1 : static_cast<uint64_t>(v) << 1;
  do {
    uint64_t d = n & 31;
    n >>= 5;
    if (n != 0) d |= 32;
    out.push_back(kDigits[d]);
  } while (n != 0);
}

// A map of about `bytes` of `mappings`: lines of 40 segments as a minifier
// writes them (mostly one-digit values, some with names, some longer).
std::string generated_map(size_t bytes) {
  std::string mappings;
  mappings.reserve(bytes + 64);
  uint32_t step = 0;
  while (mappings.size() < bytes) {
    for (int s = 0; s < 40; ++s, ++step) {
      if (s != 0) mappings.push_back(',');
      append_value(mappings, step % 97 == 0 ? 1000 : 3 + step % 7);
      // Source indexes are differences that add up across lines, so step is not reset per line:
      // step 0 adds 1, step 11 takes it back, step 22 adds it again, and the index stays 0 or 1.
      append_value(mappings, step % 11 != 0 ? 0 : (step % 22 == 0 ? 1 : -1));
      append_value(mappings, step % 5 == 0 ? 1 : 0);
      // The original column cycles through 2, 1, 0 and so never turns negative.
      append_value(mappings, step % 3 == 0 ? 2 : -1);
      if (step % 4 == 0) append_value(mappings, step % 8 == 0 ? 1 : -1);
    }
    mappings.push_back(';');
  }
  std::string sources;
  for (int i = 0; i < 64; ++i) sources += fmt::format("{}\"./src/module{}.ts\"", i == 0 ? "" : ",", i);
  return fmt::format(R"({{"version":3,"sources":[{}],"names":["a","b"],"mappings":"{}"}})", sources, mappings);
}

void BM_ParseMappings(benchmark::State& state) {
  const std::string map = generated_map(5u << 20);
  long allocations = 0;
  size_t segments = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    auto parsed = qel_engine::source_map::parse(map);
    allocations += qel_testing::thread_allocations() - before;
    if (!parsed) state.SkipWithError(parsed.error().message.c_str());
    segments = parsed ? parsed->segments.size() : 0;
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * map.size()));
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["allocations_per_parse"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseMappings)->Unit(benchmark::kMillisecond);

void BM_SymbolicateStack(benchmark::State& state) {
  auto map = std::make_shared<const std::string>(generated_map(5u << 20));
  std::vector<qel_engine::symbolicate::ScriptMapEntry> entries{
      qel_engine::symbolicate::entry_for("bundle.js", qel_engine::symbolicate::MapText::shared(map))};
  std::string stack = "Error: failed\n";
  // The last frame is 12130:512; at about 211 bytes a line the map has over 24,000 lines, so every
  // frame's line exists in it.
  for (int i = 0; i < 40; ++i) stack += fmt::format("    at f{} (bundle.js:{}:{})\n", i, 1 + i * 311, 5 + i * 13);
  // The first text loads the index; the loop measures lookups only.
  benchmark::DoNotOptimize(qel_engine::symbolicate::symbolicate(entries, stack));
  for (auto _ : state) {
    std::string out = qel_engine::symbolicate::symbolicate(entries, stack);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SymbolicateStack)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

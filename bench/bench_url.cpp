// Parsing every input of the web-platform-tests URL data (urltestdata.json),
// against its base where the row has one: ns per URL and input MB/s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel_core/url/url.h"

namespace {

namespace url = qel_core::url;

// The data sits in the source tree; the program finds it from its own place
// in the build tree (<build>/bench/bench_url).
std::filesystem::path data_path() {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  return exe.parent_path().parent_path().parent_path() /
         "src/qel_core/url/testdata/wpt-url/urltestdata.json";
}

struct Case {
  std::string input;
  std::optional<url::Url> base;
};

std::vector<Case> load_cases() {
  std::ifstream file(data_path());
  std::stringstream text;
  text << file.rdbuf();
  std::vector<Case> cases;
  for (const auto& row : nlohmann::json::parse(text.str())) {
    if (!row.is_object()) continue;
    Case c{row["input"].get<std::string>(), std::nullopt};
    if (!row["base"].is_null()) {
      auto base = url::parse(row["base"].get<std::string>());
      if (!base) continue;
      c.base = std::move(*base);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_ParseUrlTestData(benchmark::State& state) {
  const std::vector<Case> cases = load_cases();
  if (cases.empty()) {
    state.SkipWithError("urltestdata.json not found next to the build tree");
    return;
  }
  std::size_t bytes = 0;
  for (const Case& c : cases) bytes += c.input.size();
  for (auto _ : state) {
    for (const Case& c : cases) {
      auto parsed = url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cases.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(state.iterations() * cases.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseUrlTestData)->Unit(benchmark::kMicrosecond);

// Typical absolute URLs of the runner: asset and network addresses.
void BM_ParseTypicalUrls(benchmark::State& state) {
  const std::vector<std::string> inputs = {
      "https://www.example.com/",
      "https://cdn.example.com/assets/app.9f2c1e.js",
      "http://localhost:8080/api/v1/items?limit=20&offset=40",
      "https://user:pass@sub.example.org:8443/path/to/page.html?q=search+terms#section-2",
      "file:///home/user/app/index.html",
      "wss://socket.example.net/chat",
      "https://example.com/a/b/../c/./d.png",
      "http://192.168.0.1/status",
  };
  std::size_t bytes = 0;
  for (const auto& input : inputs) bytes += input.size();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto parsed = url::parse(input);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(state.iterations() * inputs.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseTypicalUrls);

}  // namespace

BENCHMARK_MAIN();

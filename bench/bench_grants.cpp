// The network grant on every request and source check: the light URL
// split alone, and the whole check of one URL and method against a
// record of host patterns and one of HTTP rules (the rule check parses the
// URL fully for its path; the host check does not).
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "qel_core/access/network_allow.h"
#include "qel_core/image/loader.h"
#include "qel_util/json.h"

namespace {

namespace access = qel_core::access;

constexpr std::string_view kUrl = "https://cdn.images.example.com:8443/img/2027/01/photo.png?w=640#top";

access::GrantScope scope(std::string_view document) {
  return {.main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities};
}

void BM_Split(benchmark::State& state) {
  for (auto _ : state) {
    auto split = qel_core::image::split_source_scheme(kUrl);
    benchmark::DoNotOptimize(split);
  }
}
BENCHMARK(BM_Split);

void BM_GrantByHost(benchmark::State& state) {
  const access::GrantScope grants = scope(R"({"network": {"hosts": ["api.example.com", "*.example.com"]}})");
  for (auto _ : state) benchmark::DoNotOptimize(access::network_allows_source(grants, "GET", kUrl));
}
BENCHMARK(BM_GrantByHost);

void BM_GrantByRule(benchmark::State& state) {
  const access::GrantScope grants = scope(
      R"({"network": {"http": [{"host": "api.example.com", "methods": ["POST"]},
          {"host": "*.example.com", "methods": ["GET"], "pathPrefixes": ["/img"], "port": 8443}]}})");
  for (auto _ : state) benchmark::DoNotOptimize(access::network_allows_source(grants, "GET", kUrl));
}
BENCHMARK(BM_GrantByRule);

}  // namespace

BENCHMARK_MAIN();

// Start-up with an installed 100 MiB package that is already extracted: the
// package choice reads `current.qelpkg`, verifies it against the trust
// store, finds the extraction folder complete and cleans the packages
// folder. The package is the one src/qel_package/package/testdata/
// make_packages.py signed for the verification bench (a source and one
// asset whose byte k is k % 251), written here in pieces so that making it
// does not raise the peak memory the bench reports.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_large_package.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/updates/choice.h"

namespace {

namespace fs = std::filesystem;

using bench_package::fixture;
using bench_package::kAssetSize;
using bench_package::kSource;

void write_large_package(const fs::path& path) {
  const std::string header = fixture("bench_header.json");
  std::ofstream out(path, std::ios::binary);
  const char fixed[8] = {'Q', 'E', 'L', 'P', 1, 0, 0, 0};
  out.write(fixed, sizeof fixed);
  const auto length = static_cast<uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>(length >> (8 * i)));
  out << header << kSource;
  std::vector<char> piece(1 << 20);
  for (size_t k = 0; k < kAssetSize;) {
    const size_t n = std::min(piece.size(), kAssetSize - k);
    for (size_t i = 0; i < n; ++i) piece[i] = static_cast<char>((k + i) % 251);
    out.write(piece.data(), static_cast<std::streamsize>(n));
    k += n;
  }
  out << fixture("bench_signature.bin");
}

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_StartWithExtracted100MiBPackage(benchmark::State& state) {
  qel_engine::testing::TempDir appdata;
  const fs::path updates = appdata.path() / "a.b" / "updates";
  fs::create_directories(updates);
  write_large_package(updates / "current.qelpkg");
  const std::string config =
      fmt::format(R"({{"id": "a.b", "version": "1.0.0", "github": "o/r", "packages": {{"roots": ["{}"]}}}})",
                  fixture("root_a.key"));
  auto start = [&] {
    qel_engine::LoadedApp shipped;
    shipped.manifest.id = "a.b";
    return qel_engine::updates::choose_package(shipped, std::vector<uint8_t>(config.begin(), config.end()),
                                               appdata.path());
  };
  const double before = peak_mib();
  // The first start extracts the package; the measured ones find it done.
  if (!start()) {
    state.SkipWithError("the package was not chosen");
    return;
  }
  for (auto _ : state) {
    auto chosen = start();
    if (!chosen) {
      state.SkipWithError("the package was not chosen");
      break;
    }
    benchmark::DoNotOptimize(chosen->assets);
  }
  state.counters["peak_MiB"] = peak_mib();
  state.counters["peak_before_MiB"] = before;
}

BENCHMARK(BM_StartWithExtracted100MiBPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

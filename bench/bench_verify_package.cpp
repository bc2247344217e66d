// Verifying a 100 MiB package: the certificate, the signature over the whole
// file, the package id and each file's hash, and the copy of the files into
// the result. The package is the one src/qel_package/package/testdata/
// make_packages.py signed: its recorded header and signature around a data
// area made again by the same rule (a source, then an asset whose byte k is
// k % 251).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_large_package.h"
#include "qel_package/package/verify.h"

namespace {

using bench_package::fixture;
using bench_package::kAssetSize;
using bench_package::kSource;

std::vector<uint8_t> large_package() {
  const std::string header = fixture("bench_header.json");
  const std::string signature = fixture("bench_signature.bin");
  std::vector<uint8_t> bytes = {'Q', 'E', 'L', 'P', 1, 0, 0, 0};
  const auto length = static_cast<uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), kSource.begin(), kSource.end());
  const size_t asset_start = bytes.size();
  bytes.resize(asset_start + kAssetSize);
  for (size_t k = 0; k < kAssetSize; ++k) bytes[asset_start + k] = static_cast<uint8_t>(k % 251);
  bytes.insert(bytes.end(), signature.begin(), signature.end());
  return bytes;
}

void BM_VerifyPackage100MiB(benchmark::State& state) {
  const std::vector<uint8_t> bytes = large_package();
  qel_package::package::Trust trust;
  trust.roots.push_back(*qel_package::trust::parse_public_key(fixture("root_a.key")));
  for (auto _ : state) {
    auto verified = qel_package::package::verify_package(trust, bytes);
    if (!verified) {
      state.SkipWithError(verified.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(verified->sha256);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_VerifyPackage100MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The start of an application whose installed package is 1 GiB: the
// start-up choice reads and verifies `current.qelpkg` and checks the
// existing extraction of its assets, in pieces. The figures are the extra
// memory a start needs over what the process held before it (its peak
// resident size, reset before each start, minus its resident size then):
// `extra_MiB` for the later starts that are timed, `first_start_extra_MiB`
// for the first one, which also extracts the asset.
//
// The package is the one src/qel_engine/updates/testdata/make_packages.py
// signed: its recorded header and signature around a data area made again
// by the same rule (the source, then an asset whose byte k is k % 251). It
// is written once into a scratch APPDATA and extracted by a first start.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/files/files.h"
#include "qel_engine/bundle.h"
#include "qel_engine/updates/choice.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kAssetSize = uint64_t{1} << 30;
constexpr std::string_view kSource = R"(import { mount } from "qel";
import { element } from "qel:rt";
console.log("package 1.1.0 runs");
mount(() => element("view"));
)";

std::string fixture(const std::string& folder, const std::string& name) {
  auto text = os::files::read_file(std::string(QEL_BENCH_SOURCE_DIR) + "/src/" + folder + "/testdata/" + name);
  if (!text) std::abort();
  return std::move(*text);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
uint64_t status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoull(line.substr(key.size() + 1));
    }
  }
  return 0;
}

// The peak resident size starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class ScratchPackage {
 public:
  ScratchPackage() {
    std::string folder = (fs::temp_directory_path() / "qel-bench-start-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    appdata_ = folder;
    const fs::path updates = appdata_ / "dev.qel.scenario" / "updates";
    fs::create_directories(updates);
    const std::string header = fixture("qel_engine/updates", "bench_gib_header.json");
    const std::string signature = fixture("qel_engine/updates", "bench_gib_signature.bin");
    std::ofstream out(updates / "current.qelpkg", std::ios::binary);
    const auto length = static_cast<uint32_t>(header.size());
    const std::array<char, 12> fixed = {'Q', 'E', 'L', 'P', 1, 0, 0, 0, static_cast<char>(length),
                                        static_cast<char>(length >> 8), static_cast<char>(length >> 16),
                                        static_cast<char>(length >> 24)};
    out.write(fixed.data(), fixed.size());
    out << header << kSource;
    std::vector<char> piece(251 * 4096);
    for (size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>(k % 251);
    for (uint64_t written = 0; written < kAssetSize;) {
      const uint64_t n = std::min<uint64_t>(piece.size(), kAssetSize - written);
      out.write(piece.data(), static_cast<std::streamsize>(n));
      written += n;
    }
    out << signature;
  }
  ~ScratchPackage() {
    std::error_code ignored;
    fs::remove_all(appdata_, ignored);
  }
  const fs::path& appdata() const { return appdata_; }

 private:
  fs::path appdata_;
};

std::optional<qel_engine::updates::ChosenPackage> start(const fs::path& appdata) {
  const std::string config = R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "o/r", "packages": {"roots": [")" +
                             fixture("qel_package/package", "root_a.key") + R"("]}})";
  qel_engine::LoadedApp shipped;
  shipped.manifest.id = "dev.qel.scenario";
  return qel_engine::updates::choose_package(shipped, std::vector<uint8_t>(config.begin(), config.end()), appdata);
}

void BM_StartInstalledPackage1GiB(benchmark::State& state) {
  const ScratchPackage package;
  // The first start extracts the asset; it is measured once, from the
  // process as the package's writing left it.
  const uint64_t first_before = status_kib("VmRSS");
  reset_peak();
  if (!start(package.appdata())) {
    state.SkipWithError("the package was not chosen");
    return;
  }
  const uint64_t first_peak = status_kib("VmHWM");
  state.counters["first_start_extra_MiB"] =
      static_cast<double>(first_peak > first_before ? first_peak - first_before : 0) / 1024.0;
  double extra_mib = 0;
  for (auto _ : state) {
    const uint64_t before = status_kib("VmRSS");
    reset_peak();
    auto chosen = start(package.appdata());
    const uint64_t peak = status_kib("VmHWM");
    if (!chosen) {
      state.SkipWithError("the installed package was not chosen");
      break;
    }
    benchmark::DoNotOptimize(chosen);
    extra_mib = std::max(extra_mib, static_cast<double>(peak > before ? peak - before : 0) / 1024.0);
  }
  state.counters["extra_MiB"] = extra_mib;
}

BENCHMARK(BM_StartInstalledPackage1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Every fuzz target over its committed seeds, in the normal tests: a
// harness that breaks on its own seed (a property that does not hold, a
// fixture the code refuses) or a seed that finds a fault stops here, not
// only in the fuzz build. A broken property aborts the process, as it does
// under libFuzzer, and names its target on the standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/fuzz/seeds.h"

namespace qel_testing::fuzz {
namespace {

namespace fs = std::filesystem;

// The seed files below the folder, sub-folders too (as libFuzzer reads a
// corpus folder), in name order.
std::vector<fs::path> seeds_of(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzSeeds : public ::testing::TestWithParam<SeededTarget> {};

TEST_P(FuzzSeeds, EverySeedRunsThroughTheTarget) {
  const SeededTarget& target = GetParam();
  const std::vector<fs::path> seeds = seeds_of(target.seeds);
  ASSERT_FALSE(seeds.empty()) << target.name << " has no seeds in " << target.seeds;
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.string());
    const std::string bytes = read_all(seed);
    // libFuzzer's own contract: an entry returns 0 for every input.
    EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, ::testing::ValuesIn(fuzz_targets().begin(), fuzz_targets().end()),
                         [](const ::testing::TestParamInfo<SeededTarget>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel_testing::fuzz

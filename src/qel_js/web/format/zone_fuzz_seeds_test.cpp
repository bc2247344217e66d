// The language bundle's and the POSIX rule's fuzz targets, built into the
// tests and run over their seeds and over every cut of each seed, so that
// their properties hold in every build and the targets keep compiling. The
// entries are renamed: the tests hold other targets.
#define LLVMFuzzerTestOneInput language_bundle_fuzz_one_input
#include "qel_js/web/format/fuzz/language_bundle_fuzzer.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput posix_rule_fuzz_one_input
#include "qel_js/web/format/fuzz/posix_rule_fuzzer.cc"
#undef LLVMFuzzerTestOneInput

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Each seed of `folder` whole and cut at every byte.
size_t run_seeds_and_cuts(const char* folder, Entry entry) {
  const std::filesystem::path seeds = std::filesystem::path(QEL_SOURCE_DIR) / folder;
  size_t ran = 0;
  for (const auto& file : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(file.path().filename().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), cut), 0);
    }
    ++ran;
  }
  return ran;
}

TEST(ZoneFuzzSeeds, BundlesRecordsAndRulesKeepTheirPropertiesOnEverySeedAndCut) {
  EXPECT_GT(run_seeds_and_cuts("src/qel_js/web/format/fuzz/corpus_bundle", language_bundle_fuzz_one_input), 0u);
  EXPECT_GT(run_seeds_and_cuts("src/qel_js/web/format/fuzz/corpus_rules", posix_rule_fuzz_one_input), 0u);
}

}  // namespace

// The start-up choice's fuzz target, built into the tests and run over its
// seeds, so that its properties hold for the recorded cases in every
// build and the target itself keeps compiling.
#include "qel_engine/updates/fuzz/choice_fuzzer.cc"

#include <gtest/gtest.h>

namespace {

TEST(ChoiceFuzzSeeds, EverySeedKeepsTheChoicesProperties) {
  const std::filesystem::path seeds = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/fuzz/choice_corpus";
  size_t ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = choice_fuzz::read_all(entry.path());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++ran;
  }
  EXPECT_GT(ran, 0u) << "no seeds in " << seeds;
}

}  // namespace

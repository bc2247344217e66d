// The form body readers' fuzz target, built into the tests and run over its
// seeds and generated bodies (delimiters, header lines and parameters cut
// and mixed), so that its properties hold in every build and the target
// keeps compiling. The entry is renamed: the tests hold another target.
#define LLVMFuzzerTestOneInput form_body_fuzz_one_input
#include "qel_js/web/fuzz/form_body_fuzzer.cc"
#undef LLVMFuzzerTestOneInput

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(FormBodyFuzzSeeds, EverySeedAndGeneratedBodyKeepsTheProperties) {
  const std::filesystem::path seeds = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_js/web/fuzz/form_corpus";
  size_t ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(form_body_fuzz_one_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++ran;
  }
  EXPECT_GT(ran, 0u) << "no seeds in " << seeds;
  // Generated bodies under the boundary "B", from the pieces the reader
  // treats apart.
  const std::string_view kPieces[] = {"--B", "\r\n", "--", "\r\n\r\n", "Content-Disposition: form-data; name=\"a\"",
                                      "; filename=\"f\"", "Content-Type: x", ":", ";", "=", "\"", " ", "x", "\xC3\xA9"};
  uint32_t seed = 7;
  for (int round = 0; round < 4000; ++round) {
    std::string input = "\x01" "B";
    const size_t length = round % 19;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      input += kPieces[(seed >> 16) % std::size(kPieces)];
    }
    form_body_fuzz_one_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace

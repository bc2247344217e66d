// The text decoders' fuzz target, built into the tests and run over its
// seeds and a spread of generated inputs (every encoding and option choice,
// many cut seeds), so that its properties hold in every build and the
// target keeps compiling.
#include "qel_js/web/fuzz/text_decoder_fuzzer.cc"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(TextDecoderFuzzSeeds, PiecesDecodeAsOneCallForEverySeed) {
  const std::filesystem::path seeds = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_js/web/fuzz/corpus";
  size_t ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++ran;
  }
  EXPECT_GT(ran, 0u) << "no seeds in " << seeds;
  // Generated inputs: bytes drawn from the values the decoders treat apart.
  const uint8_t kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0xA0, 0xBF, 0xC0, 0xC2, 0xDB, 0xDC,
                            0xD8, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF, 0x3D};
  uint32_t seed = 1;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(round & 15), static_cast<uint8_t>(round >> 4)};
    const size_t length = round % 23;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      input.push_back(kBytes[(seed >> 16) % std::size(kBytes)]);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
}

}  // namespace

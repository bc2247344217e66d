#include "qel_core/state/font_queue.h"

#include "qel_core/state/font_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qel_core::state {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(WoffGate, WebFontsWaitOnlyOnAThreadThatCannotDecodeThem) {
  struct Case {
    std::vector<uint8_t> data;
    bool waits_without_decoder;
  };
  const Case cases[] = {
      {bytes("wOF"), false},                       // too short for a signature
      {{0x00, 0x01, 0x00, 0x00, 0x00, 0x0A}, false},  // TrueType
      {bytes("OTTO...."), false},                  // OpenType with CFF outlines
      {bytes("wOFF...."), true},
      {bytes("wOF2...."), true},
      {bytes("wof2...."), false},                  // the signature's case counts
  };
  for (const Case& c : cases) {
    // Every thread starts with its decoder: nothing waits.
    EXPECT_FALSE(check_woff(c.data));
    testing::WithoutWebFontDecoder no_decoder;
    EXPECT_EQ(check_woff(c.data), c.waits_without_decoder);
  }
}

}  // namespace
}  // namespace qel_core::state

#include "qel_base/keys/mirror.h"

#include <gtest/gtest.h>

namespace qel_base::keys {
namespace {

TEST(MirrorSide, SwapsOnlyAWholeSidePartInRightToLeft) {
  struct Case {
    const char* chord;
    bool rtl;
    const char* expected;
  };
  const Case cases[] = {
      {"left", true, "right"},
      {"right", true, "left"},
      {"shift+left", true, "shift+right"},
      {"ctrl+shift+right", true, "ctrl+shift+left"},
      {"left+up", true, "left+up"},           // the side part is the last one
      {"leftward", true, "leftward"},         // begins with a side word only
      {"shift+rightmost", true, "shift+rightmost"},
      {"shift+Left", true, "shift+Left"},     // the match is exact
      {"shift+", true, "shift+"},
      {"", true, ""},
      {"shift+left", false, "shift+left"},
      {"right", false, "right"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mirror_side(c.chord, c.rtl), c.expected) << c.chord << " rtl " << c.rtl;
  }
}

}  // namespace
}  // namespace qel_base::keys

/*
 * Runs a table of version texts through parse_triple and compares each result as a whole Triple,
 * from cut suffixes and missing fields to both sides of the 64-bit limit.
 */
#include "qel_package/version.h"

#include <gtest/gtest.h>

namespace qel_package::version {
namespace {

TEST(VersionTest, ReadsMajorMinorPatchWithoutFailing) {
  struct Case {
    const char* text;
    Triple triple;
  } cases[] = {
      {"1.2.3-beta.4+build.7", {1, 2, 3}},
      {"1.2", {1, 2, 0}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.x.3", {1, 0, 3}},
      {"v1.2.3", {0, 2, 3}},
      {"-1", {0, 0, 0}},
      {"+1.2", {0, 0, 0}},
      {"1.2+7.8", {1, 2, 0}},
      {"", {0, 0, 0}},
      {"..3", {0, 0, 3}},
      {"0.9.0", {0, 9, 0}},
      {" 1.2.3", {0, 2, 3}},
      {"18446744073709551615.1.1", {18446744073709551615u, 1, 1}},
      {"18446744073709551616.1.1", {0, 1, 1}},
      {"1.99999999999999999999.1", {1, 0, 1}},
  };
  // Streaming the text names the failing row, and EXPECT_EQ lets later rows still run.
  for (const Case& c : cases) EXPECT_EQ(parse_triple(c.text), c.triple) << c.text;
}

}  // namespace
}  // namespace qel_package::version

/*
 * Checks that accepted patterns come back trimmed and lower-cased, and that a refusal quotes its
 * input untrimmed.
 */
#include "qel_core/access/host_pattern.h"

#include <gtest/gtest.h>

namespace qel_core::access {
namespace {

TEST(HostPattern, NormalisesOrRefuses) {
  struct Case {
    std::string_view text, pattern;
  };
  // The last case is wrapped in U+00A0 and U+3000, so trimming has to cover Unicode white space as
  // well as ASCII.
  for (Case c : {Case{" Host-A ", "host-a"}, Case{"*.Inner.Host-A", "*.inner.host-a"}, Case{"*", "*"},
                 Case{"[::1]:8080", "[::1]:8080"}, Case{"127.0.0.1:80", "127.0.0.1:80"},
                 Case{"\xC2\xA0x.org\xE3\x80\x80", "x.org"}}) {
    EXPECT_EQ(read_host_pattern(c.text), c.pattern) << c.text;
  }
  for (std::string_view bad : {"*.", "host a", "", "  ", "a_b.org", "*.*.org", "h/x", "\xC3\xA9.org"}) {
    auto r = read_host_pattern(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "invalid host pattern `" + std::string(bad) + "`");
  }
}

}  // namespace
}  // namespace qel_core::access

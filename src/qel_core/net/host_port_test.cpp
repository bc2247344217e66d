/*
 * Runs the address text over a table of hosts and ports.
 */
#include "qel_core/net/host_port.h"

#include <gtest/gtest.h>

namespace qel_core::net {
namespace {

TEST(HostPortText, BracketsIPv6AndLowersTheHost) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* text;
  };
  // The last host puts a capital E before the two UTF-8 bytes of another capital: only the E may
  // change.
  const Case cases[] = {
      {"::1", 8080, "[::1]:8080"},   {"[::1]", 8080, "[::1]:8080"}, {"LocalHost", 80, "localhost:80"},
      {"", 80, ":80"},               {"Ex\xC3\x89.com", 1, "ex\xC3\x89.com:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_port_text(c.host, c.port), c.text) << c.host;
}

}  // namespace
}  // namespace qel_core::net

#include "qel_core/net/origin.h"

#include <gtest/gtest.h>

#include <optional>

namespace qel_core::net {
namespace {

// The expected origins were recorded once from `new URL(text).origin` of
// Node.js v20.20.2 (Debian); none where it throws or answers "null".
TEST(ParseOrigin, MatchesTheUrlStandardsOrigins) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> origin;
  };
  const Case cases[] = {
      {"https://A.example:443/x", "https://a.example"},
      {"http://a.example:80", "http://a.example"},
      {"http://a.example:8080/p?q#f", "http://a.example:8080"},
      {"HTTPS://xn--nxasmq6b.example", "https://xn--nxasmq6b.example"},
      {"https://b\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"},
      {"ws://h:81", "ws://h:81"},
      {"wss://h:443", "wss://h"},
      {"ftp://f.example:21/x", "ftp://f.example"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://0x7f.1", "http://127.0.0.1"},
      {"blob:https://a.example/uuid", "https://a.example"},
      {"https://user:pw@a.example/", "https://a.example"},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"about:blank", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"nope", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const Case& c : cases) {
    std::expected<std::string, std::string> origin = parse_origin(c.text);
    if (c.origin) {
      ASSERT_TRUE(origin.has_value()) << c.text << ": " << origin.error();
      EXPECT_EQ(*origin, *c.origin) << c.text;
    } else {
      ASSERT_FALSE(origin.has_value()) << c.text << " gave " << *origin;
    }
  }
  EXPECT_EQ(parse_origin("nope").error(), "`nope` is not an origin: give a scheme, a host and an optional port");
}

}  // namespace
}  // namespace qel_core::net

/*
 * Pins down what `parse_http_origin` answers for accepted and refused texts. A table pairs each
 * input with its canonical text or the reason of its refusal, and a second test compares the
 * parsed scheme, host and port. The canonical text leaves out a default port, so only the second
 * test shows that the port is filled in.
 */
#include "qel_core/net/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::net {
namespace {

TEST(ParseHttpOrigin, GivesTheCanonicalTextOrTheFirstReason) {
  struct Case {
    std::string_view text;
    // The canonical text, or the reason of the refusal.
    std::string_view answer;
    bool parses;
  };
  // Port 65536 is one above the largest 16-bit value. The literal with `\xBC` is written in two
  // pieces because the `c` of `cher` would otherwise be read as a further digit of the hex escape.
  const Case cases[] = {
      {"HTTPS://h:443/", "https://h", true},
      {"https://h", "https://h", true},
      {"http://B.Example.:8080", "http://b.example:8080", true},
      {"http://h:80", "http://h", true},
      {"https://h:80", "https://h:80", true},
      {"http://h:443", "http://h:443", true},
      {"https://[::1]:8443/", "https://[::1]:8443", true},
      {"http://127.0.0.1", "http://127.0.0.1", true},
      {"h.example", kOriginNoScheme, false},
      {"https:/h", kOriginNoScheme, false},
      {"ws://h", kOriginWrongScheme, false},
      {"ftp://h/", kOriginWrongScheme, false},
      {"https://h/x", kOriginHasPath, false},
      {"https://h//", kOriginHasPath, false},
      {"https://h?q", kOriginHasPath, false},
      {"https://h#f", kOriginHasPath, false},
      {"https://h/#", kOriginHasPath, false},
      {"https://user:pw@h", kOriginHasUserInfo, false},
      {"https://@h", kOriginHasUserInfo, false},
      {"https://*", kOriginNotAsciiHost, false},
      {"https://*.h", kOriginNotAsciiHost, false},
      {"https://b\xC3\xBC" "cher.example", kOriginNotAsciiHost, false},
      // The path is named before the host: the first reason wins.
      {"https://*/x", kOriginHasPath, false},
      {"https://", kOriginUnreadableHost, false},
      {"https:///", kOriginUnreadableHost, false},
      {"https://h:", kOriginUnreadableHost, false},
      {"https://h:65536", kOriginUnreadableHost, false},
      {"https://h:x", kOriginUnreadableHost, false},
      {"https://[::1", kOriginUnreadableHost, false},
      {"https://a b", kOriginUnreadableHost, false},
      {"https://..", kOriginUnreadableHost, false},
  };
  for (const Case& c : cases) {
    std::expected<HttpOrigin, std::string> origin = parse_http_origin(c.text);
    if (c.parses) {
      // ASSERT stops here because the next line reads the value; the error is streamed only on
      // failure, when there is one.
      ASSERT_TRUE(origin.has_value()) << c.text << ": " << origin.error();
      EXPECT_EQ(access::origin_text(*origin), c.answer) << c.text;
    } else {
      ASSERT_FALSE(origin.has_value()) << c.text << " gave " << access::origin_text(*origin);
      // The sentence is spelled out rather than built from `kNotAnOrigin`, so a change of its
      // wording fails here.
      EXPECT_EQ(origin.error(), "`" + std::string(c.text) + "` is not an origin: " + std::string(c.answer));
    }
  }
}

TEST(ParseHttpOrigin, FillsTheDefaultPortOfTheScheme) {
  const HttpOrigin https = *parse_http_origin("HTTPS://H");
  // The outer parentheses keep the macro from taking the commas inside the braces as argument
  // separators.
  EXPECT_EQ(https, (HttpOrigin{"https", "h", 443}));
  EXPECT_EQ(*parse_http_origin("https://h:443"), https);
  EXPECT_EQ(*parse_http_origin("http://h"), (HttpOrigin{"http", "h", 80}));
}

}  // namespace
}  // namespace qel_core::net

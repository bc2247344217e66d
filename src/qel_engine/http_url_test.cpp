/*
 * Runs parse over a table of inputs and compares the host and the joined URL, or expects a
 * refusal.
 */
#include "qel_engine/http_url.h"

#include <gtest/gtest.h>

namespace qel_engine::http_url {
namespace {

TEST(HttpUrl, SpecialSchemeParsingTable) {
  struct Case {
    const char* input;
    const char* host;           // nullptr: refused
    const char* serialization;
  };
  // Accepted rows come first, each with its exact normal form. The refused rows cover a wrong or
  // absent scheme, an empty host, forbidden host characters and bad ports.
  const Case cases[] = {
      {"http://example.com", "example.com", "http://example.com/"},
      {"  HTTPS://Example.COM:443/a?b#c ", "example.com", "https://example.com/a?b#c"},
      {"http://example.com:8080/x", "example.com", "http://example.com:8080/x"},
      {"http:\\\\example.com\\a\\b?x\\y", "example.com", "http://example.com/a/b?x\\y"},
      {"http://ex\tam\nple.com/", "example.com", "http://example.com/"},
      {"http://user:pw@example.com/", "example.com", "http://user:pw@example.com/"},
      {"http://example.com?q", "example.com", "http://example.com/?q"},
      {"http:///example.com", "example.com", "http://example.com/"},
      {"ftp://example.com/", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"http://exa mple.com/", nullptr, nullptr},
      {"http://example.com:99999/", nullptr, nullptr},
      {"http://example.com:8a/", nullptr, nullptr},
      {"http://ex%61mple.com/", nullptr, nullptr},
      {"/relative/path", nullptr, nullptr},
      {"http://[::1]/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    if (c.host == nullptr) {
      // The input is printed with a failure, since the line number is the same for all rows.
      EXPECT_FALSE(url.has_value()) << c.input;
      continue;
    }
    // Must be an ASSERT: the checks below dereference url, so the test has to stop if parse
    // refused the input.
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->serialization, c.serialization) << c.input;
  }
}

}  // namespace
}  // namespace qel_engine::http_url

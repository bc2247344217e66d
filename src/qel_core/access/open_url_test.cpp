/*
 * Checks the message `check_open_url` gives for each kind of refusal, and that the grant test
 * `open_url_granted` answers separately from it. The order of the checks shows in the results:
 * length, then whitespace, then the parser, then the scheme.
 */
#include "qel_core/access/open_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/grants_test_support.h"

namespace qel_core::access {
namespace {

TEST(CheckOpenUrl, EachRuleGivesItsOwnMessage) {
  const std::string longest = "https://a.example/" + std::string(kMaxOpenUrlBytes - 18, 'x');
  ASSERT_EQ(longest.size(), kMaxOpenUrlBytes);
  struct Case {
    std::string url;
    std::optional<std::string> message;
  };
  // The bytes C2 A0 and C2 85 are UTF-8 for the no-break space and the control character U+0085,
  // so the whitespace test must look beyond ASCII. `C:\temp\a.txt` parses as a URL with the
  // one-letter scheme `c`, which is why the message shows it lower-cased.
  const Case cases[] = {
      {longest, std::nullopt},
      {longest + "x", "openUrl: a URL has at most 16384 bytes (this one has 16385)"},
      {"https://a.example/ ", "openUrl: a URL has no whitespace or control characters"},
      {"https://a.example/\xC2\xA0", "openUrl: a URL has no whitespace or control characters"},
      {"https://a.example/\xC2\x85", "openUrl: a URL has no whitespace or control characters"},
      {"https://a.example/\x7F", "openUrl: a URL has no whitespace or control characters"},
      {"C:\\temp\\a.txt", "openUrl: not a URL: `c:` begins a file's path, and files are not opened (C:\\temp\\a.txt)"},
      {"javascript:alert(1)", "openUrl: `javascript:` URLs are not opened"},
      {"data:text/plain,hi", "openUrl: `data:` URLs are not opened"},
      {"file:///c:/x", "openUrl: `file:` URLs are not opened"},
      {"ASSET:/x", "openUrl: `asset:` URLs are not opened"},
      {"HTTPS://A.example/", std::nullopt},
      {"mailto:someone", std::nullopt},
      {"myapp:open?x=1", std::nullopt},
      // The parser itself refuses a web address without a host.
      {"http:", "openUrl: not a URL: host-missing (http:)"},
  };
  for (const Case& c : cases) {
    // The cut keeps the 16 KiB rows out of the failure output.
    EXPECT_EQ(check_open_url(c.url), c.message) << c.url.substr(0, 60);
  }
}

// The spaces in the first text are refused before parsing, so only the relative path reaches the
// parser; its error name is left open between the two ends compared.
TEST(CheckOpenUrl, TextThatIsNoAbsoluteUrlNamesTheParsersError) {
  const std::optional<std::string> message = check_open_url("no scheme here");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "openUrl: a URL has no whitespace or control characters");
  const std::optional<std::string> relative = check_open_url("/relative/path");
  ASSERT_TRUE(relative);
  EXPECT_TRUE(relative->starts_with("openUrl: not a URL: ")) << *relative;
  EXPECT_TRUE(relative->ends_with(" (/relative/path)")) << *relative;
}

// The grant is a test of its own: a URL that passes the check may still be
// refused, and the refusal names the scheme as written.
TEST(CheckOpenUrl, APassingUrlStillNeedsItsSchemeGranted) {
  const GrantScope every = testing::scope_of(R"({"openUrl": true})");
  const GrantScope https = testing::scope_of(R"({"openUrl": {"schemes": ["https"]}})");
  EXPECT_TRUE(open_url_granted(every, "mailto:someone"));
  EXPECT_FALSE(open_url_granted(https, "mailto:someone"));
  // Schemes are compared without regard to case.
  EXPECT_TRUE(open_url_granted(https, "HTTPS://a.example/"));
  EXPECT_EQ(open_url_denied_message("mailto:someone"),
            "openUrl: `mailto:` URLs are not granted: add `\"openUrl\": true` (or `mailto` to "
            "`\"openUrl\": { \"schemes\": [...] }`) to capabilities in qel.json");
}

}  // namespace
}  // namespace qel_core::access

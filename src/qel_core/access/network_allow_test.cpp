/*
 * Checks the host patterns and the network grants against tables of small capability documents.
 * `scope_of` turns a document into a `GrantScope`, with an optional second document as the second
 * record. The main table asks each question twice, by the raw text and by the parsed URL, and
 * expects the same answer; the escaped-host test after it shows a URL where the two differ. The
 * remaining tests cover the any-host question and scopes with two records.
 */
#include "qel_core/access/network_allow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/url/url.h"

namespace qel_core::access {
namespace {

using testing::scope_of;

TEST(HostPatternMatches, WildcardsExactHostsAndPorts) {
  struct Case {
    std::string_view pattern;
    std::string_view host;
    std::optional<uint16_t> port;
    bool matches;
  };
  // `*.` needs a non-empty label in front of the dot, so `b.c`, `.b.c` and `ab.c` all fail. A
  // pattern without a port matches whatever port is named, but one with a port fails when the text
  // names none. The IPv6 host keeps its brackets, so the colons inside it are not taken for the
  // port's.
  const Case cases[] = {
      {"*", "anything", std::nullopt, true},
      {"*.b.c", "a.b.c", std::nullopt, true},
      {"*.b.c", "x.a.b.c", std::nullopt, true},
      {"*.b.c", "b.c", std::nullopt, false},
      {"*.b.c", ".b.c", std::nullopt, false},
      {"*.b.c", "ab.c", std::nullopt, false},
      {"b.c", "b.c", 8080, true},
      {"b.c", "a.b.c", std::nullopt, false},
      {"b.c:8080", "b.c", 8080, true},
      {"b.c:8080", "b.c", 8081, false},
      {"b.c:8080", "b.c", std::nullopt, false},
      {"b.c:80x", "b.c", 80, false},
      {"[::1]:8443", "[::1]", 8443, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_pattern_matches(c.pattern, c.host, c.port), c.matches) << c.pattern << " / " << c.host;
  }
}

// Each row: a document, a method and a URL, and whether the URL is granted
// (through `network_allows_source`, which parses the text itself, and
// through `network_grant` with the parser's form).
struct GrantCase {
  std::string_view document;
  std::string_view method;
  std::string_view url;
  bool granted;
};

constexpr std::string_view kSubdomainHosts = R"({"network": {"hosts": ["*.b.c"]}})";
// `get` is in lower case on purpose: both `GET` and `get` requests have to match it.
constexpr std::string_view kImageRule =
    R"({"network": {"http": [{"host": "api.b.c", "methods": ["get"], "pathPrefixes": ["/img"]}]}})";
// With its closing slash the prefix leaves out the folder itself, and `/exact` covers that one
// path and nothing beneath it.
constexpr std::string_view kSlashRule =
    R"({"network": {"http": [{"host": "h", "pathPrefixes": ["/img/"], "paths": ["/exact"]}]}})";
constexpr std::string_view kPortRule = R"({"network": {"http": [{"host": "h", "port": 8443}]}})";
constexpr std::string_view kSchemeRule = R"({"network": {"http": [{"host": "*", "schemes": ["wss"]}]}})";
constexpr std::string_view kEveryHost = R"({"network": {"hosts": ["*"]}})";
constexpr std::string_view kPortHost = R"({"network": {"hosts": ["h:8080"]}})";

TEST(NetworkGrant, HostsAndHttpRules) {
  const GrantCase cases[] = {
      {kSubdomainHosts, "POST", "https://cdn.b.c/x", true},
      {kSubdomainHosts, "GET", "ws://cdn.b.c:9/any?q", true},
      {kSubdomainHosts, "GET", "https://b.c/x", false},
      {kSubdomainHosts, "GET", "https://CDN.B.C./x", true},
      {kSubdomainHosts, "GET", "ftp://cdn.b.c/x", false},
      {kImageRule, "GET", "https://api.b.c/img/a.png", true},
      {kImageRule, "get", "https://api.b.c/img", true},
      {kImageRule, "GET", "https://api.b.c/img?x#y", true},
      {kImageRule, "POST", "https://api.b.c/img/a.png", false},
      {kImageRule, "GET", "https://api.b.c/imgs/a.png", false},
      {kImageRule, "GET", "https://api.b.c/img/../secret", false},
      {kImageRule, "GET", "https://api.b.c/img/%2e%2e/secret", false},
      {kImageRule, "GET", "https://api.b.c/other/../img/a.png", true},
      {kImageRule, "GET", "https://other.b.c/img/a.png", false},
      {kSlashRule, "GET", "https://h/img/a.png", true},
      {kSlashRule, "GET", "https://h/img", false},
      {kSlashRule, "GET", "https://h/exact", true},
      {kSlashRule, "GET", "https://h/exact/more", false},
      {kPortRule, "GET", "https://h/", false},
      {kPortRule, "GET", "https://h:8443/", true},
      {kPortRule, "GET", "http://h:443/", false},
      {kSchemeRule, "GET", "wss://any.where/", true},
      {kSchemeRule, "GET", "https://any.where/", false},
      {kPortHost, "GET", "http://h:8080/", true},
      {kPortHost, "GET", "http://h/", false},
      // An authority the splitter leaves to the full parser asks whether
      // every host is granted.
      {kEveryHost, "GET", "https://h%61.c/", true},
  };
  for (const GrantCase& c : cases) {
    const GrantScope scope = scope_of(c.document);
    EXPECT_EQ(network_allows_source(scope, c.method, c.url), c.granted) << c.document << " " << c.url;
    const auto parsed = url::parse(c.url);
    // Rows that expect a refusal must parse as well, so that the refusal comes from the grants and
    // not from a malformed URL; the next line also dereferences `parsed`.
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(network_grant(scope, c.method, c.url, *parsed), c.granted) << c.document << " " << c.url;
  }
}

// An escaped host is judged by the text as written until it is parsed: the
// request itself goes to the host the parser decodes.
TEST(NetworkGrant, EscapedHostsAskForEveryHostUntilParsed) {
  const GrantScope scope = scope_of(kSubdomainHosts);
  // `%2E` is an escaped dot. The raw text therefore asks for every host, which `*.b.c` does not
  // give, while the parsed host `a.b.c` falls under the pattern.
  EXPECT_FALSE(network_allows_source(scope, "GET", "https://a%2Eb.c/"));
  const auto parsed = url::parse("https://a%2Eb.c/");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->href(), "https://a.b.c/");
  EXPECT_TRUE(network_grant(scope, "GET", "https://a%2Eb.c/", *parsed));
}

TEST(NetworkGrant, AnyHostNeedsAnUnnarrowedRule) {
  struct Case {
    std::string_view document;
    std::string_view method;
    std::string_view scheme;
    bool granted;
  };
  // `ftp` is refused even under `*`, which covers only the four network schemes. The last two
  // rules refuse although 443 is the default port of https and `/` begins every path: being
  // narrowed at all is what counts.
  const Case cases[] = {
      {kEveryHost, "GET", "ftp", false},
      {kEveryHost, "GET", "http", true},
      {kEveryHost, "GET", "https", true},
      {kEveryHost, "GET", "ws", true},
      {kEveryHost, "GET", "wss", true},
      {kSubdomainHosts, "GET", "https", false},
      {kSchemeRule, "GET", "wss", true},
      {kSchemeRule, "GET", "ws", false},
      {R"({"network": {"http": [{"host": "*", "methods": ["GET"]}]}})", "get", "https", true},
      {R"({"network": {"http": [{"host": "*", "methods": ["GET"]}]}})", "PUT", "https", false},
      {R"({"network": {"http": [{"host": "*", "port": 443}]}})", "GET", "https", false},
      {R"({"network": {"http": [{"host": "*", "pathPrefixes": ["/"]}]}})", "GET", "https", false},
  };
  for (const Case& c : cases) {
    // Asks the main record directly, so no second record has a say here.
    EXPECT_EQ(network_allows_any_host(scope_of(c.document).main, c.method, c.scheme), c.granted)
        << c.document << " " << c.scheme;
  }
}

TEST(NetworkGrant, EveryRecordMustGrant) {
  // The second record is an empty document that grants nothing, so the `*` of the first no longer
  // helps.
  const GrantScope narrowed = scope_of(kEveryHost, std::string_view(R"({})"));
  // The URLs take both routes: `h%61.c` asks for every host, the other two are judged by their
  // split host.
  for (std::string_view url : {"https://h/", "https://h%61.c/", "wss://h:1/x"}) {
    EXPECT_FALSE(network_allows_source(narrowed, "GET", url)) << url;
  }
  // Asset texts pass even this scope, but only with the exact lower-case prefix and its colon.
  EXPECT_TRUE(network_allows_source(narrowed, "GET", "asset:/a.png"));
  EXPECT_FALSE(network_allows_source(narrowed, "GET", "ASSET:/a.png"));
  EXPECT_FALSE(network_allows_source(narrowed, "GET", "asset"));
  // Two records act as an intersection: `a.b.c` is in both, `a.c` only in the first.
  const GrantScope both = scope_of(kEveryHost, kSubdomainHosts);
  EXPECT_TRUE(network_allows_source(both, "GET", "https://a.b.c/"));
  EXPECT_FALSE(network_allows_source(both, "GET", "https://a.c/"));
}

}  // namespace
}  // namespace qel_core::access

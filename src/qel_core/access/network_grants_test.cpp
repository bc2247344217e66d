/*
 * Runs the parsers of network grants over tables of inputs and compares each result with the
 * stored form or the exact refusal text. Socket grants go through `parse_socket_grant`; HTTP rules
 * are first parsed as JSON and then handed to `parse_http_grant`, whose error, skipped rule and
 * warnings are told apart. The last test sends recorded paths through `normalize_grant_paths` and
 * replaces the recorded answer where a listed difference applies.
 */
#include "qel_core/access/network_grants.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::access {
namespace {

// The end of the refusal text; the test puts the opening words and the grant, quoted as it was
// passed, in front.
const std::string kSocketRefusal =
    "`: expected an exact `host:port` (`[::1]:port` for IPv6), without wildcards";

// Accepted text is trimmed and lower-cased and its host loses a trailing dot, so `
// Example.COM.:443 ` is stored as `example.com` and 443. The port may carry a plus sign and
// leading zeros (`+0080` gives 80) but must lie from 1 to 65535.
TEST(SocketGrant, ExactHostAndPortOnly) {
  struct Case {
    std::string_view text;
    std::string host;  // empty: refused
    uint16_t port;
  };
  const Case cases[] = {
      {"[::1]:8080", "::1", 8080},
      {" Example.COM.:443 ", "example.com", 443},
      {"10.0.0.1:+0080", "10.0.0.1", 80},
      {"h:65535", "h", 65535},
      {"::1:8080", "", 0},  // split at the last colon: the host keeps colons
      {"h:0", "", 0},
      {"h:65536", "", 0},
      {"h:", "", 0},
      {"h", "", 0},
      {"h:+", "", 0},
      {"h:-1", "", 0},
      {"*:80", "", 0},
      {"*.a.test:80", "", 0},
      {"[]:80", "", 0},
      {"[::g]:80", "", 0},
      {":80", "", 0},
      {"...:80", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto grant = parse_socket_grant(c.text);
    if (c.host.empty()) {
      ASSERT_FALSE(grant.has_value());
      EXPECT_EQ(grant.error(), "invalid socket grant `" + std::string(c.text) + kSocketRefusal);
    } else {
      ASSERT_TRUE(grant.has_value()) << grant.error();
      EXPECT_EQ(*grant, (SocketGrant{c.host, c.port}));
    }
  }
}

// Each rule read alone: what it stores, or the text that drops it.
TEST(HttpGrant, RulesAreNormalisedOrRefusedWithTheirText) {
  struct Case {
    std::string_view rule;
    // Fields a row leaves out keep their defaults, so comparing whole grants also catches a field
    // that was set without being asked for.
    HttpGrant stored;
    std::string error;  // empty: stored
  };
  // Error texts carry the rule's path with empty brackets, although the loop passes a display path
  // with index 4; the index belongs to the unknown-key warning.
  const std::string p = "capabilities.network.http[]";
  // Singular and plural keys add to one list: `/p` and then `/p`, `/q`, `/r` are stored as three
  // prefixes, since repeated paths and schemes collapse, while repeated methods stay. In the raw
  // JSON `\\` is one backslash, which is read as `/`, so `/a\./b` holds a `.` segment; `/%2e%2`
  // ends in an incomplete escape and is kept as written.
  const Case cases[] = {
      {R"({"host": " API.test "})", {.host = "api.test"}, ""},
      {R"({"host": "a", "methods": "get"})", {.host = "a", .methods = {"GET"}}, ""},
      {R"({"host": "a", "methods": ["post", "Get", "POST", "M-SEARCH"]})",
       {.host = "a", .methods = {"POST", "GET", "POST", "M-SEARCH"}},
       ""},
      {R"({"host": "a", "methods": ["GET1"]})", {}, p + ".methods: `GET1` is not an HTTP method"},
      {R"({"host": "a", "methods": ["G T"]})", {}, p + ".methods: `G T` is not an HTTP method"},
      {R"({"host": "a", "methods": [""]})", {}, p + ".methods: `` is not an HTTP method"},
      {R"({"host": "a", "methods": 5})", {}, p + ".methods must be an array of strings"},
      {R"({"host": "a", "scheme": "WSS", "schemes": ["https", "wss", "HTTP"]})",
       {.host = "a", .schemes = {"wss", "https", "http"}},
       ""},
      {R"({"host": "a", "schemes": ["FTP"]})", {}, p + ".schemes: `ftp` is not http, https, ws or wss"},
      {R"({"host": "a", "port": 8080})", {.host = "a", .port = 8080}, ""},
      {R"({"host": "a", "port": 0})", {}, p + ".port must be a port from 1 to 65535"},
      {R"({"host": "a", "port": 65536})", {}, p + ".port must be a port from 1 to 65535"},
      {R"({"host": "a", "port": 80.0})", {}, p + ".port must be a port from 1 to 65535"},
      {R"({"host": "a", "port": "80"})", {}, p + ".port must be a port from 1 to 65535"},
      {R"({"host": "a", "paths": ["/x", "/x", "/a b"], "pathPrefix": "/p", "pathPrefixes": ["/p", "/q"],
           "path_prefixes": ["/r"]})",
       {.host = "a", .paths = {"/x", "/a%20b"}, .path_prefixes = {"/p", "/q", "/r"}},
       ""},
      {R"({"host": "a", "paths": ["/x?y"]})", {},
       p + ": path `/x?y` must start with / and has no `*`, `?` or `#` (paths match as written)"},
      {R"({"host": "a", "paths": ["/ok"], "pathPrefixes": ["no-slash"]})", {},
       p + ": path `no-slash` must start with / and has no `*`, `?` or `#` (paths match as written)"},
      {R"({"host": "a", "paths": [""]})", {},
       p + ": path `` must start with / and has no `*`, `?` or `#` (paths match as written)"},
      {R"({"host": "a", "paths": ["/a/%2E%2e/b"]})", {},
       p + ": path `/a/%2E%2e/b` has a `.` or `..` segment, which no request sends"},
      {R"({"host": "a", "pathPrefix": "/a/../b"})", {},
       p + ": path `/a/../b` has a `.` or `..` segment, which no request sends"},
      {R"({"host": "a", "paths": ["/a\\./b"]})", {},
       p + ": path `/a\\./b` has a `.` or `..` segment, which no request sends"},
      {R"({"host": "a", "paths": ["/%2e%2"]})", {.host = "a", .paths = {"/%2e%2"}}, ""},
      {R"({"methods": ["GET"]})", {}, p + " needs a `host`"},
      {R"({"host": 7})", {}, p + " needs a `host`"},
      // The host is checked last: a bad path is reported first.
      {R"({"host": "a_b", "paths": ["x"]})", {},
       p + ": path `x` must start with / and has no `*`, `?` or `#` (paths match as written)"},
      {R"({"host": "a_b"})", {}, "invalid host pattern `a_b`"},
      {R"(["a"])", {}, p + " must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto value = qel_util::json::parse(c.rule);
    ASSERT_TRUE(value.has_value());
    std::vector<std::string> warnings;
    auto rule = parse_http_grant(*value, "capabilities.network.http[4]", warnings);
    // A refusal is returned as the error and leaves no warning behind, so this holds for every
    // row.
    EXPECT_TRUE(warnings.empty());
    if (c.error.empty()) {
      ASSERT_TRUE(rule.has_value()) << rule.error();
      // The outer value means no error, the inner one that the rule was not skipped.
      ASSERT_TRUE(rule->has_value());
      EXPECT_EQ(**rule, c.stored);
    } else {
      ASSERT_FALSE(rule.has_value());
      EXPECT_EQ(rule.error(), c.error);
    }
  }
}

// `zeta` is written first, yet the single warning names `alpha`. The path `bad` would be an error
// if it were reached, so the keys must be checked before the paths.
TEST(HttpGrant, AnUnknownKeySkipsTheRuleWithOneWarningAtOnce) {
  auto value = qel_util::json::parse(R"({"host": "a", "zeta": 1, "alpha": 2, "paths": ["bad"]})");
  std::vector<std::string> warnings;
  auto rule = parse_http_grant(*value, "capabilities.network.http[4]", warnings);
  ASSERT_TRUE(rule.has_value());
  EXPECT_FALSE(rule->has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{"capabilities.network.http[4] (unknown key `alpha`)"});
}

// The stored path of each entry against the pathname a standard URL
// implementation gives "http://h" followed by it (recorded once by
// testdata/record_grant_paths.mjs).
TEST(HttpGrant, StoredPathsAgreeWithTheRecordedStandardOnes) {
  struct Recorded {
    std::string_view written;
    std::string_view pathname;
  };
  // The included file supplies the rows, so it must hold initialisers of `Recorded` separated by
  // commas.
  const Recorded recorded[] = {
#include "qel_core/access/testdata/grant_paths.inc"
  };
  // Where our parser answers otherwise, and why.
  const struct {
    std::string_view written;
    std::string_view ours;
    std::string_view why;
  } differences[] = {
      {"/a|b^c", "/a|b%5Ec",
       "the current URL Standard has ^ in the path percent-encode set; the recording's Node predates that"},
  };
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(r.written);
    std::string_view expected = r.pathname;
    for (const auto& d : differences) {
      if (d.written == r.written) expected = d.ours;
    }
    // One entry per call: repeats are dropped within a list, so each recorded path must give
    // exactly one result.
    auto normal = normalize_grant_paths("p", {std::string(r.written)});
    ASSERT_TRUE(normal.has_value()) << normal.error();
    EXPECT_EQ(*normal, std::vector<std::string>{std::string(expected)});
  }
}

}  // namespace
}  // namespace qel_core::access

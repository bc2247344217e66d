/*
 * Checks the web-view, origin and WebSocket grant tests mostly through tables of capability sets
 * in JSON, an address and the expected answer. `scope_of` turns one or two JSON texts into the
 * scope under test, while a default `GrantScope` stands for no restriction. One test compares
 * parsed hosts with recorded ones before it tries grants on them. `SCOPED_TRACE` names the failing
 * row in the table loops that use it.
 */
#include "qel_core/access/web_grants.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/url/url.h"

namespace qel_core::access {
namespace {

using testing::scope_of;

TEST(StripBlobScheme, CutsThePrefixInAnyCase) {
  EXPECT_EQ(strip_blob_scheme("BLOB:abc"), "abc");
  EXPECT_EQ(strip_blob_scheme("blob:https://a.test/x"), "https://a.test/x");
  // The bare prefix is 5 characters long and has nothing after it, so it counts as no blob: URL
  // rather than as an empty inner text.
  EXPECT_EQ(strip_blob_scheme("blob:"), std::nullopt);
  EXPECT_EQ(strip_blob_scheme("https://a.test/"), std::nullopt);
  // Shorter than the prefix: the length test must answer before any character past the end is
  // read.
  EXPECT_EQ(strip_blob_scheme("blo"), std::nullopt);
}

TEST(WebViewPageGrant, PagesAgainstTheHostPatternsOfEverySet) {
  struct Case {
    std::string_view name;
    std::string_view main;
    // nullopt means there is no second set, while "{}" means a second set that grants nothing. The
    // two give opposite answers in the about:blank rows.
    std::optional<std::string_view> second;
    std::string_view url;
    bool granted;
  };
  constexpr std::string_view kSub = R"({"webview": {"hosts": ["*.example.com"]}})";
  constexpr std::string_view kEmpty = R"({"webview": {}})";
  const Case cases[] = {
      {"about:blank under an empty host list", kEmpty, std::nullopt, "about:blank", true},
      {"about:blank without a web-view grant", R"({})", std::nullopt, "about:blank", false},
      {"about:blank when the second set has no grant", kEmpty, R"({})", "about:blank", false},
      {"about:blank is matched exactly", kEmpty, std::nullopt, "about:blank#x", false},
      {"a subdomain", kSub, std::nullopt, "https://a.example.com/x", true},
      {"the domain itself", kSub, std::nullopt, "https://example.com/", false},
      {"a look-alike suffix", kSub, std::nullopt, "https://badexample.com/", false},
      {"ftp on a subdomain", R"({"webview": {"hosts": ["*"]}})", std::nullopt, "ftp://a.example.com/", false},
      {"blob in capitals is read by its inner URL", kSub, std::nullopt, "BLOB:https://a.example.com/x", true},
      {"blob of an ungranted host", kSub, std::nullopt, "blob:https://example.org/x", false},
      {"a backslash ends the host", kSub, std::nullopt, "https://evil.test\\.example.com/", false},
      {"userinfo is not the host", kSub, std::nullopt, "https://a.example.com@evil.test/", false},
      {"the host after userinfo", kSub, std::nullopt, "https://evil.test@a.example.com/", true},
      {"a host in upper case", kSub, std::nullopt, "https://A.EXAMPLE.COM/", true},
      {"an exact host", R"({"webview": {"hosts": ["docs.test"]}})", std::nullopt, "http://docs.test:81/", true},
      {"a host with its port", R"({"webview": {"hosts": ["docs.test:81"]}})", std::nullopt, "http://docs.test:82/",
       false},
      {"not a URL", R"({"webview": {"hosts": ["*"]}})", std::nullopt, "no url", false},
      {"the second set narrows", kSub, R"({"webview": {"hosts": ["b.example.com"]}})", "https://a.example.com/",
       false},
      {"both sets grant", kSub, R"({"webview": {"hosts": ["a.example.com"]}})", "https://a.example.com/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(webview_page_granted(scope_of(c.main, c.second), c.url), c.granted);
  }
  EXPECT_TRUE(webview_page_granted(GrantScope{}, "https://any.test/")) << "no restriction";
}

// The hosts our parser gives for tricky addresses equal the ones a
// standard URL implementation gives (recorded once by
// testdata/record_web_hosts.mjs), and a grant of that host, and only of
// it, lets the page through.
TEST(WebViewPageGrant, HostsAreTheRecordedStandardOnes) {
  struct Recorded {
    std::string_view url;
    // nullopt records that the address does not parse at all.
    std::optional<std::string_view> hostname;
  };
  const Recorded recorded[] = {
#include "qel_core/access/testdata/web_hosts.inc"
  };
  // One scope serves all rows, so each recorded host is tried against the wildcard whether or not
  // it lies under granted.com.
  const GrantScope subdomains = scope_of(R"({"webview": {"hosts": ["*.granted.com"]}})");
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(r.url);
    auto parsed = url::parse(r.url);
    // ASSERT rather than EXPECT, because the lines below read the parsed URL and would have
    // nothing to read after a mismatch.
    ASSERT_EQ(parsed.has_value(), r.hostname.has_value());
    if (!r.hostname) {
      // The unrestricted scope rules out the host list as the cause, so the refusal comes from the
      // failed parse.
      EXPECT_FALSE(webview_page_granted(GrantScope{}, r.url));
      continue;
    }
    EXPECT_EQ(parsed->hostname(), *r.hostname);
    const std::string host(*r.hostname);
    // ".granted.com" is 12 characters long, so a longer host has something before the dot:
    // "a.granted.com" has 13 and counts as under the domain.
    const bool under = host.size() > 12 && host.ends_with(".granted.com");
    EXPECT_EQ(webview_page_granted(subdomains, r.url), under);
    // Host patterns are read lower-cased and trimmed; a recorded host that
    // a pattern cannot spell is left to the subdomain check above.
    if (host.find_first_of("[]") != std::string::npos || host.ends_with('.')) continue;
    // Builds a grant naming just this host, which shows that the parsed host, spelled out as a
    // pattern, matches its own page.
    const std::string exact = R"({"webview": {"hosts": [")" + host + R"("]}})";
    EXPECT_TRUE(webview_page_granted(scope_of(exact), r.url));
  }
}

TEST(WebViewUrlGrant, TheRuntimeOriginRecord) {
  constexpr std::string_view kRuntime = R"({"webview": {"runtimeOrigin": true}})";
  const RuntimeOrigin local{"https", "localhost", 443};
  // This grant lists no hosts, so in the checks that use this scope a true answer can come only
  // from the origin comparison.
  const GrantScope scope = scope_of(kRuntime);
  EXPECT_TRUE(webview_url_granted(scope, "https://localhost/x", local));
  // The origin is compared with the URL inside the blob: address.
  EXPECT_TRUE(webview_url_granted(scope, "blob:https://localhost/x", local));
  // Only the port differs, 8443 against 443.
  EXPECT_FALSE(webview_url_granted(scope, "https://localhost:8443/x", local));
  // The scheme differs, and with it the default port, 80 against 443.
  EXPECT_FALSE(webview_url_granted(scope, "http://localhost/x", local));
  // The empty optional is typed because a plain nullopt would fit both overloads of
  // `webview_url_granted` and not compile.
  EXPECT_FALSE(webview_url_granted(scope, "https://localhost/x", std::optional<RuntimeOrigin>()));
  EXPECT_FALSE(webview_url_granted(scope_of(R"({"webview": {}})"), "https://localhost/x", local))
      << "the origin needs runtimeOrigin";
  EXPECT_TRUE(webview_url_granted(scope_of(R"({"webview": {"hosts": ["*"]}})"), "https://a.test/",
                                  std::optional<RuntimeOrigin>()))
      << "a granted page needs no origin";

  EXPECT_EQ(runtime_origin_of("https://app.test"), (RuntimeOrigin{"https", "app.test", 443}));
  EXPECT_EQ(runtime_origin_of("http://app.test:8080/x"), (RuntimeOrigin{"http", "app.test", 8080}));
  // wss has no entry in `default_port`, so its port is recorded as 0.
  EXPECT_EQ(runtime_origin_of("wss://app.test"), (RuntimeOrigin{"wss", "app.test", 0}));
  // This text parses but names no host, which is enough to give no origin.
  EXPECT_EQ(runtime_origin_of("about:blank"), std::nullopt);

  struct Printed {
    RuntimeOrigin origin;
    std::string_view text;
  };
  // The port is printed whenever it differs from the default of its own scheme: 443 is shown for
  // http, whose default is 80, and 80 is shown for qel, whose default is 0.
  const Printed printed[] = {
      {{"https", "app.test", 443}, "https://app.test"},
      {{"http", "app.test", 443}, "http://app.test:443"},
      {{"http", "app.test", 80}, "http://app.test"},
      {{"qel", "app.test", 0}, "qel://app.test"},
      {{"qel", "app.test", 80}, "qel://app.test:80"},
  };
  for (const Printed& p : printed) EXPECT_EQ(origin_text(p.origin), p.text);
}

TEST(WebSocketUrlGrant, TestedAsAGetOverHttp) {
  struct Case {
    std::string_view url;
    bool granted;
  };
  const GrantScope scope = scope_of(R"({"network": {"hosts": ["chat.test"]}})");
  // The "WS:" row is refused although its host is granted, because the prefix is matched in lower
  // case only. The https row is refused for its scheme, since this test answers for WebSocket
  // addresses alone. "ws:" has the prefix but names no host, either rewritten or as given.
  const Case cases[] = {
      {"ws://chat.test/socket", true},
      {"wss://chat.test/socket", true},
      {"WS://chat.test/socket", false},
      {"wss://other.test/", false},
      {"https://chat.test/", false},
      {"ws:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(websocket_url_granted(scope, c.url), c.granted);
  }
  EXPECT_TRUE(websocket_url_granted(GrantScope{}, "ws://any.test/"));
}

TEST(WebViewHostDenied, NamesTheHostToAddOrHowToWriteOne) {
  // The message repeats the address as the caller wrote it, capitals included, while the hint
  // gives the parsed host in lower case, ready to be put in the list.
  EXPECT_EQ(webview_host_denied_message("the web page", "https://Docs.Test/a"),
            "the web page https://Docs.Test/a is not granted: add `docs.test` to capabilities.webview.hosts in "
            "qel.json");
  // A file: URL without a host offers nothing to add, so the general hint takes the place of a
  // host name.
  EXPECT_EQ(webview_host_denied_message("the download", "file:///x"),
            "the download file:///x is not granted: " + std::string(kNoHostHint));
}

}  // namespace
}  // namespace qel_core::access

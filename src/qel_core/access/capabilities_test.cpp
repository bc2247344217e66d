#include "qel_core/access/capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "qel_core/url/url.h"
#include "qel_util/json.h"

namespace qel_core::access {
namespace {

Capabilities read(std::string_view document) {
  return read_capabilities(*qel_util::json::parse(document)).capabilities;
}

// A scope of the application's set and, when given, a second set.
GrantScope scope_of(std::string_view main, std::optional<std::string_view> second = std::nullopt) {
  GrantScope scope{.main = read(main)};
  if (second) scope.second = read(*second);
  return scope;
}

TEST(NetworkGrant, HostPatternsOfEverySetDecide) {
  struct Case {
    std::string_view name;
    std::string_view main;
    std::optional<std::string_view> second;
    std::string_view method;
    std::string_view url;
    bool granted;
  };
  const Case cases[] = {
      {"listed host, any method", R"({"network": {"hosts": ["api.test"]}})", std::nullopt, "DELETE",
       "https://api.test/x", true},
      {"listed host without its case", R"({"network": {"hosts": ["API.Test"]}})", std::nullopt, "GET",
       "http://api.test/", true},
      {"unlisted host", R"({"network": {"hosts": ["api.test"]}})", std::nullopt, "GET", "https://other.test/", false},
      {"subdomain pattern covers a subdomain", R"({"network": {"hosts": ["*.b.c"]}})", std::nullopt, "GET",
       "https://cdn.b.c/x", true},
      {"subdomain pattern does not cover the base", R"({"network": {"hosts": ["*.b.c"]}})", std::nullopt, "GET",
       "https://b.c/x", false},
      {"a pattern with a port names that port only", R"({"network": {"hosts": ["api.test:8080"]}})", std::nullopt,
       "GET", "http://api.test:8081/", false},
      {"star covers every host", R"({"network": {"hosts": ["*"]}})", std::nullopt, "POST", "wss://x.y/", true},
      {"not a network scheme", R"({"network": {"hosts": ["*"]}})", std::nullopt, "GET", "file:///etc/passwd", false},
      {"ftp is not a network scheme", R"({"network": {"hosts": ["*"]}})", std::nullopt, "GET", "ftp://a.test/", false},
      {"second set without the host narrows", R"({"network": {"hosts": ["api.test"]}})", R"({})", "GET",
       "https://api.test/", false},
      {"no second set", R"({"network": {"hosts": ["api.test"]}})", std::nullopt, "GET",
       "https://api.test/", true},
      {"both sets list it", R"({"network": {"hosts": ["api.test"]}})", R"({"network": {"hosts": ["*.test"]}})",
       "GET", "https://api.test/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GrantScope scope = scope_of(c.main, c.second);
    auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(network_grant(scope, c.method, c.url, *parsed), c.granted);
  }
  // Unrestricted grants reach every URL, also one that no set could list.
  auto file = url::parse("file:///etc/passwd");
  EXPECT_TRUE(network_grant(GrantScope{}, "GET", "file:///etc/passwd", *file));
}

TEST(GrantFlags, EveryFlagNeedsEverySet) {
  struct Case {
    std::string_view name;
    std::string_view main;
    std::optional<std::string_view> second;
    bool clipboard, status_bar, application, input;
  };
  const Case cases[] = {
      {"nothing declared", R"({})", std::nullopt, false, false, false, false},
      {"all flags", R"({"clipboard": true, "statusBar": true, "application": true, "webview": {"input": true}})",
       std::nullopt, true, true, true, true},
      {"a flag that is not a boolean grants nothing", R"({"clipboard": "yes", "webview": {"input": 1}})",
       std::nullopt, false, false, false, false},
      {"second set without a webview section refuses input",
       R"({"clipboard": true, "webview": {"input": true}})", R"({"clipboard": true})", true, false, false, false},
      {"second set with the section but no input", R"({"webview": {"input": true}})", R"({"webview": true})", false,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GrantScope scope = scope_of(c.main, c.second);
    EXPECT_EQ(clipboard_granted(scope), c.clipboard);
    EXPECT_EQ(status_bar_granted(scope), c.status_bar);
    EXPECT_EQ(application_granted(scope), c.application);
    EXPECT_EQ(webview_input_granted(scope), c.input);
  }
  // Everything granted: the flags hold, except trusted input into a web
  // view, which is never implied.
  const GrantScope all;
  EXPECT_TRUE(clipboard_granted(all) && status_bar_granted(all) && application_granted(all));
  EXPECT_FALSE(webview_input_granted(all));
}

TEST(WebViewUrlGrant, TheOwnOriginCountsOnlyWithTheRuntimeOriginGrant) {
  struct Case {
    std::string_view name;
    std::string_view main;
    std::string_view url;
    std::optional<std::string_view> origin;
    bool granted;
  };
  constexpr std::string_view kRuntime = R"({"webview": {"runtimeOrigin": true}})";
  constexpr std::string_view kHosts = R"({"webview": {"hosts": ["docs.test"]}})";
  const Case cases[] = {
      {"own origin with the grant", kRuntime, "https://app.test/page", "https://app.test", true},
      {"https default port against 443", kRuntime, "https://app.test/", "https://app.test:443", true},
      {"http default port against 80", kRuntime, "http://app.test/", "http://app.test:80", true},
      {"other port", kRuntime, "https://app.test:8443/", "https://app.test", false},
      {"other scheme", kRuntime, "http://app.test/", "https://app.test", false},
      {"own origin without the grant", kHosts, "https://app.test/", "https://app.test", false},
      {"listed host without an origin", kHosts, "https://docs.test/a", std::nullopt, true},
      {"no origin, no host", kRuntime, "https://app.test/", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(webview_url_granted(scope_of(c.main), c.url, c.origin), c.granted);
  }
  // The second set must grant the run-time origin as well.
  EXPECT_FALSE(webview_url_granted(scope_of(kRuntime, R"({"webview": true})"), "https://app.test/",
                                   "https://app.test"));
}

// The page origins and same-origin answers a standard URL implementation
// gives (recorded once by testdata/record_url_origins.mjs) against ours and
// against the web-view rule; where the rule decides otherwise the
// recording says so and why.
TEST(WebViewUrlGrant, OriginsAgreeWithTheRecordedStandardOnes) {
  struct Recorded {
    std::string_view page;
    std::string_view allowed;
    std::string_view origin;
    bool same_origin;
    bool granted;
    std::string_view why_different;
  };
  const Recorded recorded[] = {
#include "qel_core/access/testdata/url_origins.inc"
  };
  const GrantScope scope = scope_of(R"({"webview": {"runtimeOrigin": true}})");
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(r.page);
    auto page = url::parse(r.page);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->origin().serialize(), r.origin);
    auto allowed = url::parse(r.allowed);
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(page->origin().same_origin(allowed->origin()), r.same_origin);
    EXPECT_EQ(webview_url_granted(scope, r.page, r.allowed), r.granted) << r.why_different;
  }
}

}  // namespace
}  // namespace qel_core::access

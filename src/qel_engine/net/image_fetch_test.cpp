/*
 * Runs fetch_http_image against a RoutingServer whose handler picks the raw HTTP answer from the
 * request target. Each test sets up its own server and, where it fetches, a Fetcher holding the
 * grants, cancel flag and progress log passed to the call. Covered are the redirect limit, refused
 * targets, cache headers, size limit, cancelling and the way round the proxy. A refusal is checked
 * on a successful result, a failure by comparing with std::unexpected.
 */
#include "qel_engine/net/image_fetch.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "qel_core/access/grants_test_support.h"
#include "qel_engine/testing/routing_server.h"

namespace qel_engine::net {
namespace {

using qel_engine::testing::RoutingServer;
namespace img = qel_core::image;

// Each line in `head` must bring its own "\r\n", since Content-Length follows directly after it;
// the length is taken from `body`, so the two agree.
std::string answer(std::string_view status, std::string_view head, std::string_view body) {
  return fmt::format("HTTP/1.1 {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}", status, head, body.size(),
                     body);
}

// State carries over between calls on one Fetcher: `progress` keeps growing, and `cancel` stays
// raised until it is reset.
struct Fetcher {
  qel_core::access::GrantScope grants;  // unrestricted unless set
  std::atomic<bool> cancel{false};
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  img::FetchResult operator()(const std::string& url, const img::HeaderList& extra = {}) {
    return fetch_http_image(url, extra, grants, cancel,
                            [this](uint64_t got, uint64_t total) { progress.emplace_back(got, total); });
  }
};

TEST(ImageFetch, FollowsTwentyRedirectsButNotTwentyOne) {
  // /r/N redirects to /r/N-1; /r/0 is the image.
  RoutingServer server([](const RoutingServer::Request& r) {
    // Dropping the three characters of "/r/" leaves the number: "/r/20" gives 20.
    const int n = std::stoi(r.target.substr(3));
    if (n == 0) return answer("200 OK", "", "PNG");
    return answer("302 Found", fmt::format("Location: /r/{}\r\n", n - 1), "");
  });
  Fetcher fetch;
  img::FetchResult twenty = fetch(server.url("/r/20"));
  ASSERT_TRUE(twenty) << twenty.error();
  EXPECT_EQ(twenty->status, 200);
  EXPECT_EQ(std::string(twenty->body.begin(), twenty->body.end()), "PNG");
  // The start URL is not listed, so the twenty entries run from /r/19 down to /r/0.
  ASSERT_EQ(twenty->via.size(), 20u);
  EXPECT_EQ(twenty->via.front(), server.url("/r/19"));
  EXPECT_EQ(twenty->via.back(), server.url("/r/0"));
  // The twenty-first redirect would lead to /r/0, so the fetch gives up one request short of the
  // image.
  EXPECT_EQ(fetch(server.url("/r/21")), std::unexpected(std::string("too many redirects")));
}

TEST(ImageFetch, RedirectFailuresAndRefusals) {
  RoutingServer server([](const RoutingServer::Request& r) {
    if (r.target == "/no-location") return answer("302 Found", "", "");
    if (r.target == "/away") return answer("301 Moved", "Location: http://elsewhere.h/x.png\r\n", "");
    if (r.target == "/ftp") return answer("307 Temporary", "Location: ftp://h/x\r\n", "");
    return answer("404 Not Found", "", "");
  });
  Fetcher fetch;
  // One granted host makes elsewhere.h a target outside the grants.
  fetch.grants = qel_core::access::testing::scope_of(R"({"network": {"hosts": ["127.0.0.1"]}})");
  EXPECT_EQ(fetch(server.url("/no-location")),
            std::unexpected(server.url("/no-location") + ": redirect without a Location"));
  img::FetchResult away = fetch(server.url("/away"));
  // A refused redirect still counts as a result, so this assertion holds and the reason is read
  // from `refusal`.
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 301);
  EXPECT_EQ(away->refusal, "redirect to `http://elsewhere.h/x.png` is not granted by capabilities.network");
  EXPECT_TRUE(away->body.empty());
  img::FetchResult ftp = fetch(server.url("/ftp"));
  ASSERT_TRUE(ftp);
  // The host "h" is not granted either; the text shows that the scheme is what gets reported.
  EXPECT_EQ(ftp->refusal, "redirect to `ftp://h/x` is not an http(s) URL");
  // No request ever left for the refused targets: only the three asked.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(ImageFetch, StatusesAboveTwoHundredNinetyNineComeBackWithHeadersAndNoBody) {
  RoutingServer server([](const RoutingServer::Request& r) {
    if (r.target == "/304") {
      // The two Cache-Control lines must come back as one value, joined in the order they were
      // sent.
      return answer("304 Not Modified", "ETag: \"v2\"\r\nCache-Control: max-age=60\r\nCache-Control: no-cache\r\n", "");
    }
    // This answer carries a body, so the empty one expected below shows that it was dropped and
    // not merely absent.
    return answer("404 Not Found", "ETag: caf\xc3\xa9\r\n", "not found page");
  });
  Fetcher fetch;
  img::FetchResult not_modified = fetch(server.url("/304"), {{"If-None-Match", "\"v1\""}});
  ASSERT_TRUE(not_modified) << not_modified.error();
  EXPECT_EQ(not_modified->status, 304);
  EXPECT_EQ(not_modified->headers.cache_control, "max-age=60, no-cache");
  EXPECT_EQ(not_modified->headers.etag, "\"v2\"");
  EXPECT_EQ(server.requests().at(0).headers.at("if-none-match"), "\"v1\"");
  img::FetchResult missing = fetch(server.url("/404"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(missing->body.empty());
  EXPECT_FALSE(missing->headers.etag) << "a value with a byte above 0x7E is left out";
}

TEST(ImageFetch, SizeLimitCancelAndBadHeaders) {
  RoutingServer server([](const RoutingServer::Request& r) {
    if (r.target == "/huge") {
      // The start of a body that announces one byte too many.
      return "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\nConnection: close\r\n\r\n" + std::string(1000, 'x');
    }
    return answer("200 OK", "", std::string(40000, 'x'));
  });
  Fetcher fetch;
  // Only 1000 bytes of the announced 67108865 are sent, so the refusal has to come from the
  // Content-Length alone.
  EXPECT_EQ(fetch(server.url("/huge")), std::unexpected(std::string("larger than 67108864 bytes")));

  img::FetchResult body = fetch(server.url("/body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body.size(), 40000u);
  // The /huge fetch stopped at its head and logged nothing, so these pairs belong to /body.
  ASSERT_FALSE(fetch.progress.empty());
  EXPECT_EQ(fetch.progress.back(), (std::pair<uint64_t, uint64_t>{40000, 40000}));
  for (const auto& [got, total] : fetch.progress) EXPECT_EQ(total, 40000u);

  // Raised before the call, the flag is noticed when the first body bytes reach the sink, which
  // gives "cancelled".
  fetch.cancel = true;
  EXPECT_EQ(fetch(server.url("/body")), std::unexpected(std::string("cancelled")));
  fetch.cancel = false;
  // 0x01 is below 0x20 and the name in the next call has a space; both are turned down before a
  // request is made.
  EXPECT_FALSE(fetch(server.url("/body"), {{"If-None-Match", "a\x01"}}));
  EXPECT_FALSE(fetch(server.url("/body"), {{"Bad Name", "a"}}));
}

TEST(ImageFetch, LoopbackHostsGoAroundTheEnvironmentsProxy) {
  // Upper case, another 127.x address, a bracketed IPv6 host and a hexadecimal short form: the
  // last passes because the parser turns it into 127.0.0.1.
  for (const char* url : {"http://LOCALHOST:1/a", "http://127.8.0.1/a", "http://[::1]:8/a", "http://0x7f.1/a"}) {
    EXPECT_TRUE(is_loopback_url(url)) << url;
  }
  // "localhost.example" merely begins with the name, and text that is no URL counts as not
  // loopback.
  for (const char* url : {"http://128.0.0.1/a", "http://localhost.example/a", "not a url"}) {
    EXPECT_FALSE(is_loopback_url(url)) << url;
  }
  // A proxy that no one serves: a loopback fetch that went through it would
  // fail to connect.
  RoutingServer server([](const RoutingServer::Request&) { return answer("200 OK", "", "PNG"); });
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  Fetcher fetch;
  img::FetchResult got = fetch(server.url("/a.png"));
  ::unsetenv("http_proxy");
  // Asserted after the variable is cleared: ASSERT_TRUE leaves the test on failure and would
  // otherwise leave the proxy set for later tests in the process.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, 200);
}

}  // namespace
}  // namespace qel_engine::net

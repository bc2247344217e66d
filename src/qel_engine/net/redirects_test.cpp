// The hop a redirect answer leads to: the method, body and headers the
// next request keeps, the URL it goes to, and where a chain ends.
#include "qel_engine/net/redirects.h"

#include <gtest/gtest.h>

namespace qel_engine::net::redirects {
namespace {

using qel_core::messages::HeaderList;
using qel_core::messages::RequestBody;
using qel_core::messages::StreamedBody;

// The mixed case checks that the header filters ignore it: CONTENT-LENGTH must go along with
// Content-Type when the method changes, and Proxy-Authorization along with cookie when the origin
// does. x-first and x-last must survive every hop.
const HeaderList kAsked = {{"Content-Type", "text/plain"}, {"x-first", "1"}, {"CONTENT-LENGTH", "3"},
                           {"Authorization", "Basic YTpi"}, {"cookie", "c=1"}, {"Proxy-Authorization", "p"},
                           {"x-last", "2"}};

// The URL has a directory and a query so that resolution shows: "next" gives /dir/next and "/next"
// gives /next, both without the "?q".
UrlRequest asked(std::string method, RequestBody body) {
  return UrlRequest{std::move(method), "https://a.test/dir/start?q", kAsked, std::move(body), true, false};
}

// With `answered` left empty, next_hop falls back to the request's own URL as the base. The header
// before LOCATION makes the search pass over one that does not match.
Head redirect(uint16_t status, std::string location, std::string answered = {}) {
  return Head{status, "Moved", std::move(answered), {{"x-other", "o"}, {"LOCATION", std::move(location)}}};
}

const std::vector<uint8_t> kBytes = {'a', 'b', 'c'};

TEST(RedirectHops, MethodBodyAndHeadersOfTheNextRequest) {
  // Only the content headers are gone; the credentials stay because "/next" is on the same origin.
  const HeaderList without_content = {{"x-first", "1"}, {"Authorization", "Basic YTpi"}, {"cookie", "c=1"},
                                      {"Proxy-Authorization", "p"}, {"x-last", "2"}};
  struct Case {
    const char* method;
    RequestBody body;
    uint16_t status;
    const char* next_method;
    RequestBody next_body;
    HeaderList next_headers;
  };
  // At 303 the status alone decides, so PUT and HEAD turn into GET too. The two streamed rows can
  // be followed because the switch to GET drops the body, leaving nothing to send again.
  const Case cases[] = {
      {"POST", kBytes, 302, "GET", std::monostate{}, without_content},
      {"POST", kBytes, 301, "GET", std::monostate{}, without_content},
      {"POST", kBytes, 303, "GET", std::monostate{}, without_content},
      {"POST", kBytes, 307, "POST", kBytes, kAsked},
      {"POST", kBytes, 308, "POST", kBytes, kAsked},
      {"PUT", kBytes, 302, "PUT", kBytes, kAsked},      // only a POST turns into a GET at 301 and 302
      {"post", kBytes, 302, "post", kBytes, kAsked},    // the method is compared exactly
      {"PUT", kBytes, 303, "GET", std::monostate{}, without_content},
      {"HEAD", std::monostate{}, 303, "GET", std::monostate{}, without_content},
      {"POST", StreamedBody{}, 303, "GET", std::monostate{}, without_content},
      {"POST", StreamedBody{}, 302, "GET", std::monostate{}, without_content},
  };
  for (const Case& c : cases) {
    const Hop hop = next_hop(asked(c.method, c.body), 0, redirect(c.status, "/next"));
    const auto* follow = std::get_if<Follow>(&hop);
    ASSERT_NE(follow, nullptr) << c.method << " " << c.status;
    EXPECT_EQ(follow->request.method, c.next_method) << c.method << " " << c.status;
    EXPECT_EQ(follow->request.body, c.next_body) << c.method << " " << c.status;
    EXPECT_EQ(follow->request.headers, c.next_headers) << c.method << " " << c.status;
    EXPECT_EQ(follow->request.url, "https://a.test/next");
    EXPECT_TRUE(follow->request.follow_redirects);
  }
}

TEST(RedirectHops, TheLocationResolvesAgainstTheUrlThatAnswered) {
  struct Case {
    const char* location;
    const char* answered;  // empty: the response names no URL
    const char* url;
  };
  // "../up?x#f" climbs out of /dir/ and brings its own query and fragment, while "//b.test/p"
  // takes just the scheme from the base. The "D.test:80" row shows the parsed form: scheme and
  // host in lower case, and port 80 dropped as the default of http.
  const Case cases[] = {
      {"next", "", "https://a.test/dir/next"},
      {"../up?x#f", "", "https://a.test/up?x#f"},
      {"//b.test/p", "", "https://b.test/p"},
      {"next", "https://c.test/other/here", "https://c.test/other/next"},
      {"HTTP://D.test:80/", "", "http://d.test/"},
      {"http://exa mple.com/", "", "http://exa mple.com/"},  // no URL: kept as written, for the grant to refuse
  };
  for (const Case& c : cases) {
    // A count of 3 is below the limit, so the chain goes on and the URL is what gets tested.
    const Hop hop = next_hop(asked("GET", std::monostate{}), 3, redirect(302, c.location, c.answered));
    ASSERT_TRUE(std::holds_alternative<Follow>(hop)) << c.location;
    EXPECT_EQ(std::get<Follow>(hop).request.url, c.url) << c.location;
  }
}

TEST(RedirectHops, AnotherOriginLosesTheCredentialHeadersWhateverTheirCase) {
  // The content headers remain because a PUT at 307 keeps its method and body; what goes is lost
  // to the change of origin alone.
  const HeaderList kept = {{"Content-Type", "text/plain"}, {"x-first", "1"}, {"CONTENT-LENGTH", "3"}, {"x-last", "2"}};
  struct Case {
    const char* location;
    bool same;
  };
  // Scheme, host and port must all match. Port 443 is the https default, so naming it changes
  // nothing, whereas 8443, plain http and a subdomain each make another origin.
  const Case cases[] = {
      {"https://a.test:443/x", true},  {"/x", true},
      {"http://a.test/x", false},      {"https://a.test:8443/x", false},
      {"https://b.a.test/x", false},   {"https://b.test/x", false},
  };
  for (const Case& c : cases) {
    const Hop hop = next_hop(asked("PUT", kBytes), 0, redirect(307, c.location));
    ASSERT_TRUE(std::holds_alternative<Follow>(hop)) << c.location;
    EXPECT_EQ(std::get<Follow>(hop).request.headers, c.same ? kAsked : kept) << c.location;
  }
}

TEST(RedirectHops, WhereAChainEnds) {
  // Gives a text that equals no expected message when the hop is not a Fail, so a wrong outcome
  // shows up as a mismatch instead of a null dereference.
  const auto fails = [](const Hop& hop) {
    const auto* fail = std::get_if<Fail>(&hop);
    return fail ? fail->message : std::string("no failure");
  };
  EXPECT_EQ(fails(next_hop(asked("POST", StreamedBody{}), 0, redirect(307, "/n"))),
            "cannot follow a redirect with a streamed request body");
  // A PUT stays a PUT at 301, so its stream would have to be sent again; a POST would become a GET
  // and be followed.
  EXPECT_EQ(fails(next_hop(asked("PUT", StreamedBody{}), 0, redirect(301, "/n"))),
            "cannot follow a redirect with a streamed request body");
  // The two sides of the limit: with 19 followed the twentieth redirect still goes out, with 20
  // the next one fails.
  EXPECT_TRUE(std::holds_alternative<Follow>(next_hop(asked("GET", std::monostate{}), 19, redirect(308, "/n"))));
  EXPECT_EQ(fails(next_hop(asked("GET", std::monostate{}), 20, redirect(308, "/n"))), "too many redirects");
  // Not redirects: delivered, with or without a Location.
  for (uint16_t status : {200, 204, 300, 304, 305, 306, 400}) {
    EXPECT_TRUE(std::holds_alternative<Deliver>(next_hop(asked("GET", std::monostate{}), 0, redirect(status, "/n"))))
        << status;
  }
  // The count is already at the limit, which shows that a missing Location is looked at first and
  // the answer delivered rather than failed.
  Head no_location{301, "Moved", "", {{"x-other", "o"}}};
  EXPECT_TRUE(std::holds_alternative<Deliver>(next_hop(asked("GET", std::monostate{}), 20, no_location)));
}

}  // namespace
}  // namespace qel_engine::net::redirects

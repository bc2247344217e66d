/*
 * Pins the accepted forms and the fault texts of URI parsing in one table, then the case rules of
 * same_uri, then the token, header value and reason phrase checks. The tests need no server and
 * share no state.
 */
#include "qel_engine/net/http_types.h"

#include <gtest/gtest.h>

namespace qel_engine::net::http_types {
namespace {

TEST(HttpTypesUri, AbsoluteUrisAndTheirFaults) {
  struct Case {
    std::string text;
    std::string parsed;  // the textual form, or the fault's text
  };
  const std::vector<Case> cases{
      {"http://example.com", "http://example.com/"},
      {"HTTP://Example.com:8080/a/b?c=d#frag", "http://Example.com:8080/a/b?c=d"},
      {"https://user:pw@[::1]:443/p?q", "https://user:pw@[::1]:443/p?q"},
      {"http://h/?q", "http://h/?q"},
      {"http://h/caf\xC3\xA9", "http://h/caf\xC3\xA9"},
      {"http://h/{\"json\":1}", "http://h/{\"json\":1}"},
      {"", "empty string"},
      {"http://a b/", "invalid uri character"},
      {"http://h/a b", "invalid uri character"},
      {"http://h/a\xFF", "invalid uri character"},
      {"http://h/?a<b", "invalid uri character"},
      {"1http://h/", "invalid scheme"},
      {"http://h:1:2/", "invalid authority"},
      {"http://[::1/", "invalid authority"},
      {"http://user@/", "invalid authority"},
      {"http://h%41/", "invalid authority"},
      {"http://h:99999/", "invalid port"},
      {"http://h:8a/", "invalid port"},
      {"/path", "scheme missing"},
      {"example.com", "scheme missing"},
      {"example.com/path", "invalid format"},
      {"http:///path", "authority missing"},
      {"http://h/" + std::string(65530, 'a'), "uri too long"},
      {std::string(65, 'a') + "://h/", "scheme too long"},
  };
  for (const Case& c : cases) {
    auto uri = parse_uri(c.text);
    // Both outcomes become one string, so a row can expect either; the message shows at most 80
    // characters of the input because of the long rows.
    EXPECT_EQ(uri ? uri->text() : std::string(uri.error()), c.parsed) << c.text.substr(0, 80);
  }
}

TEST(HttpTypesUri, SameUriIgnoresTheCaseOfSchemeAndAuthorityOnly) {
  // The results are dereferenced without a test, so the literals in this test must be valid URIs.
  const Uri a = *parse_uri("http://LocalHost:80/Path?Q");
  EXPECT_TRUE(same_uri(a, *parse_uri("HTTP://localhost:80/Path?Q")));
  EXPECT_FALSE(same_uri(a, *parse_uri("http://localhost:80/path?Q")));
  EXPECT_FALSE(same_uri(a, *parse_uri("http://localhost:80/Path?q")));
}

TEST(HttpTypes, TokensValuesAndReasonPhrases) {
  for (const char* token : {"GET", "get", "X-Custom", "!#$%&'*+-.^_`|~09"}) EXPECT_TRUE(is_token(token)) << token;
  for (const char* bad : {"", "G T", "a:b", "a\"b", "\xC3\xA9", "a(b)"}) EXPECT_FALSE(is_token(bad)) << bad;
  EXPECT_TRUE(is_field_value("a\tb ~"));
  for (const char* bad : {"a\nb", "a\rb", "\x7F", "caf\xC3\xA9"}) EXPECT_FALSE(is_field_value(bad)) << bad;
  // The explicit length carries the NUL into the view; built from the bare literal it would end
  // after "a" and pass.
  EXPECT_FALSE(is_field_value(std::string_view("a\0b", 3)));
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(308), "Permanent Redirect");
  EXPECT_EQ(reason_phrase(299), "");
  EXPECT_EQ(reason_phrase(0), "");
}

}  // namespace
}  // namespace qel_engine::net::http_types

#include "qel_core/url/url.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testing/allocation_counter.h"


namespace qel_core::url {
namespace {

struct FailureCase {
  const char* input;
  UrlError error;
  const char* name;
};

class ParseFails : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFails, WithAnErrorTheCallerCanTest) {
  const FailureCase& c = GetParam();
  auto url = parse(std::string_view(c.input));
  ASSERT_FALSE(url.has_value()) << c.input << " gave " << url->href();
  EXPECT_EQ(url.error(), c.error) << c.input;
  EXPECT_EQ(url_error_name(url.error()), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFails,
    testing::Values(
        FailureCase{"/relative", UrlError::missing_scheme_non_relative_url,
                    "missing-scheme-non-relative-URL"},
        FailureCase{"http://exa mple.com/", UrlError::domain_invalid_code_point,
                    "domain-invalid-code-point"},
        FailureCase{"sc://a|b/", UrlError::host_invalid_code_point, "host-invalid-code-point"},
        FailureCase{"http://[::1/", UrlError::ipv6_unclosed, "IPv6-unclosed"},
        FailureCase{"http://[1::2::3]/", UrlError::ipv6_multiple_compression,
                    "IPv6-multiple-compression"},
        FailureCase{"http://h:65536/", UrlError::port_out_of_range, "port-out-of-range"},
        FailureCase{"http://h:99999999999999999999/", UrlError::port_out_of_range,
                    "port-out-of-range"},
        FailureCase{"http://h:8a/", UrlError::port_invalid, "port-invalid"},
        FailureCase{"http://user@/", UrlError::host_missing, "host-missing"},
        FailureCase{"http:///", UrlError::host_missing, "host-missing"},
        FailureCase{"http://1.2.3.4.5/", UrlError::ipv4_too_many_parts, "IPv4-too-many-parts"},
        FailureCase{"http://256.1.1.1/", UrlError::ipv4_out_of_range_part,
                    "IPv4-out-of-range-part"},
        FailureCase{"http://xn--a.\xC3\x9F/", UrlError::domain_to_ascii, "domain-to-ASCII"}));

TEST(Parse, ResolvesAgainstABase) {
  auto base = parse(std::string_view("https://example.com/a/b/c?q#f"));
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* input;
    const char* href;
  } cases[] = {
      {"d", "https://example.com/a/b/d"},
      {"../d", "https://example.com/a/d"},
      {"../../../../d", "https://example.com/d"},
      {"/d", "https://example.com/d"},
      {"?x", "https://example.com/a/b/c?x"},
      {"#g", "https://example.com/a/b/c?q#g"},
      {"", "https://example.com/a/b/c?q"},
      {"//other.org/p", "https://other.org/p"},
      {"http:d", "http://d/"},
      {"https:d", "https://example.com/a/b/d"},
  };
  for (const Case& c : cases) {
    auto url = parse(std::string_view(c.input), &*base);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(ParseWithBase, FailsWhenTheBaseFails) {
  auto url = parse_with_base("http://example.com/", "not a url");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), UrlError::missing_scheme_non_relative_url);
  auto resolved = parse_with_base("x", "http://example.com/a/");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->href(), "http://example.com/a/x");
}

TEST(Url, TellsAbsentComponentsFromEmptyOnes) {
  auto with_empty = parse(std::string_view("http://h/?#"));
  ASSERT_TRUE(with_empty.has_value());
  EXPECT_EQ(with_empty->query(), std::optional<std::string_view>(""));
  EXPECT_EQ(with_empty->fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(with_empty->search(), "");
  EXPECT_EQ(with_empty->hash(), "");
  EXPECT_EQ(with_empty->href(), "http://h/?#");
  EXPECT_EQ(with_empty->href_without_fragment(), "http://h/?");

  auto without = parse(std::string_view("http://h/"));
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->query().has_value());
  EXPECT_FALSE(without->fragment().has_value());
  EXPECT_EQ(without->href_without_fragment(), "http://h/");
}

TEST(Url, ReportsHostKindsAndPorts) {
  auto url = parse(std::string_view("http://[::1]:8080/"));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host_kind(), HostKind::ipv6);
  EXPECT_EQ(url->hostname(), "[::1]");
  EXPECT_EQ(url->host(), "[::1]:8080");
  EXPECT_EQ(url->port_number(), std::optional<std::uint16_t>(8080));

  auto default_port = parse(std::string_view("https://h:443/"));
  ASSERT_TRUE(default_port.has_value());
  EXPECT_FALSE(default_port->port_number().has_value());
  EXPECT_EQ(default_port->href(), "https://h/");

  auto no_host = parse(std::string_view("mailto:someone@example.com"));
  ASSERT_TRUE(no_host.has_value());
  EXPECT_FALSE(no_host->has_host());
  EXPECT_TRUE(no_host->has_opaque_path());
  EXPECT_FALSE(no_host->is_special());
  EXPECT_EQ(no_host->pathname(), "someone@example.com");
}

TEST(Url, ReadsIllFormedUtf8AsReplacementCharacters) {
  auto url = parse(std::string_view("http://h/a\xFF" "b?\xC3"));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%EF%BF%BDb");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
}

TEST(Url, Utf16EntryReplacesLoneSurrogates) {
  const std::u16string input = u"https://h/\xD800x/\U0001F600";
  auto url = parse(std::u16string_view(input));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BDx/%F0%9F%98%80");
  EXPECT_EQ(to_utf16(url->href()), u"https://h/%EF%BF%BDx/%F0%9F%98%80");
  EXPECT_EQ(to_utf8(u"\U0001F600\xDC00"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(Url, ParseAllocatesOnlyItsResult) {
  const std::string input = "https://user:pw@cdn.example.com:8443/assets/app/main.js?v=1#top";
  // The first parses on a thread size the per-thread record and buffers
  // (the host's buffer and the record's host swap, so it takes two).
  ASSERT_TRUE(parse(std::string_view(input)).has_value());
  ASSERT_TRUE(parse(std::string_view(input)).has_value());
  const int before = qel_testing::thread_allocations();
  auto url = parse(std::string_view(input));
  const int made = qel_testing::thread_allocations() - before;
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(made, 1);

  const std::u16string input16 = u"https://h\u00E9.example/\u00E9?q=\u00E9";
  ASSERT_TRUE(parse(std::u16string_view(input16)).has_value());
  ASSERT_TRUE(parse(std::u16string_view(input16)).has_value());
  const int before16 = qel_testing::thread_allocations();
  auto url16 = parse(std::u16string_view(input16));
  const int made16 = qel_testing::thread_allocations() - before16;
  ASSERT_TRUE(url16.has_value());
  EXPECT_EQ(url16->href(), "https://xn--h-bga.example/%C3%A9?q=%C3%A9");
  EXPECT_EQ(made16, 1);
}

// Inputs that make a careless parser quadratic: many segments popped one by
// one, many "@", a long host. Each must finish in linear time (the test's
// timeout catches a quadratic parser: these are megabytes).
TEST(Parse, LongInputsStayLinear) {
  const std::size_t n = 200000;
  std::string dots = "file:///";
  for (std::size_t i = 0; i < n; ++i) dots += "a/";
  for (std::size_t i = 0; i < n; ++i) dots += "../";
  auto popped = parse(std::string_view(dots));
  ASSERT_TRUE(popped.has_value());
  EXPECT_EQ(popped->href(), "file:///");

  auto ats = parse(std::string_view("http://" + std::string(n, '@') + "h/"));
  ASSERT_TRUE(ats.has_value());
  EXPECT_EQ(ats->host(), "h");
  EXPECT_EQ(ats->username().size(), 3 * (n - 1));

  auto long_host = parse(std::string_view("http://" + std::string(n, 'a') + "/"));
  ASSERT_TRUE(long_host.has_value());
  EXPECT_EQ(long_host->hostname().size(), n);
}

TEST(Origin, TuplesForWebSchemesOpaqueOtherwise) {
  struct Case {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://example.com:443/x", "https://example.com"},
      {"http://Example.com:8080/x", "http://example.com:8080"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"ftp://h/", "ftp://h"},
      {"file:///etc/hosts", "null"},
      {"data:text/plain,x", "null"},
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:not a url", "null"},
      {"sc://h/", "null"},
  };
  for (const Case& c : cases) {
    auto url = parse(std::string_view(c.input));
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->origin().serialize(), c.origin) << c.input;
  }
}

TEST(Origin, SameOriginComparesHostsAndPortsAfterParsing) {
  auto origin_of = [](const char* text) { return parse(std::string_view(text))->origin(); };
  EXPECT_TRUE(origin_of("http://h:80/a").same_origin(origin_of("http://H/b")));
  EXPECT_TRUE(origin_of("http://0x7f.1/").same_origin(origin_of("http://127.0.0.1/")));
  EXPECT_FALSE(origin_of("http://h/").same_origin(origin_of("https://h/")));
  EXPECT_FALSE(origin_of("http://h:81/").same_origin(origin_of("http://h/")));
  // Opaque origins are never the same, not even one with itself.
  const Origin opaque = origin_of("data:,x");
  EXPECT_FALSE(opaque.same_origin(opaque));
}

TEST(Setters, RejectedValuesLeaveTheUrlAsItWas) {
  auto url = parse(std::string_view("https://user@example.com:8080/p?q#f"));
  ASSERT_TRUE(url.has_value());
  const std::string before(url->href());
  url->set_port("letters");
  url->set_protocol("not a scheme");
  url->set_protocol("mailto");  // special to non-special
  url->set_host("exa mple.com");
  url->set_hostname("[::1");
  EXPECT_EQ(url->href(), before);
  auto failed = url->set_href("no scheme");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), UrlError::missing_scheme_non_relative_url);
  EXPECT_EQ(url->href(), before);
}

TEST(Setters, ChangeOneComponentAndKeepTheRest) {
  auto url = parse(std::string_view("https://example.com/p?q#f"));
  ASSERT_TRUE(url.has_value());
  url->set_search("x=1 2");
  EXPECT_EQ(url->href(), "https://example.com/p?x=1%202#f");
  url->set_search("?y");
  EXPECT_EQ(url->search(), "?y");
  url->set_search("");
  EXPECT_FALSE(url->query().has_value());
  url->set_hash("#h h");
  EXPECT_EQ(url->hash(), "#h%20h");
  url->set_username("a b");
  url->set_password("p:w");
  EXPECT_EQ(url->href(), "https://a%20b:p%3Aw@example.com/p#h%20h");
  url->set_port("8443");
  url->set_pathname("/a/../b c");
  EXPECT_EQ(url->href(), "https://a%20b:p%3Aw@example.com:8443/b%20c#h%20h");
  url->set_protocol("http");
  url->set_port("80");
  EXPECT_EQ(url->href(), "http://a%20b:p%3Aw@example.com/b%20c#h%20h");
  ASSERT_TRUE(url->set_href("wss://other.org/").has_value());
  EXPECT_EQ(url->href(), "wss://other.org/");
}

TEST(Setters, FileAndOpaquePathUrlsIgnoreWhatTheyCannotHave) {
  auto file = parse(std::string_view("file:///tmp/x"));
  ASSERT_TRUE(file.has_value());
  file->set_username("u");
  file->set_port("1");
  EXPECT_EQ(file->href(), "file:///tmp/x");
  file->set_host("localhost");
  EXPECT_EQ(file->href(), "file:///tmp/x");

  auto opaque = parse(std::string_view("mailto:a@b"));
  ASSERT_TRUE(opaque.has_value());
  opaque->set_pathname("c@d");
  opaque->set_host("h");
  EXPECT_EQ(opaque->href(), "mailto:a@b");
}

}  // namespace
}  // namespace qel_core::url

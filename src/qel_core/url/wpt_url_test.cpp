// The web-platform-tests URL data (testdata/wpt-url/, see its README) run
// against the parser, the setters and domain to ASCII, one case per row.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/uvernum.h>

#include "qel_core/url/form_urlencoded.h"
#include "qel_core/url/host.h"
#include "qel_core/url/url.h"

namespace qel_core::url {
namespace {

using nlohmann::json;

json load(const char* name) {
  const std::string path = std::string(QEL_SOURCE_DIR) + "/src/qel_core/url/testdata/wpt-url/" + name;
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << path;
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

std::string describe(const json& row) { return row.dump(); }

// Every getter of the URL interface, by its name in the data.
std::string get(const Url& url, const std::string& key) {
  if (key == "href") return std::string(url.href());
  if (key == "origin") return url.origin().serialize();
  if (key == "protocol") return std::string(url.protocol());
  if (key == "username") return std::string(url.username());
  if (key == "password") return std::string(url.password());
  if (key == "host") return std::string(url.host());
  if (key == "hostname") return std::string(url.hostname());
  if (key == "port") return std::string(url.port());
  if (key == "pathname") return std::string(url.pathname());
  if (key == "search") return std::string(url.search());
  if (key == "hash") return std::string(url.hash());
  ADD_FAILURE() << "unknown getter " << key;
  return {};
}

void set(Url& url, const std::string& key, const std::string& value) {
  if (key == "href") {
    (void)url.set_href(value);
  } else if (key == "protocol") {
    url.set_protocol(value);
  } else if (key == "username") {
    url.set_username(value);
  } else if (key == "password") {
    url.set_password(value);
  } else if (key == "host") {
    url.set_host(value);
  } else if (key == "hostname") {
    url.set_hostname(value);
  } else if (key == "port") {
    url.set_port(value);
  } else if (key == "pathname") {
    url.set_pathname(value);
  } else if (key == "search") {
    url.set_search(value);
  } else if (key == "hash") {
    url.set_hash(value);
  } else {
    ADD_FAILURE() << "unknown setter " << key;
  }
}

std::expected<Url, UrlError> parse_row(const json& row) {
  const std::string input = row["input"];
  if (row["base"].is_null()) return parse(input);
  return parse_with_base(input, row["base"].get<std::string>());
}

constexpr const char* kGetters[] = {"href",     "protocol", "username", "password",
                                    "host",     "hostname", "port",     "pathname",
                                    "search",   "hash"};

TEST(WptUrlTestData, EveryRowParsesAsExpected) {
  const json data = load("urltestdata.json");
  int rows = 0;
  for (const json& row : data) {
    if (!row.is_object()) continue;
    ++rows;
    auto url = parse_row(row);
    if (row.contains("failure")) {
      EXPECT_FALSE(url.has_value()) << describe(row) << " gave " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << describe(row) << " failed with "
                                 << url_error_name(url.error());
    for (const char* key : kGetters) {
      EXPECT_EQ(get(*url, key), row[key].get<std::string>()) << key << " of " << describe(row);
    }
    if (row.contains("origin")) {
      EXPECT_EQ(get(*url, "origin"), row["origin"].get<std::string>()) << describe(row);
    }
    // The URL's searchParams: its query through the form-urlencoded parser
    // and serializer.
    if (row.contains("searchParams")) {
      const auto pairs = parse_form_urlencoded(url->query().value_or(""));
      EXPECT_EQ(serialize_form_urlencoded(pairs), row["searchParams"].get<std::string>())
          << describe(row);
    }
  }
  EXPECT_GT(rows, 800);
}

// The serialization of every parsed row reparses to itself: the property the
// serializer promises (https://url.spec.whatwg.org/#url-serializing).
TEST(WptUrlTestData, EverySerializationReparsesToItself) {
  const json data = load("urltestdata.json");
  for (const json& row : data) {
    if (!row.is_object() || row.contains("failure")) continue;
    auto url = parse_row(row);
    ASSERT_TRUE(url.has_value()) << describe(row);
    auto again = parse(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(WptUrlTestData, UTF16EntryGivesTheSameURLs) {
  const json data = load("urltestdata.json");
  for (const json& row : data) {
    if (!row.is_object() || !row["base"].is_null()) continue;
    const std::string input = row["input"];
    auto from_utf8 = parse(input);
    auto from_utf16 = parse(to_utf16(input));
    ASSERT_EQ(from_utf8.has_value(), from_utf16.has_value()) << describe(row);
    if (from_utf8) {
      EXPECT_EQ(from_utf8->href(), from_utf16->href());
    }
  }
}

TEST(WptSettersTests, EverySetterRowGivesTheExpectedGetters) {
  const json data = load("setters_tests.json");
  int rows = 0;
  for (const auto& [setter, cases] : data.items()) {
    if (setter == "comment") continue;
    for (const json& row : cases) {
      ++rows;
      auto url = parse(row["href"].get<std::string>());
      ASSERT_TRUE(url.has_value()) << describe(row);
      set(*url, setter, row["new_value"].get<std::string>());
      for (const auto& [key, value] : row["expected"].items()) {
        EXPECT_EQ(get(*url, key), value.get<std::string>())
            << setter << " then " << key << " of " << describe(row);
      }
    }
  }
  EXPECT_GT(rows, 250);
}

// The rows whose result changed with the UTS #46 mapping data of Unicode
// 15.1 (ICU 74): U+1E9E now maps to U+00DF instead of "ss", the characters
// that IDNA2008 disallows are no longer excluded (U+04C0, U+2183, and U+2F868, which maps to U+36FC),
// and U+180E and U+206B are ignored. An older ICU gives the older results.
bool changed_in_uts46_15_1(const std::string& input) {
  static const std::string kChanged[] = {
      "\u1E9E.com", "\u1E9E.foo.com", "\u04C0.com", "\u2183.com", "\U0002F868.com",
      "look\u180Eout.net", "look\u206Bout.net",
  };
  for (const std::string& changed : kChanged)
    if (changed == input) return true;
  return false;
}

// As the data's own harness does: each row is tried as the host of a URL,
// and through the host and hostname setters.
TEST(WptToAscii, EveryRowAsHostAndThroughTheSetters) {
  const json data = load("toascii.json");
  int skipped = 0;
  for (const json& row : data) {
    if (!row.is_object()) continue;
    const std::string input = row["input"];
    if (U_ICU_VERSION_MAJOR_NUM < 74 && changed_in_uts46_15_1(input)) {
      ++skipped;
      continue;
    }
    auto url = parse("https://" + input + "/x");
    if (row["output"].is_null()) {
      EXPECT_FALSE(url.has_value()) << describe(row) << " gave " << url->href();
    } else {
      const std::string output = row["output"];
      EXPECT_TRUE(url.has_value()) << describe(row);
      if (!url) continue;
      EXPECT_EQ(url->host(), output) << describe(row);
      EXPECT_EQ(url->hostname(), output) << describe(row);
      EXPECT_EQ(url->pathname(), "/x") << describe(row);
      EXPECT_EQ(url->href(), "https://" + output + "/x") << describe(row);
    }
    for (const std::string setter : {"host", "hostname"}) {
      auto target = parse("https://x/x");
      ASSERT_TRUE(target.has_value());
      set(*target, setter, input);
      const std::string expected = row["output"].is_null() ? "x" : row["output"].get<std::string>();
      EXPECT_EQ(target->hostname(), expected) << setter << " of " << describe(row);
    }
  }
  EXPECT_EQ(skipped, U_ICU_VERSION_MAJOR_NUM < 74 ? 7 : 0);
}

// What the installed ICU gives for those rows, so that the list above stays
// exact: with Unicode 15.0 data U+1E9E becomes "ss" and the others fail.
TEST(WptToAscii, Uts46BeforeUnicode15_1GivesTheOlderResults) {
  if (U_ICU_VERSION_MAJOR_NUM >= 74) GTEST_SKIP() << "ICU has Unicode 15.1 data";
  auto sharp_s = parse("https://\u1E9E.com/");
  ASSERT_TRUE(sharp_s.has_value());
  EXPECT_EQ(sharp_s->hostname(), "ss.com");
  EXPECT_FALSE(parse("https://\u04C0.com/").has_value());
  EXPECT_FALSE(parse("https://look\u180Eout.net/").has_value());
}

// The UTF-8 rows: a code point in the query and the fragment of a special
// URL is percent-encoded as its UTF-8 bytes.
TEST(WptPercentEncoding, UTF8RowsEncodeInTheQuery) {
  const json data = load("percent-encoding.json");
  int rows = 0;
  for (const json& row : data) {
    if (!row.is_object() || !row["output"].contains("utf-8")) continue;
    ++rows;
    const std::string input = row["input"];
    const std::string expected = row["output"]["utf-8"];
    auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << describe(row);
    EXPECT_EQ(url->search(), "?" + expected) << describe(row);
    EXPECT_EQ(url->hash(), "#" + expected) << describe(row);
  }
  EXPECT_GT(rows, 5);
}

// Two texts are of the same origin exactly when the origins the data
// records for them are equal and not "null"; a text that does not parse is
// never of the same origin, not even with itself.
TEST(WptUrlTestData, SameOriginFollowsTheRecordedOrigins) {
  const json data = load("urltestdata.json");
  std::vector<std::pair<std::string, std::string>> rows;  // (href, origin)
  std::vector<std::string> failures;
  for (const json& row : data) {
    if (!row.is_object() || !row["base"].is_null()) continue;
    if (row.contains("failure")) {
      failures.push_back(row["input"].get<std::string>());
    } else if (row.contains("origin")) {
      rows.emplace_back(row["href"].get<std::string>(), row["origin"].get<std::string>());
    }
  }
  ASSERT_GT(rows.size(), 50u);
  int same = 0;
  for (const auto& [a, origin_a] : rows) {
    for (const auto& [b, origin_b] : rows) {
      const bool expected = origin_a == origin_b && origin_a != "null";
      EXPECT_EQ(same_origin(a, b), expected) << a << " / " << b;
      same += expected ? 1 : 0;
    }
  }
  EXPECT_GT(same, static_cast<int>(rows.size())) << "some pairs of different texts share an origin";
  for (const std::string& text : failures) {
    EXPECT_FALSE(same_origin(text, text)) << text;
    EXPECT_FALSE(same_origin(text, rows.front().first)) << text;
    // As the current address a text that does not parse restricts nothing;
    // as the candidate it never passes.
    EXPECT_TRUE(same_origin_str(text, rows.front().first)) << text;
    EXPECT_FALSE(same_origin_str(rows.front().first, text)) << text;
  }
  for (const auto& [a, origin_a] : rows) {
    EXPECT_EQ(same_origin_str(a, a), origin_a != "null") << a;
  }
}

}  // namespace
}  // namespace qel_core::url

/*
 * Tests the manifest reader behind `parse_linking`, the `host_labels_valid` check and the JSON
 * form of `LaunchArgs`. A typical test puts a small manifest through `read_links_of` and compares
 * both halves of the `LinkingResult`: what was kept, and the warnings for what was left out.
 * Warnings are mostly compared as whole vectors, so their wording, number and order are part of
 * the expected behaviour. The last test takes its expected hosts from recorded files instead of
 * literals.
 */
#include "qel_core/access/linking.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/record_table.h"

namespace qel_core::access {
namespace {

// `value()` throws when the text is not JSON, so a mistyped manifest ends the test there and
// cannot pass as an empty result.
LinkingResult read_links_of(std::string_view manifest) { return parse_linking(qel_util::json::parse(manifest).value()); }

TEST(Linking, SchemesAreLowerCasedClaimedOnceAndNeverTheSystems) {
  // One entry for each outcome: `MyApp` is stored as `myapp`, which makes the second entry a
  // repeat; `HTTP` is reserved, `1app` starts with a digit, and the last entry shows that digits,
  // `.` and `+` are fine after the first letter.
  const LinkingResult r = read_links_of(R"({"schemes": ["MyApp", "myapp", "HTTP", "1app", "", 5, "x-app.v2+beta"]})");
  EXPECT_EQ(r.linking.schemes, (std::vector<std::string>{"myapp", "x-app.v2+beta"}));
  // Warnings follow the order of the array and quote an entry as written (`HTTP:`, not `http:`).
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "schemes: `myapp` is listed twice",
                            "schemes: `HTTP:` belongs to the system or to other apps: claim a scheme of the app's own",
                            "schemes: `1app` is not a URL scheme: a letter, then letters, digits, `+`, `-` or `.`",
                            "schemes: `` is not a URL scheme: a letter, then letters, digits, `+`, `-` or `.`",
                            "schemes: 5 is not a string",
                        }));
  // A bare string is not taken as a list of one; the warning echoes the value as JSON, quotes
  // included.
  EXPECT_EQ(read_links_of(R"({"schemes": "myapp"})").warnings,
            std::vector<std::string>{R"(schemes: "myapp" is not an array of URL schemes (`["myapp"]`))"});
  // `Qel` in mixed case shows that the reserved names are compared without regard to letter case.
  for (std::string_view reserved : {"ws", "Qel", "asset", "javascript", "vbscript", "intent", "content"}) {
    const LinkingResult claimed = read_links_of(R"({"schemes": [")" + std::string(reserved) + R"("]})");
    EXPECT_TRUE(claimed.linking.schemes.empty()) << reserved;
  }
  // A missing `schemes` or `links` key is no mistake and gives no warning, while a manifest that
  // is not an object still gives a default `Linking`.
  EXPECT_EQ(read_links_of("{}").warnings.size(), 0u);
  EXPECT_EQ(read_links_of("[1]").linking, Linking{});
}

TEST(Linking, HostsAreNormalisedDomainNames) {
  struct Case {
    std::string_view host;
    std::string_view stored;  // empty: refused with `warning`
    // Not the warning text but a key to it: `not` for a malformed name, `ip` for an address. The
    // loop builds the full text from it.
    std::string_view warning;
  };
  const std::string not_host =
    " is not a host name: a domain such as `example.com`, or `*.example.com` for its subdomains, with no scheme, "
    "port, path or IP address: the link is left out";
  const Case cases[] = {
      {"Example.COM", "example.com", ""},
      {"*.Example.com", "*.example.com", ""},
      {"b\xC3\xBC\x63her.example", "xn--bcher-kva.example", ""},
      {"localhost", "", "not"},
      {"example.com.", "", "not"},
      {"example.123", "", "not"},
      {"*.com", "", "not"},
      {"exa_mple.com", "", "not"},
      {"-example.net", "", "not"},
      {"example.com:8080", "", "not"},
      {"a b.com", "", "not"},
      {"*.", "", "not"},
      {"127.0.0.1", "", "ip"},
      {"2130706433", "", "ip"},
  };
  for (const Case& c : cases) {
    // The host goes into the JSON text unescaped, so a row cannot hold a quote or a backslash.
    const LinkingResult r = read_links_of(R"({"links": [{"host": ")" + std::string(c.host) + R"("}]})");
    if (!c.stored.empty()) {
      // Fatal on failure, because the next line reads `links[0]`.
      ASSERT_EQ(r.linking.links.size(), 1u) << c.host;
      EXPECT_EQ(r.linking.links[0], (LinkRule{std::string(c.stored), {}}));
      // The streamed `warnings[0]` is evaluated only when the expectation fails, which is when the
      // vector has an element.
      EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
      continue;
    }
    EXPECT_TRUE(r.linking.links.empty()) << c.host;
    ASSERT_EQ(r.warnings.size(), 1u) << c.host;
    const std::string expected =
        c.warning == "ip" ? "links: `" + std::string(c.host) +
                                "` is an IP address: a link opens the app from a domain name, which the system "
                                "verifies: the link is left out"
                          : "links: `" + std::string(c.host) + "`" + not_host;
    EXPECT_EQ(r.warnings[0], expected);
  }
}

TEST(Linking, HostLabelLimits) {
  // 63 bytes is the longest label accepted; one more `a` makes 64 and is refused.
  const std::string label63(63, 'a');
  EXPECT_TRUE(host_labels_valid(label63 + ".com"));
  EXPECT_FALSE(host_labels_valid(label63 + "a.com"));
  std::string host253;
  while (host253.size() + 64 < 253) host253 += label63 + ".";
  // The loop stops at three labels of 64 bytes with their dots, 192 in all. 253 - 192 - 4 leaves
  // 57 `b`s, and `.com` brings the name to exactly 253.
  host253 += std::string(253 - host253.size() - 4, 'b') + ".com";
  ASSERT_EQ(host253.size(), 253u);
  EXPECT_TRUE(host_labels_valid(host253));
  EXPECT_FALSE(host_labels_valid("a" + host253));
  // A name needs at least two labels, and the last may not be all digits: `123` fails, `x1`
  // passes.
  EXPECT_FALSE(host_labels_valid("example"));
  EXPECT_FALSE(host_labels_valid("example.123"));
  EXPECT_TRUE(host_labels_valid("example.x1"));
}

TEST(Linking, PathsAreCheckedAndOneBadPathDropsTheLink) {
  struct Case {
    // Spliced in as raw JSON, so a row can also give `paths` the wrong type.
    std::string_view paths;  // JSON
    std::string_view warning;  // empty: accepted
  };
  // The slash and 16384 letters make 16385 bytes, one over the limit.
  const std::string long_path = "/" + std::string(16384, 'a');
  // A good path does not save its link: `/x` beside `y` still drops the entry. An empty array is
  // refused too, since covering every path is written by leaving `paths` out.
  const Case cases[] = {
      {R"(["/orders/*", "/a"])", ""},
      {R"(["/a*b"])", "links: `/a*b`: `*` comes only at the end of a path (`/orders/*`): the link is left out"},
      {R"(["/a/**"])", "links: `/a/**`: `*` comes only at the end of a path (`/orders/*`): the link is left out"},
      {R"(["orders"])", "links: `orders` is not a path: it starts with `/`: the link is left out"},
      {R"(["/x", "y"])", "links: `y` is not a path: it starts with `/`: the link is left out"},
      {R"(["/a%20b"])",
       "links: `/a%20b` is not a path: no query, fragment, `%`-escape, backslash or whitespace (write it decoded): "
       "the link is left out"},
      {R"(["/a?b=1"])",
       "links: `/a?b=1` is not a path: no query, fragment, `%`-escape, backslash or whitespace (write it decoded): "
       "the link is left out"},
      {R"(["/a", "/a"])", "links: `/a` is listed twice: the link is left out"},
      {R"([])", "links: `example.net` lists no paths: leave `paths` out for every path of it"},
      {R"("/a")", R"(links: `example.net`'s paths "/a" are not an array of paths (`["/orders/*"]`))"},
      {R"(["/a", 1])", "links: `example.net`'s paths are not all strings: the link is left out"},
  };
  for (const Case& c : cases) {
    const LinkingResult r = read_links_of(R"({"links": [{"host": "example.net", "paths": )" + std::string(c.paths) + "}]}");
    if (c.warning.empty()) {
      ASSERT_EQ(r.linking.links.size(), 1u) << c.paths;
      EXPECT_TRUE(r.warnings.empty());
    } else {
      EXPECT_TRUE(r.linking.links.empty()) << c.paths;
      // Comparing the whole vector also checks that a dropped link gives one warning and no more.
      EXPECT_EQ(r.warnings, std::vector<std::string>{std::string(c.warning)});
    }
  }
  const LinkingResult too_long = read_links_of(R"({"links": [{"host": "example.net", "paths": [")" + long_path + R"("]}]})");
  EXPECT_EQ(too_long.warnings, std::vector<std::string>{"links: a path has at most 16384 bytes: the link is left out"});
  // Cut to 16384 bytes, slash included, the same path is exactly at the limit and accepted.
  EXPECT_EQ(read_links_of(R"({"links": [{"host": "example.net", "paths": [")" + long_path.substr(0, 16384) + R"("]}]})")
                .linking.links.size(),
            1u);
}

TEST(Linking, EntriesAreObjectsWithAHostAndEachHostOnce) {
  // `Example.net` repeats the first entry once lower-cased, but `*.example.net` counts as a host
  // of its own. The entry with `path` shows why unknown keys drop a link: read without it, the
  // link would have no `paths` and cover the whole host.
  const LinkingResult r = read_links_of(R"({"links": [
    {"host": "example.net", "paths": ["/a"]},
    {"host": "*.example.net"},
    {"host": "Example.net"},
    {"host": "example.org", "path": ["/x"]},
    {},
    "example.com",
    {"host": 7}
  ]})");
  // The repeated host neither replaces the first entry nor widens it: `example.net` keeps only
  // `/a`.
  EXPECT_EQ(r.linking.links, (std::vector<LinkRule>{{"example.net", {"/a"}}, {"*.example.net", {}}}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "links: `example.net` is listed twice: list its paths in one entry",
                            R"(links: {"host":"example.org","path":["/x"]} has `path`, which this QEL does not know: the link is left out)",
                            "links: {} has no `host` string",
                            R"(links: "example.com" is not a link (`{ "host": "example.com", "paths": ["/orders/*"] }`))",
                            R"(links: {"host":7} has no `host` string)",
                        }));
  EXPECT_EQ(read_links_of(R"({"links": 1})").warnings,
            std::vector<std::string>{R"(links: 1 is not an array of links (`[{ "host": "example.com" }]`))"});
}

TEST(Linking, LaunchArgsRoundTripTheirJsonForm) {
  const LaunchArgs args{{"a", "--b=1"}, "/home/user"};
  EXPECT_EQ(qel_util::json::to_string(launch_args_to_json(args)), R"({"args":["a","--b=1"],"cwd":"/home/user"})");
  EXPECT_EQ(launch_args_from_json(launch_args_to_json(args)), args);
  auto from = [](std::string_view text) { return launch_args_from_json(qel_util::json::parse(text).value()); };
  // `cwd` is lenient and `args` strict: a `cwd` that is missing or no string reads as empty, but
  // `args` must be there as an array of strings or the whole value is refused. Unknown keys are
  // ignored.
  EXPECT_EQ(from(R"({"args": ["a"], "cwd": 5})"), (LaunchArgs{{"a"}, ""}));
  EXPECT_EQ(from(R"({"cwd": "C:\\"})"), std::nullopt);
  EXPECT_EQ(from(R"({"args": "a"})"), std::nullopt);
  EXPECT_EQ(from(R"({"args": ["a", 1]})"), std::nullopt);
  EXPECT_EQ(from("[]"), std::nullopt);
  EXPECT_EQ(from(R"({"args": [], "more": 1})"), (LaunchArgs{{}, ""}));
}

// Against an outside judge: for each host of testdata/link_hosts/corpus.txt
// the record holds the host name that Debian's nodejs URL parser gave
// "https://" + host (record.js, run once); a link's stored host equals it.
TEST(LinkingOutsideCheck, StoredHostsEqualTheRecordedUrlHostNames) {
  const std::string dir = std::string(QEL_SOURCE_DIR) + "/src/qel_core/access/testdata/link_hosts/";
  const auto corpus = qel_testing::read_record_table(dir + "corpus.txt");
  const auto record = qel_testing::read_record_table(dir + "record.txt");
  // With an empty corpus the loop would check nothing and the test would pass.
  ASSERT_FALSE(corpus.empty());
  for (const auto& [name, hex] : corpus) {
    std::string host;
    // Hosts are kept as hex, two digits a byte, so `c3bc` gives the bytes C3 BC and any byte can
    // stand in the table.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) host.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Decoded hosts may hold any character, so the JSON writer quotes them here instead of plain
    // splicing.
    const LinkingResult r = read_links_of(R"({"links": [{"host": )" + qel_util::json::to_string(qel_util::JsonValue(host)) + "}]}");
    ASSERT_EQ(r.linking.links.size(), 1u) << name << ": " << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_EQ(r.linking.links[0].host, record.at(name)) << name;
  }
}

}  // namespace
}  // namespace qel_core::access

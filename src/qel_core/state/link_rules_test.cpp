// The rules a link from outside must pass: the manifest's schemes, link
// rules and file types against launch URLs, web links, opened files and
// page addresses, each refusal with its exact text.
#include "qel_core/state/link_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"

namespace qel_core::state {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LinkVerdict and outside the unnamed one. With it, a failed comparison shows the kind and the
// text.
void PrintTo(const LinkVerdict& verdict, std::ostream* out) {
  *out << "{kind " << static_cast<int>(verdict.kind) << ", \"" << verdict.text << "\"}";
}

namespace {

using VerdictKind = LinkVerdict::Kind;

// An app claiming the scheme "myapp", files, and the orders of every
// subdomain of example.com.
access::Linking orders_app() {
  return {.schemes = {"myapp", "file"}, .links = {{"*.example.com", {"/orders/*", "/orders/1"}}}};
}

// Verdicts are compared by kind and text together, so an accepted link must also come with an
// empty text.
LinkVerdict link_accepted() { return {VerdictKind::Accepted, ""}; }
LinkVerdict link_refused(std::string text) { return {VerdictKind::Refused, std::move(text)}; }

// One row of the table: the link, how it arrived, and the verdict expected. `name` appears in the
// failure message.
struct LinkCase {
  const char* name;
  std::string link;
  bool page = false;
  // Stands for check_link's `with_change`, which keeps a "file:" link away from the file rules.
  bool change = false;
  LinkVerdict want;
  // Comes last with a default so that rows can leave it out; false takes the scheme "file" out of
  // the rules for that row.
  bool file_types = true;
};

TEST(LinkRules, EachLinkMeetsItsRuleAndTheFirstFailingRuleSpeaks) {
  const std::string at_limit = "myapp://x/" + std::string(kMaxLinkBytes - 10, 'a');
  // Several rows break more than one rule to pin the order of the tests. "no scheme" has a space
  // and is no URL either, and must get the whitespace message, because that test runs before the
  // parse.
  const std::vector<LinkCase> cases = {
      {"a claimed subdomain's claimed path", "https://a.example.com/orders/12", false, false, link_accepted()},
      {"the rule's domain itself", "https://example.com/orders/12", false, false,
       link_refused("`example.com` is not a host the app claims (qel.json `links`)")},
      {"a dot and the domain", "https://.example.com/orders/12", false, false,
       link_refused("`.example.com` is not a host the app claims (qel.json `links`)")},
      {"the prefix without its slash", "https://a.example.com/orders", false, false,
       link_refused("`/orders` is not a path the app claims of `a.example.com` (qel.json `links`)")},
      {"a decoded path equal to a rule path", "https://a.b.example.com/orders/%31", false, false, link_accepted()},
      {"the default port is dropped", "https://a.example.com:443/orders/1", false, false, link_accepted()},
      {"another port", "https://a.example.com:8443/orders/1", false, false,
       link_refused("a web link has no port: the system opens only https on its own")},
      {"a user name", "https://me@a.example.com/orders/1", false, false,
       link_refused("a web link has no user name or password")},
      {"a password alone", "https://:pw@a.example.com/orders/1", false, false,
       link_refused("a web link has no user name or password")},
      {"a claimed scheme", "myapp://open/7", false, false, link_accepted()},
      {"the scheme's case does not matter", "MyApp://open/7", false, false, link_accepted()},
      {"an unclaimed scheme", "other://x", false, false,
       link_refused("`other:` is not a scheme the app claims (qel.json `schemes`)")},
      {"http is no web link", "http://a.example.com/orders/1", false, false,
       link_refused("`http:` is not a scheme the app claims (qel.json `schemes`)")},
      {"16,384 bytes pass the length rule", at_limit, false, false, link_accepted()},
      {"16,385 bytes", at_limit + "a", false, false, link_refused("a link has at most 16384 bytes (this one has 16385)")},
      {"a space", "myapp://a b", false, false, link_refused("a link has no whitespace or control characters")},
      {"a no-break space", "myapp://a\u00a0b", false, false, link_refused("a link has no whitespace or control characters")},
      {"a C1 control", "myapp://a\u0085b", false, false, link_refused("a link has no whitespace or control characters")},
      {"spaces are refused before the parse", "no scheme", false, false,
       link_refused("a link has no whitespace or control characters")},
      {"no scheme at all", "orders/12", false, false, link_refused("a link is not a URL: missing-scheme-non-relative-URL")},
      {"a file in capitals", "FILE:///tmp/report.txt", false, false, {VerdictKind::OpenedFile, "/tmp/report.txt"}},
      {"a file with a host", "file://server/share/a.txt", false, false,
       {VerdictKind::FileDropped, "file dropped: file://server/share/a.txt is not a local file"}},
      {"a file URL with a change is a link", "file:///tmp/a", false, true,
       link_refused("`file:` is not a scheme the app claims (qel.json `schemes`)"), false},
      {"an https page", "https://example.org/x", true, false, link_accepted()},
      {"an ftp page", "ftp://example.org/x", true, false, link_refused("a page's address is http(s), not `ftp:`")},
      {"a page that is no URL", "example.org", true, false,
       link_refused("a page's address is not a URL: missing-scheme-non-relative-URL")},
      {"a page with a space", "https://example.org/a b", true, false,
       link_refused("an address has no whitespace or control characters")},
  };
  for (const LinkCase& c : cases) {
    // The rules are built anew for each row, so taking "file" out for one row does not affect the
    // next.
    access::Linking rules = orders_app();
    // The file URL with a page change needs this: it goes to the app-link check, which would
    // accept it if "file" were a claimed scheme.
    if (!c.file_types) rules.schemes = {"myapp"};
    EXPECT_EQ(check_link(rules, c.link, c.page, c.change), c.want) << c.name;
  }
}

TEST(LinkRules, WithoutFileTypesAFileIsDroppedAndWithoutRulesHttpsNeedsItsScheme) {
  const access::Linking schemes_only{.schemes = {"https"}, .links = {}};
  // "file" is not among the schemes, so the link is dropped before its path is looked at, although
  // the path itself is a local one.
  EXPECT_EQ(check_link(schemes_only, "file:///tmp/a.txt", false, false),
            (LinkVerdict{VerdictKind::FileDropped, "file dropped: the app declares no file types (qel.json `fileTypes`)"}));
  // Port 8443 passes here because the port test belongs to the web-link check, which is entered
  // only when the manifest has link rules.
  EXPECT_EQ(check_link(schemes_only, "https://anything.test:8443/x", false, false), link_accepted())
      << "no link rules: an https link is held to the claimed schemes only";
  // The same empty rule list, but now "https" is not a claimed scheme either, so the link is
  // refused by its scheme and not by its host.
  EXPECT_EQ(check_link({.schemes = {"myapp"}, .links = {}}, "https://a.test/", false, false),
            link_refused("`https:` is not a scheme the app claims (qel.json `schemes`)"));
}

TEST(LinkRules, RuleHostsAndPaths) {
  EXPECT_TRUE(rule_host_claims("*.example.com", "a.example.com"));
  // The wildcard covers deeper levels too, since only the end of the host and the dot before it
  // are compared.
  EXPECT_TRUE(rule_host_claims("*.example.com", "x.y.example.com"));
  EXPECT_FALSE(rule_host_claims("*.example.com", "example.com"));
  EXPECT_FALSE(rule_host_claims("*.example.com", ".example.com"));
  // The host ends in the rule's domain but has no dot before it, so it is a different domain and
  // must not match.
  EXPECT_FALSE(rule_host_claims("*.example.com", "aexample.com"));
  EXPECT_TRUE(rule_host_claims("example.com", "example.com"));
  // Without "*." a rule does not extend to subdomains.
  EXPECT_FALSE(rule_host_claims("example.com", "a.example.com"));

  // A rule without paths claims the whole host.
  const access::LinkRule every{"example.com", {}};
  EXPECT_TRUE(rule_paths_claim(every, "/any/thing"));
  const access::LinkRule some{"example.com", {"/a", "/b/*"}};
  EXPECT_TRUE(rule_paths_claim(some, "/a"));
  // A rule path without "*" must match completely, so a trailing slash makes another path.
  EXPECT_FALSE(rule_paths_claim(some, "/a/"));
  EXPECT_TRUE(rule_paths_claim(some, "/b/"));
  EXPECT_TRUE(rule_paths_claim(some, "/b/c/d"));
  // The slash belongs to the prefix "/b/", so the bare "/b" needs a rule path of its own.
  EXPECT_FALSE(rule_paths_claim(some, "/b"));
}

// What the link rules read of a web link (its host, its port, whether it
// carries a user name or password, its path and that path percent-decoded)
// checked once against Node 20's WHATWG `URL` (Debian's nodejs 20.20):
// `new URL(link)`'s hostname, port, username/password and pathname, and
// `querystring.unescapeBuffer(pathname)` as UTF-8.
struct NodeUrl {
  const char* link;
  const char* hostname;
  // Empty when the link names no port and also when it names the default, as ":443" does for
  // https.
  const char* port;
  // True if either part is present, so a password without a user name counts as well.
  bool credentials;
  const char* pathname;
  // The form that rule paths are compared with; `pathname` is the one shown in a refusal.
  const char* decoded;
};
constexpr NodeUrl kNodeUrls[] = {
    {"https://a.example.com/orders/12", "a.example.com", "", false, "/orders/12", "/orders/12"},
    {"https://a.example.com:443/orders/%31", "a.example.com", "", false, "/orders/%31", "/orders/1"},
    {"https://a.example.com:8443/x", "a.example.com", "8443", false, "/x", "/x"},
    {"https://user@a.example.com/x", "a.example.com", "", true, "/x", "/x"},
    {"https://:pw@a.example.com/x", "a.example.com", "", true, "/x", "/x"},
    {"https://A.EXAMPLE.com/Orders/%2a", "a.example.com", "", false, "/Orders/%2a", "/Orders/*"},
    {"https://b\u00fccher.example.com/a%20b", "xn--bcher-kva.example.com", "", false, "/a%20b", "/a b"},
    {"https://a.example.com/%7Eme/%zz/%41%", "a.example.com", "", false, "/%7Eme/%zz/%41%", "/~me/%zz/A%"},
    {"HTTPS://A.Example.COM./x", "a.example.com.", "", false, "/x", "/x"},
    {"https://a.example.com:0443/", "a.example.com", "", false, "/", "/"},
    {"https://a.example.com/orders/%2F12", "a.example.com", "", false, "/orders/%2F12", "/orders//12"},
    {"https://a.example.com/\u00e4/%C3%A4", "a.example.com", "", false, "/%C3%A4/%C3%A4", "/\u00e4/\u00e4"},
    {"https://a.example.com/a/../orders/./7", "a.example.com", "", false, "/orders/7", "/orders/7"},
};

TEST(LinkRules, HostsPortsAndDecodedPathsAgreeWithNode) {
  for (const NodeUrl& c : kNodeUrls) {
    const auto parsed = url::parse(c.link);
    // A fatal check, because the lines below read the parsed value, which does not exist after a
    // failed parse.
    ASSERT_TRUE(parsed) << c.link;
    EXPECT_EQ(parsed->hostname(), c.hostname) << c.link;
    // "0443" is read as the number 443, the https default, and so gives an empty port.
    EXPECT_EQ(parsed->port(), c.port) << c.link;
    // The same condition that check_web_link uses to refuse a link with credentials.
    EXPECT_EQ(!parsed->username().empty() || !parsed->password().empty(), c.credentials) << c.link;
    EXPECT_EQ(parsed->pathname(), c.pathname) << c.link;
    EXPECT_EQ(url::percent_decode(parsed->pathname()), c.decoded) << c.link;
  }
  // The verdicts follow from those parts: a claimed host that ends in a
  // dot is another host, and "%2F" decodes to a slash that a rule path
  // can claim.
  const access::Linking linking{.schemes = {}, .links = {{"*.example.com", {"/orders//12", "/orders/7"}}}};
  // "a.example.com." does not end in "example.com", so the host fails and the path "/x" is never
  // compared.
  EXPECT_EQ(check_link(linking, "HTTPS://A.Example.COM./x", false, false),
            link_refused("`a.example.com.` is not a host the app claims (qel.json `links`)"));
  // "/orders/%2F12" decodes to "/orders//12", which equals the first rule path. As `schemes` is
  // empty, acceptance can come only from the link rules.
  EXPECT_EQ(check_link(linking, "https://a.example.com/orders/%2F12", false, false), link_accepted());
  // The parser has already reduced the path to "/orders/7" when the rules see it, so they match
  // the resolved path and not the written one.
  EXPECT_EQ(check_link(linking, "https://a.example.com/a/../orders/./7", false, false), link_accepted());
  EXPECT_EQ(check_link(linking, "https://a.example.com:0443/orders/7", false, false), link_accepted());
}

}  // namespace
}  // namespace qel_core::state

/*
 * Checks the refusal texts from the section and hint up to the whole message. A table runs
 * `media_source_permission` and `media_source_hint` over the same sources, so the two cannot drift
 * apart unnoticed. The later tests call `network_host_hint`, `join_with_page` and
 * `file_source_denied_message` directly, for results the table reaches only through other
 * functions.
 */
#include "qel_core/access/denied_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"

namespace qel_core::access {
namespace {

// Written out with the manifest's name filled in, so a change to the template or to the name shows
// up as a failure.
constexpr std::string_view kLocalFileText =
    "a local file is read under capabilities.fs.read in qel.json: add a root that holds it";
constexpr std::string_view kMediaItemText =
    "a MediaStore item (content://media/\xE2\x80\xA6) is granted by \"mediaLibrary\": true in capabilities in qel.json";

TEST(MediaSourceRefusal, PermissionAndTheFirstHintThatApplies) {
  struct Case {
    std::string_view source;
    std::optional<std::string_view> page;
    std::string_view permission;
    // An owned string, since some rows build their hint from a constant while others spell it out.
    std::string hint;
  };
  const std::string no_host(kNoHostHint);
  const std::string relative(kRelativePathHint);
  const Case cases[] = {
      {"images/a.png", std::nullopt, "fs", relative},
      {"images", std::nullopt, "fs", relative},
      {"a\\b.png", std::nullopt, "fs", relative},
      // With a page a relative text is an address, but one without a host.
      {"images/a.png", "https://cdn.test/app/", "network", no_host},
      {"   ", std::nullopt, "network", no_host},
      {"ASSET:/img/../a.png", std::nullopt, "fs", std::string(kAssetHint)},
      {"asset:/a%2fb.png", std::nullopt, "fs", std::string(kAssetHint)},
      {"asset:/logo.png", std::nullopt, "fs", std::string(kLocalFileText)},
      {"/home/u/a.png", std::nullopt, "fs", std::string(kLocalFileText)},
      {"/", std::nullopt, "fs", std::string(kLocalFileText)},
      {"C:\\Users\\u\\a.png", std::nullopt, "fs", std::string(kLocalFileText)},
      {"file:///etc/passwd", std::nullopt, "fs", std::string(kLocalFileText)},
      {"FILE://server/share/a.png", "https://cdn.test/", "fs", std::string(kLocalFileText)},
      // With a page, a rooted path is a reference on its host.
      {"/home/u/a.png", "https://cdn.test/", "network", no_host},
      {"CoNtEnT://media/external/images/1", std::nullopt, "network", std::string(kMediaItemText)},
      {"ftp://img.test/a.png", std::nullopt, "network", std::string(kOtherSchemeHint)},
      {"content://contacts/1", std::nullopt, "network", std::string(kOtherSchemeHint)},
      {"https://EXAMPLE.com./x", std::nullopt, "network", "add `example.com` to capabilities.network in qel.json"},
      // A WebSocket is no media source: no host to add would load it.
      {"wss://Live.test/feed", std::nullopt, "network", std::string(kSocketSchemeHint)},
      {" WS://live.test/feed", std::nullopt, "network", std::string(kSocketSchemeHint)},
      {"//live.test/feed", "wss://app.test/", "network", std::string(kSocketSchemeHint)},
      {"https://[::1]:8443/x", std::nullopt, "network", "add `[::1]:8443` to capabilities.network in qel.json"},
      {"http://localhost:8080/x", std::nullopt, "network", "add `localhost:8080` to capabilities.network in qel.json"},
      {"https://img.test/a\\b.png", std::nullopt, "network", no_host},
      {"https://evil.test\\.img.test/a.png", std::nullopt, "network", no_host},
      {"https://img.test:8o/a.png", std::nullopt, "network", no_host},
      {"https://a b/x.png", std::nullopt, "network", no_host},
      {"//img.test/a.png", std::nullopt, "network", std::string(kNoSchemeHint)},
      {"//img.test/a.png", "https://cdn.test/", "network", "add `img.test` to capabilities.network in qel.json"},
      {"//img.test/a.png", "not a page", "network", std::string(kNoSchemeHint)},
      {"//img.test/a\tb.png", "https://cdn.test/", "network", no_host},
  };
  for (const Case& c : cases) {
    // Names the failing row, as every row shares the two expectations below.
    SCOPED_TRACE(std::string(c.source) + (c.page ? " on " + std::string(*c.page) : ""));
    EXPECT_EQ(media_source_permission(c.source, c.page), c.permission);
    EXPECT_EQ(media_source_hint(c.source, c.page), c.hint);
  }
}

TEST(MediaSourceRefusal, TheHostHintNamesTheSectionAndTheSplitHost) {
  // The host is shown in lower case without its trailing dot, and a dotted section name goes into
  // the text unchanged.
  EXPECT_EQ(network_host_hint("https://Web.Test./page", "webview.hosts"),
            "add `web.test` to capabilities.webview.hosts in qel.json");
  // This function does offer a host for a wss address; it is `media_source_hint` that turns
  // sockets away before calling it.
  EXPECT_EQ(network_host_hint("wss://Live.test/feed", "network"), "add `live.test` to capabilities.network in qel.json");
  // No host a grant could add: none readable, one of dots alone, or a
  // scheme that no grant admits.
  for (std::string_view unreadable : {"no scheme", "https://:80/", "https://h:99999/", "https://h\\x/", "ftp://files.test/a",
                                       "https://../x"}) {
    // Port 99999 lies above the highest port, 65535, so that address yields no host even though
    // `h` alone would be readable.
    EXPECT_EQ(network_host_hint(unreadable, "network"), kNoHostHint) << unreadable;
  }
  // The slash at the end of the page keeps `a/` as the folder; without it `b.png` would replace
  // `a`.
  EXPECT_EQ(join_with_page("https://app.test/a/", "b.png"), "https://app.test/a/b.png");
  // A page that does not parse gives no value, which `media_source_hint` turns into the no-scheme
  // hint.
  EXPECT_EQ(join_with_page("not a page", "b.png"), std::nullopt);
}

TEST(FileSourceDenied, KeepsTheSourceAsGiven) {
  EXPECT_EQ(file_source_denied_message("the image", "C:\\pics\\a.png"),
            "the image C:\\pics\\a.png is not granted: " + std::string(kLocalFileText));
  // The message quotes `//cdn.test/open.png` as passed, although the hint's host was read from the
  // joined https address.
  EXPECT_EQ(file_source_denied_message("the menu icon", "//cdn.test/open.png", "https://app.test/"),
            "the menu icon //cdn.test/open.png is not granted: add `cdn.test` to capabilities.network in qel.json");
}

}  // namespace
}  // namespace qel_core::access

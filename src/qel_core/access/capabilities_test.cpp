/*
 * Checks two halves of the capabilities code: turning a JSON document into a record with warnings,
 * and answering grant questions from one or two such records. The reader tests feed text through
 * the JSON parser into `parse_capabilities` and compare both results. The grant tests build a
 * scope with `scope_of` from a main document and an optional second one, then ask a predicate
 * about a URL or a flag. With two sets, a grant holds when both sets give it, while a scope built
 * from no set at all is unrestricted. The tests share no state, and most walk a table whose row
 * name labels a failure.
 */
#include "qel_core/access/capabilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/access/web_grants.h"
#include "qel_core/url/url.h"
#include "qel_util/json.h"

namespace qel_core::access {
namespace {

using testing::scope_of;

// The lenient reader: what each document grants and the warnings it gives,
// in the order they arose.
TEST(ReadCapabilities, EachKeyIsReadOnItsOwnAndABadOneCostsOnlyItself) {
  using C = const Capabilities&;
  // The longest name a `host` entry may have. The table appends to it: with `*` the entry is 129
  // bytes and still passes, because the star is not counted, and with one more `a` it is a
  // 129-byte name and fails.
  const std::string name128(128, 'a');
  // The fields own their strings because some rows are concatenated with `name128`. A string_view
  // would point into a temporary that is gone before the loop reads it.
  struct Case {
    std::string name;
    std::string document;
    // The complete expected list. An empty one demands that the reader stays silent, so a row that
    // should pass also fails on a stray warning.
    std::vector<std::string> warnings;
    // Judges the record that was read. A row with nullptr leaves the record unchecked and compares
    // the warnings alone.
    std::function<bool(C)> record;
  };
  // A section stands or falls as a whole: hosts `["a.test", 7]` leave no host at all, not just
  // `a.test`, while a valid `clipboard` beside a failed section is kept. A failed section gives
  // one warning, so with `mode` and `zz` both unknown only `mode` is named. Top-level keys are
  // taken in byte order, not document order: `zoom`, `audio`, `Zoom` are reported as `Zoom`,
  // `audio`, `zoom`, since upper-case letters sort before lower-case ones.
  const Case cases[] = {
      {"an empty object grants nothing", "{}", {}, [](C c) { return c == Capabilities{}; }},
      {"a document that is not an object", "true", {"capabilities (true is not an object): all of them"},
       [](C c) { return c == Capabilities{}; }},
      {"an array is written as its text", R"(["audio"])", {R"(capabilities (["audio"] is not an object): all of them)"},
       [](C c) { return c == Capabilities{}; }},
      {"a failing flag costs only itself", R"({"clipboard": true, "audio": "yes"})",
       {"capabilities.audio (capabilities.audio must be a boolean)"}, [](C c) { return c.clipboard && !c.audio; }},
      {"null is not a boolean", R"({"picker": null})", {"capabilities.picker (capabilities.picker must be a boolean)"},
       [](C c) { return !c.picker; }},
      {"names are case-sensitive", R"({"Audio": true})", {"capabilities.Audio (unknown to this QEL)"}, [](C c) { return !c.audio; }},
      {"warnings follow the key order in bytes", R"({"zoom": 1, "audio": 1, "Zoom": 1})",
       {"capabilities.Zoom (unknown to this QEL)", "capabilities.audio (capabilities.audio must be a boolean)",
        "capabilities.zoom (unknown to this QEL)"},
       [](C c) { return c == Capabilities{}; }},
      {"every flag", R"({"statusBar": true, "clipboard": true, "picker": true, "share": true, "speech": true,
          "notifications": true, "audio": true, "mediaLibrary": true, "application": true, "homeDir": true})",
       {},
       [](C c) {
         // Names the same ten flags as the document above, in their C++ spelling. A new flag has
         // to be added in both places, or this row passes without testing it.
         return c.status_bar && c.clipboard && c.picker && c.share && c.speech && c.notifications && c.audio &&
                c.media_library && c.application && c.home_dir;
       }},
      {"a section that is not an object", R"({"network": ["a.test"], "clipboard": true})",
       {"capabilities.network (capabilities.network must be an object)"},
       [](C c) { return c.network.hosts.empty() && c.clipboard; }},
      {"a host list with a number fails the section", R"({"network": {"hosts": ["a.test", 7]}})",
       {"capabilities.network (capabilities.network.hosts must be an array of strings)"},
       [](C c) { return c.network.hosts.empty(); }},
      {"a bad host pattern fails the section", R"({"network": {"hosts": ["a_b.test"]}})",
       {"capabilities.network (invalid host pattern `a_b.test`)"}, [](C c) { return c.network.hosts.empty(); }},
      {"host patterns are trimmed and lowercased", R"({"network": {"hosts": [" API.Test "], "http": []}})", {},
       [](C c) { return c.network.hosts == std::vector<std::string>{"api.test"}; }},
      {"http rules are an array", R"({"network": {"hosts": ["a.test"], "http": {}}})",
       {"capabilities.network (capabilities.network.http must be an array)"},
       [](C c) { return c.network.hosts.empty(); }},
      {"an unknown key skips the whole section", R"({"webview": {"hosts": ["a.test"], "mode": 1, "zz": 2}})",
       {"capabilities.webview (unknown key `mode`)"}, [](C c) { return !c.webview; }},
      {"an empty webview object grants the section without hosts", R"({"webview": {}})", {},
       [](C c) { return c.webview && c.webview->hosts.empty() && !c.webview->input; }},
      {"webview as a boolean fails", R"({"webview": true})",
       {"capabilities.webview (capabilities.webview must be an object)"}, [](C c) { return !c.webview; }},
      {"media names are case-sensitive", R"({"webview": {"media": ["Camera"]}})",
       {"capabilities.webview (capabilities.webview.media takes `microphone` and `camera`, not `Camera`)"},
       [](C c) { return !c.webview; }},
      {"openUrl false grants no URL", R"({"openUrl": false})", {}, [](C c) { return !c.open_url; }},
      {"openUrl as an empty object grants every scheme", R"({"openUrl": {}})", {},
       [](C c) { return c.open_url && c.open_url->empty(); }},
      {"schemes are stored in lower case", R"({"openUrl": {"schemes": ["HTTPS", "mailto"]}})", {},
       [](C c) { return c.open_url == std::vector<std::string>{"https", "mailto"}; }},
      {"a scheme with its colon fails", R"({"openUrl": {"schemes": ["https:"]}})",
       {"capabilities.openUrl (capabilities.openUrl.schemes needs URL schemes (`https`, `mailto`))"},
       [](C c) { return !c.open_url; }},
      {"openUrl of another kind", R"({"openUrl": "https"})",
       {"capabilities.openUrl (capabilities.openUrl must be a boolean or an object of `schemes`)"},
       [](C c) { return !c.open_url; }},
      {"windows max as a float fails", R"({"windows": {"max": 2.0}})",
       {"capabilities.windows (capabilities.windows.max must be a whole number)"}, nullptr},
      {"windows max below zero fails", R"({"windows": {"max": -1}})",
       {"capabilities.windows (capabilities.windows.max must be a whole number)"}, nullptr},
      {"windows max 0 and known kinds pass", R"({"windows": {"max": 0, "kinds": ["dialog"], "overlay": true}})", {},
       nullptr},
      {"an unknown window kind fails", R"({"windows": {"kinds": ["sheet"]}})",
       {"capabilities.windows (capabilities.windows.kinds: unknown kind `sheet` (normal, dialog, panel, popup or "
        "overlay))"},
       nullptr},
      {"host true grants every function", R"({"host": true})", {},
       [](C c) { return c.host_functions == std::vector<std::string>{"*"}; }},
      {"host entries of 128 bytes and a prefix of 128 pass",
       R"({"host": [")" + name128 + R"(", ")" + name128 + R"(*", "*"]})", {},
       [](C c) { return c.host_functions.size() == 3; }},
      {"a host entry of 129 bytes fails", R"({"host": [")" + name128 + R"(a"]})",
       {"capabilities.host (capabilities.host: invalid function `" + name128 +
        "a` (a name of 1 to 128 of A-Z a-z 0-9 _ . : -, without `..`, or a prefix of them ending in `*`))"},
       [](C c) { return c.host_functions.empty(); }},
      {"two dots fail a host entry", R"({"host": ["files..open"], "clipboard": true})",
       {"capabilities.host (capabilities.host: invalid function `files..open` (a name of 1 to 128 of A-Z a-z 0-9 _ "
        ". : -, without `..`, or a prefix of them ending in `*`))"},
       [](C c) { return c.host_functions.empty() && c.clipboard; }},
      {"host of another kind", R"({"host": "files.*"})",
       {"capabilities.host (capabilities.host must be an array of strings (or a boolean))"}, nullptr},
      {"an environment name with = fails", R"({"process": {"env": ["A=B"]}})",
       {"capabilities.process (capabilities.process.env needs nonempty environment variable names)"}, nullptr},
      {"an executable with a wildcard fails", R"({"process": {"execute": ["git", "/usr/bin/*"]}})",
       {"capabilities.process (capabilities.process.execute needs exact executable names or absolute paths)"},
       nullptr},
      {"a home shorthand root fails", R"({"fs": {"read": ["~/Pictures"]}})",
       {"capabilities.fs (use ${homeDir} for the native home directory)"}, [](C c) { return c.fs_read.empty(); }},
      {"a climbing root fails", R"({"fs": {"read": ["/srv"], "write": ["${dataDir}/../x"]}})",
       {"capabilities.fs (filesystem roots must use valid host placeholders and contain no traversal)"},
       [](C c) { return c.fs_read.empty() && c.fs_write.empty(); }},
      {"roots are kept as written", R"({"fs": {"read": ["${homeDir}/Pictures", "/srv/media"], "write": []}})", {},
       [](C c) { return c.fs_read == std::vector<std::string>{"${homeDir}/Pictures", "/srv/media"}; }},
  };
  for (const Case& c : cases) {
    // The checks below sit on the same lines for all rows, so without the trace a failure would
    // not tell which document caused it.
    SCOPED_TRACE(c.name);
    auto document = qel_util::json::parse(c.document);
    // Malformed JSON is a mistake in the table, not a case for the lenient reader. The assertion
    // leaves the test function, so later rows do not run, and it keeps the dereference below from
    // touching an empty result.
    ASSERT_TRUE(document.has_value()) << c.document;
    const CapabilitiesResult read = parse_capabilities(*document);
    // Vector equality checks text, count and order together, which is what pins the byte order of
    // the keys.
    EXPECT_EQ(read.warnings, c.warnings);
    // The test for an empty function is needed: calling a std::function made from nullptr throws
    // std::bad_function_call.
    if (c.record) { EXPECT_TRUE(c.record(read.capabilities)); }
  }
}

// Whole documents: the record each key fills, and the warnings in the
// order they arose: each key's in turn, and within `network` the dropped
// `http` rules after the section's other warnings.
TEST(ParseCapabilities, EverySectionFillsItsFieldsAndBadRulesAreReportedLast) {
  // The four `http` rules mix outcomes on purpose: 0 and 3 are valid, 1 lacks its host and 2 has
  // an unknown key. Unlike a bad entry in `hosts`, a bad rule is dropped alone and the rest of
  // `network` is kept.
  auto document = qel_util::json::parse(R"({
    "network": {"hosts": ["*", "*.cdn.test"], "sockets": ["[::1]:8080", "db.local:5432"],
                "http": [{"host": "api.test", "methods": "get", "port": 443, "paths": ["/v1/a b"]},
                         {"methods": ["GET"]},
                         {"host": "x.test", "extra": 1},
                         {"host": "y.test", "scheme": "WS"}]},
    "webview": {"hosts": ["Docs.Test"], "input": true, "media": ["camera", "microphone", "camera"]},
    "process": {"execute": ["git", "/usr/bin/env", "asset:/tool"], "env": ["PATH"], "exit": true},
    "windows": {"kinds": ["dialog", "overlay", "dialog"], "levels": ["floating"], "max": 0, "overlay": true},
    "zoom": 1
  })");
  ASSERT_TRUE(document.has_value());
  const CapabilitiesResult read = parse_capabilities(*document);
  // The number in brackets is the rule's position in the document. The expected order is not the
  // order of these numbers: the unknown key of rule 2 comes ahead of the missing host of rule 1.
  // `zoom` comes last because its key sorts after `network`.
  EXPECT_EQ(read.warnings, (std::vector<std::string>{
                               "capabilities.network.http[2] (unknown key `extra`)",
                               "capabilities.network.http[1] (capabilities.network.http[] needs a `host`)",
                               "capabilities.zoom (unknown to this QEL)",
                           }));
  const Capabilities& c = read.capabilities;
  EXPECT_EQ(c.network.hosts, (std::vector<std::string>{"*", "*.cdn.test"}));
  // The brackets in `[::1]:8080` only separate the address from the port. They are removed on
  // reading, so the stored host is `::1` and the port is the number 8080.
  EXPECT_EQ(c.network.sockets, (std::vector<SocketGrant>{{"::1", 8080}, {"db.local", 5432}}));
  // The kept rules close up: `y.test` was rule 3 in the document and is element 1 here, so a
  // warning's index cannot be used on this vector. Values are normalised on the way in: the single
  // string `get` becomes the list `{"GET"}`, the space in `/v1/a b` becomes `%20`, and `WS`
  // becomes `ws`.
  EXPECT_EQ(c.network.http,
            (std::vector<HttpGrant>{{.host = "api.test", .methods = {"GET"}, .port = 443, .paths = {"/v1/a%20b"}},
                                    {.host = "y.test", .schemes = {"ws"}}}));
  // The section is optional, and its presence carries meaning apart from its contents, so it is
  // asserted before the pointer accesses below.
  ASSERT_TRUE(c.webview.has_value());
  EXPECT_EQ(c.webview->hosts, std::vector<std::string>{"docs.test"});
  // The list keeps document order and repeats: `camera` given twice is stored twice. Removing
  // duplicates in the reader would break this comparison, and the window kinds below expect the
  // same.
  EXPECT_EQ(c.webview->media, (std::vector<MediaKind>{MediaKind::Camera, MediaKind::Microphone, MediaKind::Camera}));
  // Initialised by position: executables, environment names, then the exit flag. The executables
  // show three accepted forms: a bare name, an absolute path and an `asset:` path.
  EXPECT_EQ(c.process, (ProcessGrant{{"git", "/usr/bin/env", "asset:/tool"}, {"PATH"}, true}));
  ASSERT_TRUE(c.windows.has_value());
  // Also by position: kinds, levels, maximum, overlay. The maximum of 0 in the document has to
  // arrive as 0 and must not be mistaken for a key that was left out.
  EXPECT_EQ(*c.windows, (WindowGrants{{WindowKind::Dialog, WindowKind::Overlay, WindowKind::Dialog},
                                      {WindowLevelGrant::Floating},
                                      0u,
                                      true}));
  // `windows` true grants windows without limits, but no overlays.
  EXPECT_EQ(parse_capabilities(*qel_util::json::parse(R"({"windows": true})")).capabilities.windows, WindowGrants{});
  // False leaves the optional empty, while true above fills it with a default WindowGrants. Code
  // that looks only at the contents would confuse no windows with unlimited windows.
  EXPECT_FALSE(parse_capabilities(*qel_util::json::parse(R"({"windows": false})")).capabilities.windows);
}

// The fixed records: allow-all is what an application without a
// capabilities file runs with, and the unrestricted test compares with it.
TEST(FixedCapabilities, AllowAllIsOneRecordComparedFieldByField) {
  const Capabilities all = allow_all_capabilities();
  EXPECT_TRUE(capabilities_eq(all, allow_all_capabilities()));
  // For hosts the wildcard has to be spelled out, because an empty host list grants no host.
  EXPECT_EQ(all.network.hosts, std::vector<std::string>{"*"});
  ASSERT_TRUE(all.webview.has_value());
  EXPECT_EQ(all.webview->hosts, std::vector<std::string>{"*"});
  // Schemes work the other way round: a present but empty list means every scheme, and only an
  // absent optional means none. Treating both lists alike would turn one of them into its
  // opposite.
  EXPECT_TRUE(all.open_url && all.open_url->empty());
  EXPECT_EQ(all.windows, WindowGrants{});
  // Allow-all leaves these fields empty. Adding an entry to them therefore makes a record differ
  // from allow-all, as the changes below show for `host_functions`, `fs_write` and `process`.
  EXPECT_TRUE(all.host_functions.empty() && all.fs_read.empty() && all.process == ProcessGrant{});
  EXPECT_TRUE(capabilities_eq(deny_all_capabilities(), Capabilities{}));

  // One flag, one list element, or one optional field's presence apart.
  const std::function<void(Capabilities&)> changes[] = {
      [](Capabilities& c) { c.speech = false; },
      [](Capabilities& c) { c.network.hosts.push_back("a.test"); },
      [](Capabilities& c) { c.network.sockets.push_back({"a", 1}); },
      [](Capabilities& c) { c.webview->media.push_back(MediaKind::Camera); },
      [](Capabilities& c) { c.webview.reset(); },
      [](Capabilities& c) { c.open_url.reset(); },
      [](Capabilities& c) { c.windows->max = 3; },
      [](Capabilities& c) { c.windows.reset(); },
      [](Capabilities& c) { c.process.exit = true; },
      [](Capabilities& c) { c.host_functions.push_back("*"); },
      [](Capabilities& c) { c.fs_write.push_back("/tmp"); },
      [](Capabilities& c) { c.network.http.push_back({.host = "a"}); },
      [](Capabilities& c) { c.webview->input = true; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    // The changes have no names, so the trace gives the position counted from zero: 4, for
    // example, is the reset of `webview`.
    SCOPED_TRACE(i);
    // A fresh record for each change keeps it the only difference. It is also needed for the
    // accesses to be valid: change 4 empties `webview` and change 12 writes through it, which on a
    // shared record would dereference an empty optional.
    Capabilities other = allow_all_capabilities();
    changes[i](other);
    // The comparison goes by fields, not by effect. Change 1 adds `a.test` next to `*`, which
    // covers no further host, and the records still count as different.
    EXPECT_FALSE(capabilities_eq(all, other));
    // A record that holds more than allow-all fails this too, for example after `fs_write` gains
    // `/tmp`.
    EXPECT_FALSE(grants_everything(other));
    // A record that differs from allow-all is restricted, and so is a pair
    // whose second record is.
    EXPECT_FALSE(is_unrestricted(GrantScope{.main = other}));
    EXPECT_FALSE(is_unrestricted(GrantScope{.main = all, .second = other}));
  }
  EXPECT_TRUE(grants_everything(all));
  EXPECT_TRUE(is_unrestricted(GrantScope{.main = all, .second = all}));
  // Giving no set is the opposite of giving an empty document: this scope is unrestricted, while
  // `scope_of("{}")` grants nothing.
  EXPECT_TRUE(is_unrestricted(GrantScope{}));
  // A document that spells out the allow-all values is allow-all.
  EXPECT_TRUE(is_unrestricted(scope_of(R"({"network": {"hosts": ["*"]}, "webview": {"hosts": ["*"]},
      "statusBar": true, "clipboard": true, "picker": true, "share": true, "speech": true, "notifications": true,
      "audio": true, "mediaLibrary": true, "application": true, "homeDir": true, "openUrl": true,
      "windows": true})")));
}

// The scheme is cut from the URL text and must pass in both sets. For `mailto:x` the main set
// allows every scheme, but the second lists only `https`, so the answer is no. Text without a
// scheme, such as `a.test`, is refused even where every scheme is granted, since there is nothing
// to match.
TEST(OpenUrlGrant, TheSchemeMustBeGrantedByEverySet) {
  struct Case {
    std::string_view name;
    std::string_view main;
    // With nullopt the main set decides alone. This differs from `{}`, which is a second set that
    // grants nothing and so refuses everything the main one allows.
    std::optional<std::string_view> second;
    std::string_view url;
    bool granted;
  };
  const Case cases[] = {
      {"no grant", "{}", std::nullopt, "https://a.test/", false},
      {"every scheme", R"({"openUrl": true})", std::nullopt, "mailto:someone", true},
      {"a listed scheme, in any case", R"({"openUrl": {"schemes": ["https"]}})", std::nullopt, "HTTPS://a.test/", true},
      {"an unlisted scheme", R"({"openUrl": {"schemes": ["https"]}})", std::nullopt, "mailto:someone", false},
      {"no scheme", R"({"openUrl": true})", std::nullopt, "a.test", false},
      {"the second set narrows", R"({"openUrl": true})", R"({"openUrl": {"schemes": ["https"]}})", "mailto:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_url_granted(scope_of(c.main, c.second), c.url), c.granted);
  }
  EXPECT_TRUE(open_url_granted(GrantScope{}, "tel:123"));
  // The message quotes the scheme and leaves out the rest of the URL: `someone` does not appear.
  // It is compared whole, so a change of wording has to be made here as well.
  EXPECT_EQ(open_url_denied_message("mailto:someone"),
            "openUrl: `mailto:` URLs are not granted: add `\"openUrl\": true` (or `mailto` to `\"openUrl\": { "
            "\"schemes\": [...] }`) to capabilities in qel.json");
}

TEST(NetworkGrant, HostPatternsOfEverySetDecide) {
  struct Case {
    std::string_view name;
    std::string_view main;
    std::optional<std::string_view> second;
    // A host listed under `hosts` is open to any method, which is why DELETE passes in the first
    // row. None of these documents has `http` rules.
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
    // The URL is passed both as text and parsed, so the two arguments must come from the same
    // string.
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
    // The expected answers are filled by position, and the rows must keep this order. In the row
    // whose second set has only `clipboard`, they read true, false, false, false: both sets give
    // the clipboard, but input is missing from the second.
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
      {"second set with the section but no input", R"({"webview": {"input": true}})", R"({"webview": {}})", false,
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
  // Also asks for the picker, audio and notifications, which the table above does not cover.
  EXPECT_TRUE(clipboard_granted(all) && status_bar_granted(all) && application_granted(all) && picker_granted(all) &&
              audio_granted(all) && notifications_granted(all));
  // This predicate therefore cannot simply answer yes for an unrestricted scope as the others do.
  // It agrees with allow-all, where setting `input` makes the record a different one.
  EXPECT_FALSE(webview_input_granted(all));
}

// A URL can be granted in two ways, by a listed host or by matching the origin passed in. The
// second way counts only if the sets carry `runtimeOrigin`.
TEST(WebViewUrlGrant, TheOwnOriginCountsOnlyWithTheRuntimeOriginGrant) {
  struct Case {
    std::string_view name;
    std::string_view main;
    std::string_view url;
    // The origin of the running application as text, or nullopt when there is none, in which case
    // only the host list can grant.
    std::optional<std::string_view> origin;
    bool granted;
  };
  // The two documents each open just one way: this one lists no host, and the next lacks
  // `runtimeOrigin`. A granted row thus shows which way was taken.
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
  EXPECT_FALSE(webview_url_granted(scope_of(kRuntime, R"({"webview": {}})"), "https://app.test/",
                                   "https://app.test"));
}

// The page origins and same-origin answers a standard URL implementation
// gives (recorded once by testdata/record_url_origins.mjs) against ours and
// against the web-view rule; where the rule decides otherwise the
// recording says so and why.
TEST(WebViewUrlGrant, OriginsAgreeWithTheRecordedStandardOnes) {
  // The rows come from the included file and are filled by position, so the order of these fields
  // must match the order of the values there.
  struct Recorded {
    std::string_view page;
    std::string_view allowed;
    std::string_view origin;
    bool same_origin;
    // Kept apart from `same_origin` because the web-view rule may decide otherwise than the plain
    // comparison of origins.
    bool granted;
    std::string_view why_different;
  };
  // The include is expanded inside the braces, so the file has to consist of initialisers for
  // Recorded and nothing that needs a scope of its own.
  const Recorded recorded[] = {
#include "qel_core/access/testdata/url_origins.inc"
  };
  // No hosts are listed, so the answer rests on the origin alone and can be set against the
  // recording.
  const GrantScope scope = scope_of(R"({"webview": {"runtimeOrigin": true}})");
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(r.page);
    auto page = url::parse(r.page);
    ASSERT_TRUE(page.has_value());
    // Compares the serialised text, so the spelling of the origin is checked, not only whether two
    // origins are equal.
    EXPECT_EQ(page->origin().serialize(), r.origin);
    auto allowed = url::parse(r.allowed);
    ASSERT_TRUE(allowed.has_value());
    // Tests the URL code by itself, without any grant. If this passes and the next check fails,
    // the difference lies in the web-view rule.
    EXPECT_EQ(page->origin().same_origin(allowed->origin()), r.same_origin);
    // The allowed URL takes the place of the run-time origin and is handed over as unparsed text.
    // A failure prints the recorded reason for a deviating row.
    EXPECT_EQ(webview_url_granted(scope, r.page, r.allowed), r.granted) << r.why_different;
  }
}

}  // namespace
}  // namespace qel_core::access

// The grant check of media sources, by source form and grants.
#include "qel_core/commands/media_grant.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "qel_util/json.h"

namespace qel_core::commands {
namespace {

access::GrantScope media_scope(std::string_view document) {
  return access::GrantScope{.main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities};
}

// "granted", "granted as {text}", "none" or "refused".
std::string media_outcome(const MediaGrant& grant) {
  if (std::holds_alternative<NoSource>(grant)) return "none";
  if (std::holds_alternative<Refused>(grant)) return "refused";
  const auto& granted = std::get<Granted>(grant);
  return granted.rewritten ? "granted as " + *granted.rewritten : "granted";
}

// One source under its grants, and the outcome expected.
struct Case {
  const access::GrantScope& grants;
  std::string source;
  std::optional<std::string_view> page;
  std::string expected;
};

void expect_outcomes(std::span<const Case> cases, const access::ReadRoots& roots) {
  for (const Case& c : cases) {
    EXPECT_EQ(media_outcome(grant_media_source(c.grants, roots, c.source, c.page)), c.expected)
        << c.source << (c.page ? " on " + std::string(*c.page) : "");
  }
}

TEST(MediaGrant, EachSourceFormUnderTheGrants) {
  const access::GrantScope grants = media_scope(R"({"network": {"hosts": ["cdn.test"]}, "fs": {"read": ["/music"]}})");
  const access::GrantScope media = media_scope(R"({"mediaLibrary": true})");
  const access::GrantScope everything{};
  const access::ReadRoots roots{.manifest = {"/music"}, .package = std::nullopt};
  const Case cases[] = {
      {grants, "", std::nullopt, "none"},
      {grants, "asset:/img/a.png", std::nullopt, "granted"},
      {grants, "ASSET:/img/a.png", std::nullopt, "granted"},
      {grants, "asset:/a/../b", std::nullopt, "refused"},
      {grants, "asset:/a/%2E%2E/b", std::nullopt, "refused"},
      {grants, "asset:/a/.%2e/b", std::nullopt, "refused"},
      {grants, "asset:/a%2fb", std::nullopt, "refused"},
      {grants, "asset:/a%20b.png", std::nullopt, "granted"},
      {grants, "asset:img.png", std::nullopt, "refused"},
      {grants, "asset:", std::nullopt, "refused"},
      {everything, "asset:/a/../b", std::nullopt, "granted"},
      {grants, "data:audio/wav;base64,AAAA", std::nullopt, "granted"},
      {grants, "blob:https://app.test/1", std::nullopt, "granted"},
      {grants, "content://media/external/audio/7", std::nullopt, "refused"},
      {media, "content://media/external/audio/7", std::nullopt, "granted"},
      {everything, "content://media/external/audio/7", std::nullopt, "granted"},
      {grants, "/music/a.wav", std::nullopt, "granted"},
      {grants, "/musicals/a.wav", std::nullopt, "refused"},
      {grants, "/music/../etc/a.wav", std::nullopt, "refused"},
      {grants, "file:///music/a%20b.wav", std::nullopt, "granted as /music/a b.wav"},
      {grants, "file://server/music/a.wav", std::nullopt, "refused"},
      // With a page, a rooted path is a reference on the page's host, and a
      // drive path reads as a URL of the scheme "C".
      {grants, "/music/a.wav", "https://app.test/", "granted"},
      {grants, "C:/music/a.wav", "https://app.test/", "refused"},
      {grants, "https://cdn.test/a.mp3", std::nullopt, "granted"},
      {grants, "HTTPS://CDN.test/a.mp3", std::nullopt, "granted as https://cdn.test/a.mp3"},
      {grants, "https://other.test/a.mp3", std::nullopt, "refused"},
      {grants, "ftp://cdn.test/a.mp3", std::nullopt, "refused"},
      {grants, "//cdn.test/a.mp3", std::nullopt, "refused"},
      {grants, "//cdn.test/a.mp3", "https://app.test/page", "granted as https://cdn.test/a.mp3"},
      {grants, "//other.test/a.mp3", "https://app.test/page", "refused"},
      {grants, "sounds/a.mp3", std::nullopt, "refused"},
      {grants, "sounds/a.mp3", "https://app.test/", "granted"},
      {grants, "   ", std::nullopt, "granted"},
      {everything, "sounds/a.mp3", std::nullopt, "refused"},
      {everything, "ftp://h/x", std::nullopt, "refused"},
      {everything, "wss://h/x", std::nullopt, "refused"},
      {everything, "WS://h/x", std::nullopt, "refused"},
      {everything, "/music/a.wav", std::nullopt, "granted"},
      {everything, "/etc/a.wav", std::nullopt, "refused"},
  };
  expect_outcomes(cases, roots);
}

// WebSocket addresses (refused: no media loader opens one, even where the
// network grant reaches them) and addresses whose authority the light split
// cannot read, under grants that name hosts, rules or every host.
TEST(MediaGrant, SocketAddressesAndUnreadableAuthoritiesUnderRestrictedGrants) {
  const access::GrantScope hosts = media_scope(R"({"network": {"hosts": ["cdn.test"]}})");
  const access::GrantScope wss_rule = media_scope(
      R"({"network": {"http": [{"host": "live.test", "schemes": ["wss"], "pathPrefixes": ["/feed"]}]}})");
  const access::GrantScope any_https = media_scope(R"({"network": {"http": [{"host": "*", "schemes": ["https"]}]}})");
  const access::GrantScope every_host = media_scope(R"({"network": {"hosts": ["*"]}})");
  access::GrantScope narrowed = hosts;
  narrowed.second = media_scope(R"({"network": {"hosts": ["other.test"]}})").main;
  const Case cases[] = {
      {hosts, "ws://cdn.test/live", std::nullopt, "refused"},
      {hosts, "WSS://CDN.test/live", std::nullopt, "refused"},
      {hosts, " wss://cdn.test/live", std::nullopt, "refused"},
      {hosts, "https://cdn.test/live", std::nullopt, "granted"},
      {hosts, "wss://elsewhere.test/live", std::nullopt, "refused"},
      {narrowed, "wss://cdn.test/live", std::nullopt, "refused"},
      {wss_rule, "wss://live.test/feed/1", std::nullopt, "refused"},
      {wss_rule, "ws://live.test/feed/1", std::nullopt, "refused"},
      {wss_rule, "wss://live.test/feeds", std::nullopt, "refused"},
      {wss_rule, "wss://live.test/feed/../admin", std::nullopt, "refused"},
      {wss_rule, "//live.test/feed/1", "wss://app.test/", "refused"},
      // A backslash before the query, a control byte or an unusual host
      // character: granted only where the scheme reaches every host, and
      // then as written.
      {hosts, "https://cdn.test\\a.png", std::nullopt, "refused"},
      {any_https, "https://cdn.test\\a.png", std::nullopt, "granted"},
      {any_https, "https://a b/x.png", std::nullopt, "granted"},
      {any_https, "wss://a b/x", std::nullopt, "refused"},
      {every_host, "wss://a b/x", std::nullopt, "refused"},
      {every_host, "https://a b/x", std::nullopt, "granted"},
      {hosts, "ht\ttps://cdn.test/a.png", std::nullopt, "refused"},
      {any_https, "ht\ttps://cdn.test/a.png", std::nullopt, "granted"},
      // Scheme-relative, such a reference takes the page's scheme.
      {any_https, "//cdn.test\\a.png", "https://app.test/", "granted"},
      {any_https, "//cdn.test\\a.png", "wss://app.test/", "refused"},
      {any_https, "//cdn.test\\a.png", std::nullopt, "refused"},
      // A host the light split reads but the parser refuses.
      {every_host, "//a b/x.png", "https://app.test/", "refused"},
  };
  expect_outcomes(cases, {});
}

TEST(MediaGrant, ALocalFileNeedsTheRootsOfEverySetThatNamesThem) {
  const access::GrantScope grants = media_scope(R"({"fs": {"read": ["/music"]}})");
  const access::ReadRoots narrower{.manifest = {"/music"}, .package = std::vector<std::string>{"/music/shared"}};
  const access::ReadRoots none_in_package{.manifest = {"/music"}, .package = std::vector<std::string>{}};
  EXPECT_EQ(media_outcome(grant_media_source(grants, narrower, "/music/shared/a.wav")), "granted");
  EXPECT_EQ(media_outcome(grant_media_source(grants, narrower, "/music/a.wav")), "refused");
  EXPECT_EQ(media_outcome(grant_media_source(grants, none_in_package, "/music/a.wav")), "refused");
}

// testdata/media_sources.json holds what Node 20's URL class made of each
// source (media_sources.mjs, run once): the resolver answers the same
// serialisation under a grant of every host.
TEST(MediaGrant, RewrittenSourcesMatchTheOutsideParser) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/commands/testdata/media_sources.json");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const auto rows = qel_util::json::parse(text);
  ASSERT_TRUE(rows && rows->is_array());
  const access::GrantScope every_host = media_scope(R"({"network": {"hosts": ["*"]}})");
  size_t checked = 0;
  for (const qel_util::JsonValue& row : *rows->as_array()) {
    const std::string source = *row.get("source")->as_string();
    const std::string page = *row.get("page")->as_string();
    const std::string href = *row.get("href")->as_string();
    if (!source.starts_with("http") && !source.starts_with("HTTP") && !source.starts_with("//")) continue;
    const std::string expected = href == source ? "granted" : "granted as " + href;
    EXPECT_EQ(media_outcome(grant_media_source(every_host, {}, source, page)), expected) << source;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

// The roots are canonical, as the grant reader makes them; a path is
// judged through the links on its way.
TEST(MediaGrant, ALinkOutOfAGrantedFolderIsRefused) {
  namespace fs = std::filesystem;
  const fs::path base = fs::canonical(fs::temp_directory_path()) / ("media-grant-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "music" / "inner");
  fs::create_directories(base / "private");
  std::ofstream(base / "private" / "secret.wav") << "x";
  std::ofstream(base / "music" / "inner" / "a.wav") << "a";
  fs::create_symlink(base / "private", base / "music" / "out");
  fs::create_symlink(base / "music" / "inner", base / "music" / "in");
  const access::GrantScope grants = media_scope(R"({"fs": {"read": ["/"]}})");
  const access::ReadRoots roots{.manifest = {(base / "music").string()}, .package = std::nullopt};
  const std::string music = (base / "music").string();
  EXPECT_EQ(media_outcome(grant_media_source(grants, roots, music + "/out/secret.wav")), "refused");
  EXPECT_EQ(media_outcome(grant_media_source(grants, roots, "file://" + music + "/out/secret.wav")), "refused");
  EXPECT_EQ(media_outcome(grant_media_source(grants, roots, music + "/inner/a.wav")), "granted");
  // A link that stays inside is answered with the path it leads to.
  EXPECT_EQ(media_outcome(grant_media_source(grants, roots, music + "/in/a.wav")),
            "granted as " + music + "/inner/a.wav");
  // A file that does not exist yet keeps its missing tail.
  EXPECT_EQ(media_outcome(grant_media_source(grants, roots, music + "/new.wav")), "granted");
  fs::remove_all(base);
}

}  // namespace
}  // namespace qel_core::commands

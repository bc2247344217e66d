// The package feed: the document's reader, and the package host checking a
// loopback feed and landing the offered package as "next.qelpkg" in the
// updates folder, resuming what an earlier attempt left.
#include "qel_engine/updates/package_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/updates/choice.h"
#include "qel_engine/updates/updater_host.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_engine::updates {
namespace {

namespace element = qel_core::element;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TricklingServer;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PackageFeed, ReadsTheDocumentOrSaysWhatIsWrong) {
  EXPECT_EQ(parse_feed(bytes_of(R"({"version":"1.2.0","build":42,"url":"p.qelpkg","notes":"fixes","size":9,"x":1})")),
            (FeedEntry{"1.2.0", 42, "p.qelpkg", "fixes", 9}));
  EXPECT_EQ(parse_feed(bytes_of(R"({"version":"1.2.0","build":0,"url":"p","notes":null,"size":null})")),
            (FeedEntry{"1.2.0", 0, "p", std::nullopt, std::nullopt}));
  const std::pair<const char*, const char*> refused[] = {
      {"[]", "package feed: expected an object"},
      {"{", "package feed: "},
      {R"({"build":1,"url":"p"})", "package feed: `version`: expected a string"},
      {R"({"version":"1.0","build":1,"url":"p"})", "package feed: `version` \"1.0\": "},
      {R"({"version":"1.0.0","build":-1,"url":"p"})", "package feed: `build`: expected a whole number"},
      {R"({"version":"1.0.0","build":1.5,"url":"p"})", "package feed: `build`: expected a whole number"},
      {R"({"version":"1.0.0","build":1,"url":""})", "package feed: `url`: expected a non-empty string"},
      {R"({"version":"1.0.0","build":1,"url":"p","notes":3})", "package feed: `notes`: expected a string or null"},
      {R"({"version":"1.0.0","build":1,"url":"p","size":"9"})", "package feed: `size`: expected a whole number"},
  };
  for (const auto& [text, prefix] : refused) {
    auto read = parse_feed(bytes_of(text));
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().starts_with(prefix)) << text << " gave " << read.error();
  }
  EXPECT_EQ(parse_feed(std::vector<uint8_t>(kMaxFeedBytes + 1, ' ')).error(), kFeedTooLarge);
}

// The package's address comes from the feed, another machine's answer: its
// host is read as a URL parser reads it, not from how the text begins.
TEST(PackageFeed, APackageAddressIsFetchedOnlyOverHttpsOrFromThisMachine) {
  const struct {
    const char* url;
    bool allow_http;
    bool fetched;
  } cases[] = {
      {"https://example.com/p.qelpkg", false, true},
      {"http://127.0.0.1:8080/p.qelpkg", false, true},
      {"http://localhost/p.qelpkg", false, true},
      {"http://localhost:80@example.com/p.qelpkg", false, false},
      {"http://127.0.0.1.example.com/p.qelpkg", false, false},
      {"http://example.com/p.qelpkg", false, false},
      {"http://example.com/p.qelpkg", true, true},
      {"ftp://localhost/p.qelpkg", true, false},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> refused = check_package_url(c.url, c.allow_http);
    EXPECT_EQ(!refused, c.fetched) << c.url;
    if (refused) {
      EXPECT_EQ(*refused, fmt::format("\"{}\" is not an https:// URL", c.url));
    }
  }
}

std::string feed_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signed package fixtures of the start-up choice: build 2 and build 3
// of dev.qel.scenario, under root a.
std::string feed_fixture(std::string_view name) {
  return feed_read_file(std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/testdata" / name);
}
std::string root_key() {
  return feed_read_file(std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key");
}

// An answer whose body ends where the connection closes: no length.
std::string unmeasured(const std::string& body) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body; }

struct FeedHost : ::testing::Test {
  std::string package = feed_fixture("runs.qelpkg");
  std::string feed_build = "2";
  std::string feed_size = std::to_string(feed_fixture("runs.qelpkg").size());
  std::string feed_extra;
  // What the package address answers; the whole file by default, a range
  // for a resumed request.
  std::function<std::string(const RoutingServer::Request&)> serve_package = [this](const RoutingServer::Request& r) {
    if (auto range = r.headers.find("range"); range != r.headers.end()) {
      const size_t from = std::stoul(range->second.substr(6));
      return RoutingServer::answer(
          206, {fmt::format("Content-Range: bytes {}-{}/{}", from, package.size() - 1, package.size())},
          package.substr(from));
    }
    return RoutingServer::answer(200, {}, package);
  };
  qel_engine::testing::TempDir appdata;
  RoutingServer server{[this](const RoutingServer::Request& r) {
    if (r.target == "/feed") {
      return RoutingServer::answer(200, {},
                                   fmt::format(R"({{"version":"1.1.0","build":{},"url":"/pkg/a.qelpkg","size":{}{}}})",
                                               feed_build, feed_size, feed_extra));
    }
    if (r.target != "/pkg/a.qelpkg") return RoutingServer::answer(404);
    return serve_package(r);
  }};

  std::shared_ptr<UpdaterHost> host(std::string config, std::optional<uint64_t> running_build = std::nullopt) {
    UpdaterHostSetup setup;
    setup.appdata = appdata.path();
    SharedPackageInfo running;
    if (running_build) {
      running = std::make_shared<const PackageInfo>(PackageInfo{"dev.qel.scenario", "", "1.0.5", "", *running_build});
    }
    auto bytes = std::make_shared<const std::vector<uint8_t>>(config.begin(), config.end());
    return std::make_shared<UpdaterHost>(std::move(bytes), nullptr, std::move(running), std::move(setup));
  }
  // A host of `setup` (over this folder) holding the offer of a feed that
  // names no size, whose package comes from `trickling`.
  std::unique_ptr<UpdaterHost> unsized_offer(const TricklingServer& trickling, const std::string& config_text,
                                             UpdaterHostSetup setup) {
    setup.appdata = appdata.path();
    auto bytes = std::make_shared<const std::vector<uint8_t>>(config_text.begin(), config_text.end());
    auto updater = std::make_unique<UpdaterHost>(std::move(bytes), nullptr, nullptr, std::move(setup));
    feed_size = "null";
    serve_package = [&trickling](const RoutingServer::Request&) {
      return RoutingServer::answer(302, {"Location: " + trickling.url("/p")}, "");
    };
    EXPECT_TRUE(updater->check_package_feed(server.url("/feed")).offer);
    return updater;
  }
  std::string config(std::string_view extra = "", std::string_view packages_extra = "") const {
    return fmt::format(
        R"({{"id":"dev.qel.scenario","version":"1.0.0","github":"o/r"{},"packages":{{"roots":["{}"]{}}}}})", extra,
        root_key(), packages_extra);
  }
  std::filesystem::path updates() const { return appdata.path() / "dev.qel.scenario" / "updates"; }
  static std::string read(const std::filesystem::path& path) { return feed_read_file(path); }
  // The download's outcome: "landed" or the rejection's text.
  std::string download(const std::string& config_text) {
    auto updater = host(config_text);
    element::PackageCheck check = updater->check_package_feed(server.url("/feed"));
    if (!check.offer) return "no offer: " + check.error;
    auto done = updater->download_package(nullptr);
    return done ? "landed" : done.error().text;
  }
};

TEST_F(FeedHost, ANewerPackageIsOfferedAndLandsAsTheNextPackage) {
  auto updater = host(config());
  element::PackageCheck check = updater->check_package_feed(server.url("/feed"));
  ASSERT_EQ(check.status, element::PackageCheck::Status::Checked) << check.error;
  EXPECT_EQ(check.offer, (element::OfferedPackage{"1.1.0", 2, std::nullopt, package.size()}));

  std::vector<uint64_t> received;
  ASSERT_TRUE(updater->download_package([&](element::PackageProgress p) {
    received.push_back(p.received);
    EXPECT_EQ(p.total, package.size());
  }));
  EXPECT_EQ(read(updates() / "next.qelpkg"), package);
  EXPECT_FALSE(std::filesystem::exists(updates() / "next-2.qelpkg.part"));
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), package.size());
}

TEST_F(FeedHost, AnEarlierPartIsResumedAndPartsOfOtherBuildsGo) {
  appdata.write("dev.qel.scenario/updates/next-2.qelpkg.part", package.substr(0, 100));
  appdata.write("dev.qel.scenario/updates/next-6.qelpkg.part", "old");
  auto updater = host(config());
  ASSERT_TRUE(updater->check_package_feed(server.url("/feed")).offer);
  ASSERT_TRUE(updater->download_package(nullptr));
  EXPECT_EQ(read(updates() / "next.qelpkg"), package);
  EXPECT_FALSE(std::filesystem::exists(updates() / "next-6.qelpkg.part"));
  EXPECT_EQ(server.requests().back().headers["range"], "bytes=100-");
}

TEST_F(FeedHost, NothingNewerIsNoOfferAndTheDownloadIsRefused) {
  struct Case {
    std::string config;
    std::optional<uint64_t> running;
  };
  // The shipped build (1 when absent) or the running package's build.
  for (const Case& c : {Case{config(R"(,"build":2)"), std::nullopt}, Case{config(), 2}, Case{config(), 9}}) {
    auto updater = host(c.config, c.running);
    element::PackageCheck check = updater->check_package_feed(server.url("/feed"));
    EXPECT_EQ(check.status, element::PackageCheck::Status::Checked) << c.config;
    EXPECT_FALSE(check.offer) << c.config;
    auto refused = updater->download_package(nullptr);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().no_offer);
  }
  EXPECT_FALSE(std::filesystem::exists(updates()));
}

TEST_F(FeedHost, ChecksThatCannotRunSayWhy) {
  const auto failed = [](const element::PackageCheck& check) {
    return check.status == element::PackageCheck::Status::Failed ? check.error : "not failed";
  };
  EXPECT_EQ(host("")->check_package_feed(std::nullopt).status, element::PackageCheck::Status::NoPackageUpdates);
  EXPECT_EQ(host(R"({"id":"a","version":"1.0.0","github":"o/r"})")->check_package_feed(server.url("/feed")).status,
            element::PackageCheck::Status::NoPackageUpdates);
  EXPECT_EQ(failed(host(config())->check_package_feed(std::nullopt)), kNoFeedAddress);
  EXPECT_EQ(failed(host(config())->check_package_feed("http://feed.example/f")),
            "\"http://feed.example/f\" is not an https:// URL");
  EXPECT_EQ(failed(host(config())->check_package_feed(server.url("/missing"))), "package feed: HTTP 404");
  feed_build = "\"x\"";
  EXPECT_TRUE(failed(host(config())->check_package_feed(server.url("/feed"))).starts_with("package feed: `build`"));

  // No configuration at all: nothing to check.
  UpdaterHost bare(nullptr, nullptr);
  EXPECT_EQ(bare.check_package_feed(std::nullopt).status, element::PackageCheck::Status::NoConfiguration);
}

TEST_F(FeedHost, ASecondDownloadWhileOneRunsIsRefused) {
  std::atomic<bool> serving{false};
  RoutingServer slow([&](const RoutingServer::Request& r) {
    if (r.target == "/feed") {
      return RoutingServer::answer(200, {}, R"({"version":"1.1.0","build":2,"url":"/p"})");
    }
    serving = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return RoutingServer::answer(200, {}, package);
  });
  auto updater = host(config());
  ASSERT_TRUE(updater->check_package_feed(slow.url("/feed")).offer);
  std::thread first([&] { EXPECT_TRUE(updater->download_package(nullptr)); });
  while (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto second = updater->download_package(nullptr);
  first.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, kDownloadRunning);
  EXPECT_EQ(read(updates() / "next.qelpkg"), package);
}

TEST_F(FeedHost, WithoutAFolderNothingDownloads) {
  UpdaterHostSetup setup;  // no APPDATA
  const std::string text = config();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  UpdaterHost homeless(bytes, nullptr, nullptr, std::move(setup));
  ASSERT_TRUE(homeless.check_package_feed(server.url("/feed")).offer);
  EXPECT_EQ(homeless.download_package(nullptr).error().text, kNoUpdatesFolder);
}

// A hostile or broken server: every download that could not become the
// next package is refused with its reason as soon as that is known, and
// leaves no part file and no next package; the installed package stays.
TEST_F(FeedHost, ADownloadLandsOnlyWhenTheNextStartWouldTakeIt) {
  const std::string good = package;
  std::string tampered = good;
  tampered[tampered.size() - 100] ^= 0x01;
  const std::string size = std::to_string(good.size());
  const std::string big(64 * 1024, 'x');
  struct Case {
    const char* name;
    std::string feed_size;  // "null": none
    std::function<std::string(const RoutingServer::Request&)> answer;
    std::string packages_extra;
    std::string outcome;
  };
  const Case cases[] = {
      {"more than the feed's size", "1000", [&](const auto&) { return RoutingServer::answer(200, {}, good); }, "",
       "the package passes 1000 bytes, the most the feed named"},
      {"more than the answer announced, without a feed size", "null",
       [&](const auto&) { return RoutingServer::answer(200, {}, big); }, R"(,"maxSize":4096)",
       "the package passes 4096 bytes, the most a package may have"},
      {"an endless answer without any length", "null", [&](const auto&) { return unmeasured(big); },
       R"(,"maxSize":4096)", "the package passes 4096 bytes, the most a package may have"},
      {"an answer without length that ends early", "null",
       [&](const auto&) { return unmeasured(good.substr(0, good.size() - 10)); }, "",
       "the downloaded package is refused: not a valid qel package: the file table does not match the data"},
      {"a damaged package", size, [&](const auto&) { return RoutingServer::answer(200, {}, tampered); }, "",
       "the downloaded package is refused: the signature does not verify"},
      {"junk of the right size", size,
       [&](const auto&) { return RoutingServer::answer(200, {}, std::string(good.size(), 'j')); }, "",
       "the downloaded package is refused: not a valid qel package: bad magic"},
      {"a package of another app", std::to_string(feed_fixture("other_app.qelpkg").size()),
       [&](const auto&) { return RoutingServer::answer(200, {}, feed_fixture("other_app.qelpkg")); }, "",
       "the downloaded package is refused: it is dev.qel.other, the app is dev.qel.scenario"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(appdata.path() / "dev.qel.scenario");
    feed_size = c.feed_size;
    serve_package = c.answer;
    EXPECT_EQ(download(config("", c.packages_extra)), c.outcome);
    EXPECT_FALSE(std::filesystem::exists(updates() / "next.qelpkg"));
    EXPECT_FALSE(std::filesystem::exists(updates() / "next-2.qelpkg.part"));
  }
}

// A resumed download that the server calls complete (416) is checked like
// any other: a part that is not the whole package is refused and removed,
// so the next attempt starts over; the whole one lands.
TEST_F(FeedHost, ARangeAnswerOfCompleteIsCheckedLikeAnyFile) {
  serve_package = [](const RoutingServer::Request&) { return RoutingServer::answer(416); };
  feed_size = "null";
  appdata.write("dev.qel.scenario/updates/next-2.qelpkg.part", package.substr(0, package.size() - 10));
  EXPECT_EQ(download(config()),
            "the downloaded package is refused: not a valid qel package: the file table does not match the data");
  EXPECT_FALSE(std::filesystem::exists(updates() / "next-2.qelpkg.part"));
  appdata.write("dev.qel.scenario/updates/next-2.qelpkg.part", package);
  EXPECT_EQ(download(config()), "landed");
  EXPECT_EQ(read(updates() / "next.qelpkg"), package);
}

// Whatever is planted in the part file's place that is not a file of its
// own (a link, a folder, a pipe, a second name of another file) is removed
// as itself and the download starts over: it lands at once, nothing is
// written through the planted name, and the file outside keeps its bytes.
TEST_F(FeedHost, APlantedPartIsRemovedAndTheDownloadStartsOver) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& part, const fs::path& outside)> plant;
  };
  const Case cases[] = {
      {"a link", [](const fs::path& part, const fs::path& outside) { fs::create_symlink(outside, part); }},
      {"a dangling link",
       [](const fs::path& part, const fs::path& outside) { fs::create_symlink(outside.string() + ".gone", part); }},
      {"a folder",
       [](const fs::path& part, const fs::path&) {
         fs::create_directories(part / "inner");
         std::ofstream(part / "inner" / "file") << "x";
       }},
      {"a named pipe", [](const fs::path& part, const fs::path&) { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }},
      {"a hard link to another file",
       [](const fs::path& part, const fs::path& outside) { fs::create_hard_link(outside, part); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(updates());
    fs::create_directories(updates());
    appdata.write("outside.txt", "keep me");
    const fs::path part = updates() / "next-2.qelpkg.part";
    c.plant(part, appdata.path() / "outside.txt");
    EXPECT_EQ(download(config()), "landed");
    EXPECT_EQ(read(updates() / "next.qelpkg"), package);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    EXPECT_EQ(read(appdata.path() / "outside.txt"), "keep me");
    EXPECT_FALSE(fs::exists(appdata.path() / "outside.txt.gone"));
  }
}

// A feed or a package that trickles in (one byte every 100 ms, never
// stalled) is rejected once it misses its pace, with the reason, and the
// host is free for the next attempt rather than "already running".
TEST_F(FeedHost, ATricklingFeedOrPackageIsRejectedByItsPace) {
  TricklingServer trickling(1 << 20);
  UpdaterHostSetup setup;
  setup.appdata = appdata.path();
  setup.feed_pace = Pace{0, std::chrono::seconds(60), std::chrono::seconds(1)};
  setup.package_pace = Pace{1024, std::chrono::seconds(1), std::nullopt};
  const std::string text = config();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  UpdaterHost updater(bytes, nullptr, nullptr, setup);
  const auto began = std::chrono::steady_clock::now();
  element::PackageCheck feed = updater.check_package_feed(trickling.url("/feed"));
  EXPECT_EQ(feed.status, element::PackageCheck::Status::Failed);
  EXPECT_EQ(feed.error, "package feed: download not done after 1s");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));

  // The offer comes from a feed that answers; its package trickles.
  feed_extra = "";
  feed_size = std::to_string(1 << 20);
  serve_package = [&](const RoutingServer::Request&) {
    return RoutingServer::answer(302, {"Location: " + trickling.url("/p")}, "");
  };
  ASSERT_TRUE(updater.check_package_feed(server.url("/feed")).offer);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto done = updater.download_package(nullptr);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with("download too slow (")) << done.error().text;
    EXPECT_TRUE(done.error().text.ends_with(" bytes in 1s, at least 1024 needed)")) << done.error().text;
  }
  EXPECT_FALSE(std::filesystem::exists(updates() / "next.qelpkg"));
}

// A feed that names no size gives its package the deadline of the most a
// package may hold (the configuration's `maxSize`, here 1 GiB at 1 GiB a
// second: 1 s, where the largest package, 2 GiB, would give 2 s), and a
// second download meanwhile is refused as already running.
TEST_F(FeedHost, APackageOfNoNamedSizeHasTheDeadlineOfTheLargest) {
  TricklingServer trickling(uint64_t{1} << 30, 120);
  UpdaterHostSetup setup;
  setup.package_deadline = SizedDeadline{std::chrono::seconds(0), uint64_t{1} << 30};
  auto updater = unsized_offer(trickling, config("", ",\"maxSize\":1073741824"), setup);
  const auto began = std::chrono::steady_clock::now();
  std::thread first([&] {
    auto done = updater->download_package(nullptr);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "download not done after 1s");
  });
  // Meanwhile another download is refused at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto second = updater->download_package(nullptr);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, kDownloadRunning);
  first.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
}

// A feed that names no size gives its package no more time than the
// answer's announced length allows: 24,000 bytes at 12,000 B/s is 2 s,
// where the largest package (2 GiB) would give two days. The server sends
// them at 1,200 B/s, above the least rate, and would take 20 s.
TEST_F(FeedHost, APackageOfNoNamedSizeHasTheDeadlineItsAnnouncedLengthGives) {
  TricklingServer trickling(24000, 120);
  UpdaterHostSetup setup;
  setup.package_pace = Pace{600, std::chrono::seconds(1), std::nullopt};
  setup.package_deadline = SizedDeadline{std::chrono::seconds(0), 12000};
  auto updater = unsized_offer(trickling, config(), setup);
  const auto began = std::chrono::steady_clock::now();
  auto done = updater->download_package(nullptr);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "download not done after 2s");
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(updates() / "next.qelpkg"));
}

// A feed may carry a signed revocation list: the updater stores it when a
// root signed it and its sequence is above the stored one, and from then
// on the download check and the start refuse what it revokes.
TEST_F(FeedHost, ASignedRevocationListFromTheFeedIsStoredWhenNewer) {
  qel_testing::CapturingLogger logger;
  const auto list = [](std::string_view name) { return feed_fixture(name); };
  const auto store = [&] { return read(updates() / "trust" / "qel-trust.json"); };
  const auto body_of = [](const std::string& json) {
    auto value = qel_util::json::parse(json);
    return std::string(*value->get("body")->as_string());
  };
  const auto check = [&](const std::string& revocations) {
    feed_extra = ",\"revocations\":" + revocations;
    element::PackageCheck answer = host(config())->check_package_feed(server.url("/feed"));
    return answer.status == element::PackageCheck::Status::Failed ? answer.error : std::string("checked");
  };

  EXPECT_EQ(check(list("list_sequence_2.json")), "checked");
  EXPECT_NE(store().find(body_of(list("list_sequence_2.json"))), std::string::npos);
  EXPECT_EQ(check(list("list_sequence_4.json")), "checked");
  EXPECT_NE(store().find(body_of(list("list_sequence_4.json"))), std::string::npos);
  // An older list is kept out, and the same list again changes nothing.
  EXPECT_EQ(check(list("list_sequence_2.json")), "checked");
  EXPECT_EQ(check(list("list_sequence_4.json")), "checked");
  EXPECT_EQ(check("null"), "checked");
  EXPECT_EQ(logger.lines, (std::vector<std::string>{
                              "INFO qel_engine::updates: updates: stored revocation list 2 from the package feed",
                              "INFO qel_engine::updates: updates: stored revocation list 4 from the package feed",
                              "WARN qel_engine::updates: updates: the package feed's revocation list is kept out: "
                              "revocation list 2 is not newer than list 4"}));
  EXPECT_NE(store().find(body_of(list("list_sequence_4.json"))), std::string::npos);

  // A list that no root signed, or whose signature fails, fails the check
  // and is not stored.
  std::string forged = list("list_sequence_2.json");
  char& letter = forged[forged.find("\"signature\": \"") + 20];
  letter = letter == 'A' ? 'B' : 'A';
  EXPECT_EQ(check(forged), "package feed: `revocations`: the signature does not verify");
  EXPECT_EQ(check(read(std::filesystem::path(QEL_SOURCE_DIR) /
                       "src/qel_package/package/testdata/list_revoked_good_package.json")),
            "package feed: `revocations`: signed by key `da20c152db42f412`, which is not trusted");
  EXPECT_EQ(check("{\"body\": 1}"),
            "package feed: `revocations`: expected null or an object of the strings `body`, `signer`, `signature`");
  EXPECT_NE(store().find(body_of(list("list_sequence_4.json"))), std::string::npos);

  // The stored list revokes the release key: the download is refused, and
  // so is an installed package at the next start.
  feed_extra.clear();
  EXPECT_EQ(download(config()), "the downloaded package is refused: revoked: release key 637148d4f0ab7e40");
  EXPECT_FALSE(std::filesystem::exists(updates() / "next.qelpkg"));
  std::ofstream(updates() / "current.qelpkg", std::ios::binary) << package;
  LoadedApp shipped;
  shipped.manifest.id = "dev.qel.scenario";
  const std::string text = config();
  EXPECT_FALSE(choose_package(shipped, std::vector<uint8_t>(text.begin(), text.end()), appdata.path()));
  EXPECT_EQ(logger.lines.back(), "WARN qel_engine::updates: updates: the installed package does not run: revoked: "
                                 "release key 637148d4f0ab7e40");
}

}  // namespace
}  // namespace qel_engine::updates

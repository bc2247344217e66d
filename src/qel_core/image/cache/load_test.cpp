/*
 * Runs load_url against a real cache folder, with a scripted list of answers in place of the
 * network. A test usually plants an entry with store, queues the answers, calls load, then checks
 * the body, the validators sent and what is left on disk. Freshness is steered by the stored
 * fresh_until: 0 is stale at any time and UINT64_MAX is always fresh. The last fixture test plants
 * links and a pipe in the folder and checks that nothing outside it changes.
 */
#include "qel_core/image/cache/load.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/image/cache/cache_test_support.h"

namespace qel_core::image::cache {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

constexpr std::string_view kUrl = "https://img.h/a.png";

uint64_t unix_now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A server that answers each fetch with the next scripted result and
// records the validators it was sent.
struct ScriptedServer {
  std::vector<FetchResult> answers;
  std::vector<HeaderList> sent;
  // The returned function holds a pointer to this server, which must outlive it. Answers are used
  // up from the front, across several loads.
  CacheFetch fetch() {
    return [this](const HeaderList& extra) -> FetchResult {
      sent.push_back(extra);
      EXPECT_FALSE(answers.empty()) << "an unexpected fetch";
      // EXPECT_FALSE only records the failure and goes on, so this return keeps front() from being
      // called on an empty vector.
      if (answers.empty()) return std::unexpected(std::string("no answer"));
      FetchResult next = std::move(answers.front());
      answers.erase(answers.begin());
      return next;
    };
  }
};

// The fields are filled by position, so a change in the order of HttpImageResponse's members must
// be followed here and in status_only.
HttpImageResponse ok(std::string_view body, CacheHeaders headers = {}, uint16_t status = 200) {
  return {bytes_of(body), {}, std::move(headers), std::nullopt, status};
}
HttpImageResponse status_only(uint16_t status, CacheHeaders headers = {}) { return {{}, {}, std::move(headers), std::nullopt, status}; }

class CachedLoad : public testing::CacheFolder {
 protected:
  access::GrantScope grants;  // unrestricted
  ScriptedServer server;
  std::string url{kUrl};

  std::expected<std::vector<uint8_t>, std::string> load() { return load_url(*cache, url, grants, server.fetch()); }
  // Writes the entry directly, past load_url's tests of storability and size, so a test can pair
  // any headers with any fresh_until.
  void store(std::string_view body, uint64_t fresh_until, bool strict, CacheHeaders headers = {},
             std::vector<std::string> via = {}) {
    write_entry(*cache, url, via, headers, fresh_until, strict, bytes_of(body));
  }
  // Tells only that the file exists, not that it can be read as an entry.
  bool stored() const { return fs::exists(entry_path(*cache, url)); }
};

TEST_F(CachedLoad, MissStoresAFreshHitServesFromDisk) {
  server.answers.push_back(ok("png", {.cache_control = "max-age=600"}));
  EXPECT_EQ(load(), bytes_of("png"));
  EXPECT_EQ(server.sent.at(0), HeaderList{});
  // Fresh: no fetch at all.
  EXPECT_EQ(load(), bytes_of("png"));
  // The script is empty by now, so a second fetch would also fail inside ScriptedServer.
  EXPECT_EQ(server.sent.size(), 1u);
}

TEST_F(CachedLoad, StaleEntryRevalidatesAnd304RefreshesIt) {
  store("old", 0, false, {.etag = "\"v1\"", .last_modified = "Sun, 06 Nov 1994 08:49:37 GMT"});
  server.answers.push_back(status_only(304, {.cache_control = "max-age=600"}));
  EXPECT_EQ(load(), bytes_of("old"));
  EXPECT_EQ(server.sent.at(0), (HeaderList{{"If-None-Match", "\"v1\""},
                                           {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
  const std::optional<Entry> entry = read_entry(*cache, url);
  ASSERT_TRUE(entry);
  // The new fresh_until is the load's clock plus 600; asking for 590 leaves ten seconds for a slow
  // run.
  EXPECT_GE(entry->header.fresh_until, unix_now() + 590);
  EXPECT_EQ(entry->header.headers.etag, "\"v1\"");  // kept: the 304 had none
  EXPECT_EQ(load(), bytes_of("old"));                // now fresh: no second fetch
  EXPECT_EQ(server.sent.size(), 1u);
}

TEST_F(CachedLoad, StaleWithoutValidatorsFetchesPlainly) {
  store("old", 0, false);
  server.answers.push_back(ok("new", {.cache_control = "max-age=60"}));
  EXPECT_EQ(load(), bytes_of("new"));
  EXPECT_EQ(server.sent.at(0), HeaderList{});
}

// A 5xx and a failed fetch must act alike: the old body when not strict, otherwise the failure's
// own message.
TEST_F(CachedLoad, FailuresServeStaleUnlessStrict) {
  struct Case {
    const char* name;
    bool strict;
    FetchResult answer;
    std::expected<std::vector<uint8_t>, std::string> expected;
  };
  const Case cases[] = {
      {"network failure, not strict", false, std::unexpected(std::string("connection refused")), bytes_of("old")},
      {"network failure, strict", true, std::unexpected(std::string("connection refused")),
       std::unexpected(std::string("connection refused"))},
      {"503, not strict", false, status_only(503), bytes_of("old")},
      {"503, strict", true, status_only(503), std::unexpected(std::string("HTTP 503"))},
  };
  for (const Case& c : cases) {
    // Overwrites the entry of the previous row, so each row starts from a stale one with the
    // strictness it needs.
    store("old", 0, c.strict, {.etag = "e"});
    server.answers.push_back(c.answer);
    EXPECT_EQ(load(), c.expected) << c.name;
    // Strict bars the copy from being served but does not delete it.
    EXPECT_TRUE(stored()) << c.name;
  }
}

// The kept column tells whether an entry is on disk afterwards, be it the old one (206) or its
// replacement (203). The 203 has no caching headers: its lifetime is 0, yet it is storable and so
// is written.
TEST_F(CachedLoad, StatusesThatDropTheEntry) {
  struct Case {
    const char* name;
    HttpImageResponse answer;
    std::expected<std::vector<uint8_t>, std::string> expected;
    bool kept;
  };
  HttpImageResponse refused = status_only(302);
  // With refusal set, this text must come back and not the general "redirect refused (HTTP 302)",
  // which the 301 row covers.
  refused.refusal = "redirect from https to `http://img.h/` refused";
  const Case cases[] = {
      {"404", status_only(404), std::unexpected(std::string("HTTP 404")), false},
      {"301 as a response", status_only(301), std::unexpected(std::string("redirect refused (HTTP 301)")), false},
      {"a refused redirect", refused, std::unexpected(*refused.refusal), false},
      {"200 not storable", ok("new", {.cache_control = "no-store"}), bytes_of("new"), false},
      {"200 with Vary *", ok("new", {.vary = "Accept, *"}), bytes_of("new"), false},
      {"206 leaves the cache alone", ok("part", {}, 206), bytes_of("part"), true},
      {"203 is stored", ok("new", {}, 203), bytes_of("new"), true},
  };
  for (const Case& c : cases) {
    store("old", 0, false, {.etag = "e"});
    server.answers.push_back(c.answer);
    EXPECT_EQ(load(), c.expected) << c.name;
    EXPECT_EQ(stored(), c.kept) << c.name;
  }
}

// Nothing is stored, so no validators go out, and a server that answers 304 all the same leaves no
// body to return.
TEST_F(CachedLoad, NotModifiedWithoutACopyFails) {
  server.answers.push_back(status_only(304));
  EXPECT_EQ(load(), std::unexpected(std::string(kNoCachedCopy)));
}

TEST_F(CachedLoad, CorruptEntryIsFetchedAgain) {
  // By its header alone this entry is fresh, so only the damage to its bytes can bring about the
  // fetch.
  store("old", UINT64_MAX, false);
  std::vector<uint8_t> bytes = file_bytes(entry_path(*cache, url));
  bytes.back() ^= 0xFF;  // the CRC no longer matches
  put_file(entry_path(*cache, url), bytes);
  server.answers.push_back(ok("fresh copy", {.cache_control = "max-age=60"}));
  EXPECT_EQ(load(), bytes_of("fresh copy"));
  // Reading the entry back shows that the damaged file was replaced, not just passed over.
  EXPECT_EQ(read_entry(*cache, url)->body, bytes_of("fresh copy"));
}

TEST_F(CachedLoad, StoredRedirectNoLongerGrantedDropsTheEntry) {
  grants = access::testing::scope_of(R"({"network": {"hosts": ["img.h"]}})");
  // The entry is fresh and its own host is granted; only the stored hop to gone.h stands between
  // it and being served.
  store("old", UINT64_MAX, false, {}, {"https://gone.h/a.png"});
  server.answers.push_back(ok("refetched", {.cache_control = "max-age=60"}));
  EXPECT_EQ(load(), bytes_of("refetched"));
  ASSERT_EQ(server.sent.size(), 1u);
  // The new answer came without redirects, so an empty chain shows that the entry was rewritten
  // and the old hop is gone.
  EXPECT_TRUE(read_entry(*cache, url)->header.via.empty());
}

TEST(RedirectHop, JoinsAndChecks) {
  const access::GrantScope open;
  const access::GrantScope img = access::testing::scope_of(R"({"network": {"hosts": ["img.h"]}})");
  EXPECT_EQ(join_location("https://img.h/a/b.png", "/c.png"), "https://img.h/c.png");
  EXPECT_EQ(join_location("not a url", "/c.png"), "/c.png");
  // Refused for its scheme, though the scope is unrestricted.
  EXPECT_EQ(check_redirect_hop(open, "https://img.h/", "ftp://x/"), "redirect to `ftp://x/` is not an http(s) URL");
  EXPECT_EQ(check_redirect_hop(open, "https://img.h/", "https://any.h/"), std::nullopt);
  EXPECT_EQ(check_redirect_hop(img, "https://img.h/a", "b"), std::nullopt);
  EXPECT_EQ(check_redirect_hop(img, "https://img.h/a", "https://other.h/x"),
            "redirect to `https://other.h/x` is not granted by capabilities.network");
}

class SmallLimit : public CachedLoad {
  // load_url stores bodies up to an eighth of the limit, here 8000 / 8 = 1000 bytes.
  uint64_t limit() const override { return 8000; }
};

TEST_F(SmallLimit, BodiesUpToAnEighthOfTheLimitAreStored) {
  server.answers.push_back(ok(std::string(1000, 'a'), {.cache_control = "max-age=60"}));
  EXPECT_TRUE(load());
  EXPECT_TRUE(stored());
  store("old", 0, false, {.etag = "e"});
  server.answers.push_back(ok(std::string(1001, 'b'), {.cache_control = "max-age=60"}));
  // Being too large to store does not keep the body from the caller.
  EXPECT_EQ(load()->size(), 1001u);
  EXPECT_FALSE(stored());  // the older entry is deleted too
}

// The cache folder lies in the app's data folder, which the app may be
// granted to write. What is planted there (a link in the folder's place or
// in an entry's, a named pipe) is never read, touched or removed through:
// the load goes to the network as on a miss, promptly, and what lies
// outside is as it was.
TEST_F(CachedLoad, WhatIsPlantedInTheFolderIsNeverServedTouchedOrRemovedThrough) {
  const fs::path outside = folder.string() + "-outside";
  // Bears the name the cache itself would use, so that when the whole folder is a link, the
  // entry's path leads to this very file.
  const fs::path outside_entry = outside / entry_name(url);
  // An hour in the past, so that a touch through a link would show as a changed time.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  enum class Plant : uint8_t { LinkToFileOutside, LinkToFolderOutside, NamedPipe };
  struct Case {
    const char* name;
    Plant plant;
  };
  const Case cases[] = {
      {"a link to a file outside in the entry's place", Plant::LinkToFileOutside},
      {"a link to a folder outside in the folder's place", Plant::LinkToFolderOutside},
      {"a named pipe in the entry's place", Plant::NamedPipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link left by the previous row without following it. The path must also be free
    // before create_directory_symlink can use it.
    fs::remove_all(folder);
    fs::remove_all(outside);
    fs::create_directories(outside);
    // A fresh entry for the URL outside: served, it would answer "secret".
    const std::vector<uint8_t> planted = encode_entry({url, {}, {}, unix_now() + 600, false}, bytes_of("secret"));
    std::ofstream(outside_entry, std::ios::binary)
        .write(reinterpret_cast<const char*>(planted.data()), static_cast<std::streamsize>(planted.size()));
    fs::last_write_time(outside_entry, long_ago);
    switch (c.plant) {
      case Plant::LinkToFileOutside:
        fs::create_directories(folder);
        fs::create_symlink(outside_entry, entry_path(*cache, url));
        break;
      case Plant::LinkToFolderOutside:
        fs::create_directory_symlink(outside, folder);
        break;
      case Plant::NamedPipe:
        fs::create_directories(folder);
        ASSERT_EQ(::mkfifo(entry_path(*cache, url).c_str(), 0600), 0);
        break;
    }
    server.answers.push_back(ok("png", {.cache_control = "max-age=600"}));
    // Runs on a second thread because opening a pipe to read can block until a writer appears,
    // which would hang the test. Touching and removing are called around the load so that all
    // three meet what was planted.
    auto loading = std::async(std::launch::async, [this] {
      touch_entry(*cache, url);
      auto loaded = load();
      remove_entry(*cache, url);
      return loaded;
    });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the cache waits on the pipe";
      // Without a writer the blocked reader would never return, and loading.get() below would wait
      // for ever.
      std::ofstream(entry_path(*cache, url)) << "";  // lets the reader go
    }
    EXPECT_EQ(loading.get(), bytes_of("png")) << "fetched, not served from what was planted";
    EXPECT_EQ(server.sent.size(), 1u);
    server.sent.clear();
    // Stops the test if the file is gone, as the reads of its bytes and time below need it.
    ASSERT_TRUE(fs::exists(outside_entry));
    EXPECT_EQ(file_bytes(outside_entry.string()), planted) << "nothing written outside";
    EXPECT_EQ(fs::last_write_time(outside_entry), long_ago) << "nothing touched outside";
    // Counts the planted entry alone; an entry or temporary file written through the folder link
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing added outside";
  }
  // This folder lies beside the cache folder, not in it, so it is removed separately.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace qel_core::image::cache

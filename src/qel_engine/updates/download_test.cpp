// The update download against a loopback server: redirects and their
// policy, resumption and its answers, the stall limit, and the texts of
// every failure.
#include "qel_engine/updates/download.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"

namespace qel_engine::updates {
namespace {

using namespace std::chrono_literals;
using qel_engine::testing::RoutingServer;

struct Piece {
  uint64_t offset = 0;
  std::string bytes;
  std::optional<uint64_t> total;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// The pieces a download handed over, joined where they follow each other.
struct Collected {
  std::vector<Piece> pieces;
  PieceSink sink() {
    return [this](uint64_t offset, std::span<const uint8_t> bytes, std::optional<uint64_t> total) {
      const std::string text(bytes.begin(), bytes.end());
      if (!pieces.empty() && pieces.back().offset + pieces.back().bytes.size() == offset &&
          pieces.back().total == total) {
        pieces.back().bytes += text;
      } else {
        pieces.push_back({offset, text, total});
      }
      return std::optional<std::string>();
    };
  }
};

std::optional<std::string> fetch(std::string_view url, uint64_t resume, Collected& got) {
  return download(network_service(), url, resume, got.sink());
}

// "/r/{n}" redirects to "/r/{n+1}" (a path-only location) until `chain`
// hops were made, then answers the file.
TEST(UpdateDownload, FollowsTwentyRedirectsAndFailsTheTwentyFirst) {
  struct Case {
    int chain;
    std::optional<std::string> error;
  };
  for (const Case& c : {Case{20, std::nullopt}, Case{21, "too many redirects"}}) {
    RoutingServer server([&](const RoutingServer::Request& r) {
      const int n = std::stoi(r.target.substr(3));
      if (n < c.chain) return RoutingServer::answer(302, {"Location: /r/" + std::to_string(n + 1)});
      return RoutingServer::answer(200, {}, "package");
    });
    Collected got;
    EXPECT_EQ(fetch(server.url("/r/0"), 0, got), c.error) << c.chain;
    if (!c.error) {
      EXPECT_EQ(got.pieces, (std::vector<Piece>{{0, "package", 7}}));
      EXPECT_EQ(server.requests().size(), 21u);
      EXPECT_EQ(server.requests().back().target, "/r/20");
    } else {
      EXPECT_TRUE(got.pieces.empty());
      EXPECT_EQ(server.requests().size(), 21u);  // the 21st redirect is not followed
    }
  }
}

TEST(UpdateDownload, ARedirectOffTheOriginOverPlainHttpFailsWithItsTarget) {
  RoutingServer server([](const RoutingServer::Request&) {
    return RoutingServer::answer(301, {"Location: http://updates.example/p.qelpkg"});
  });
  Collected got;
  EXPECT_EQ(fetch(server.url("/feed"), 0, got),
            "redirect to non-HTTPS URL http://updates.example/p.qelpkg (plain HTTP stays on the feed's origin)");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UpdateDownload, TheRedirectPolicy) {
  struct Case {
    const char* first;
    const char* current;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://feed.example/f", "https://feed.example/f", "https://cdn.example/p", true},
      {"https://feed.example/f", "https://feed.example/f", "http://cdn.example/p", false},
      {"http://feed.example:80/f", "http://feed.example:80/f", "http://feed.example/p", true},
      {"http://feed.example/f", "http://feed.example/f", "http://feed.example:8080/p", false},
      {"http://feed.example/f", "http://feed.example/f", "http://other.example/p", false},
      // Loopback over plain http only for a download that began on loopback.
      {"https://feed.example/f", "https://feed.example/f", "http://127.0.0.1:9/p", false},
      {"https://feed.example/f", "https://feed.example/f", "http://localhost/p", false},
      {"http://127.0.0.1:5/f", "https://cdn.example/p", "http://127.0.0.1:7/p", true},
      {"http://localhost:5/f", "http://localhost:5/f", "http://[::1]:7/p", true},
      {"https://feed.example/f", "https://feed.example/f", "ftp://feed.example/p", false},
      {"https://feed.example/f", "https://feed.example/f", "not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redirect_allowed(c.first, c.current, c.target), c.allowed) << c.current << " -> " << c.target;
  }
}

// A resumed download at offset 100, answered in each of the ways a server
// may answer a range request.
TEST(UpdateDownload, AResumedDownloadTakesEachAnswerForWhatItSays) {
  const std::string whole(300, 'w');
  const std::string rest(100, 'r');
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> error;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"ranges ignored", RoutingServer::answer(200, {}, whole), std::nullopt, {{0, whole, 300}}},
      {"the range", RoutingServer::answer(206, {"Content-Range: bytes 100-199/200"}, rest), std::nullopt,
       {{100, rest, 200}}},
      {"length unknown", RoutingServer::answer(206, {"Content-Range: BYTES 100-199/*"}, rest), std::nullopt,
       {{100, rest, std::nullopt}}},
      {"cut short",
       "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-199/200\r\nConnection: close\r\n\r\n" +
           std::string(60, 'r'),
       "truncated response (60 of 100 bytes)", {{100, std::string(60, 'r'), 200}}},
      {"complete already", RoutingServer::answer(416), std::nullopt, {}},
      {"no range", RoutingServer::answer(206, {}, rest), "bad range response", {}},
      {"another start", RoutingServer::answer(206, {"Content-Range: bytes 0-99/200"}, rest), "bad range response",
       {}},
      {"malformed", RoutingServer::answer(206, {"Content-Range: bytes 100-199"}, rest), "bad range response", {}},
      {"length disagrees",
       "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-199/200\r\nContent-Length: 50\r\nConnection: "
       "close\r\n\r\n" + std::string(50, 'r'),
       "bad range response", {}},
      {"not found", RoutingServer::answer(404, {}, "missing"), "HTTP 404", {}},
  };
  for (const Case& c : cases) {
    RoutingServer server([&](const RoutingServer::Request&) { return c.answer; });
    Collected got;
    EXPECT_EQ(fetch(server.url("/p.qelpkg"), 100, got), c.error) << c.name;
    EXPECT_EQ(got.pieces, c.pieces) << c.name;
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0].headers["range"], "bytes=100-") << c.name;
    EXPECT_EQ(server.requests()[0].headers["accept-encoding"], "identity") << c.name;
  }
}

TEST(UpdateDownload, AFreshDownloadTakesOnlyAWholeFile) {
  struct Case {
    std::string answer;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {RoutingServer::answer(200, {}, "abc"), std::nullopt},
      {RoutingServer::answer(206, {"Content-Range: bytes 0-2/3"}, "abc"), "HTTP 206"},
      {RoutingServer::answer(416), "HTTP 416"},
      {RoutingServer::answer(302), "HTTP 302"},  // a redirect without a location
  };
  for (const Case& c : cases) {
    RoutingServer server([&](const RoutingServer::Request&) { return c.answer; });
    Collected got;
    EXPECT_EQ(fetch(server.url("/"), 0, got), c.error) << c.answer;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].headers.contains("range"));
  }
}

// Tells when the network service's fetch thread has let go of the sink it
// was given, which it does as it ends. Shared with the sink it watches, so
// that a thread later than the wait finds it alive.
struct SinkReleased {
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;

  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, limit, [&] { return released; });
  }
};

SendRequest watched(SendRequest send, std::shared_ptr<SinkReleased> state) {
  return [state, send = std::move(send)](net::UrlRequest request, net::EventReceiver sink) {
    std::shared_ptr<void> guard(nullptr, [state](void*) {
      {
        std::lock_guard<std::mutex> hold(state->lock);
        state->released = true;
      }
      state->changed.notify_all();
    });
    return send(std::move(request), [sink = std::move(sink), guard](net::FetchEvent part) { sink(std::move(part)); });
  };
}

TEST(UpdateDownload, ASilentServerStallsTheDownload) {
  qel_engine::testing::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
  Collected got;
  const auto fetch = std::make_shared<SinkReleased>();
  EXPECT_EQ(download(watched(network_service(1s), fetch), server.url("/p"), 0, got.sink(), 1s),
            "download stalled (no data for 1s)");
  EXPECT_EQ(got.pieces, (std::vector<Piece>{{0, "first", 100}}));
  // The given-up transfer is aborted: its thread ends, and the test waits
  // for it so that the process does not exit under a running transfer.
  EXPECT_TRUE(fetch->wait(10s));
}

// A network service that answers from a script of parts, then drops the
// request (or keeps it, so that only the stall limit ends the wait).
SendRequest scripted(std::vector<net::FetchEvent> parts, std::shared_ptr<net::EventReceiver>* kept = nullptr) {
  return [parts, kept](net::UrlRequest, net::EventReceiver sink) {
    for (const auto& part : parts) sink(part);
    if (kept) *kept = std::make_shared<net::EventReceiver>(std::move(sink));
    return net::FetchHandle(std::make_shared<net::FetchControl>(), std::nullopt);
  };
}

TEST(UpdateDownload, FailuresOfTheServiceAndTheSinkEndTheDownloadWithTheirText) {
  const net::Head ok{200, "OK", "", {{"content-length", "4"}}, false};
  const std::vector<uint8_t> data{'d', 'a', 't', 'a'};
  Collected got;
  EXPECT_EQ(download(scripted({ok}), "https://feed.example/p", 0, got.sink()), "the network stack went away");
  EXPECT_EQ(download(scripted({net::Failed{"connection refused"}}), "https://feed.example/p", 0, got.sink()),
            "connection refused");

  std::shared_ptr<net::EventReceiver> kept;
  EXPECT_EQ(download(scripted({ok}, &kept), "https://feed.example/p", 0, got.sink(), 1s),
            "download stalled (no data for 1s)");

  const PieceSink full = [](uint64_t, std::span<const uint8_t>, std::optional<uint64_t>) {
    return std::optional<std::string>("disk full");
  };
  EXPECT_EQ(download(scripted({ok, net::Chunk{data}, net::End{}}), "https://feed.example/p", 0, full), "disk full");
  // More than announced is no error.
  EXPECT_EQ(download(scripted({ok, net::Chunk{data}, net::Chunk{data}, net::End{}}), "https://feed.example/p", 0,
                     got.sink()),
            std::nullopt);
}

TEST(UpdateDownload, ContentLengthAndRangeValues) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const std::pair<const char*, std::optional<uint64_t>> lengths[] = {
      {"42", 42}, {"+42", 42}, {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"4 2", std::nullopt}, {"18446744073709551615", kMax}, {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, value] : lengths) EXPECT_EQ(parse_content_length(text), value) << text;

  const std::pair<const char*, std::optional<ContentRange>> ranges[] = {
      {"bytes 100-199/200", ContentRange{100, 199, 200}},
      {"Bytes 0-0/*", ContentRange{0, 0, std::nullopt}},
      {"bytes 100-199/199", std::nullopt},  // the last position is past the end
      {"bytes 200-100/300", std::nullopt},
      {"bytes  100-199/200", std::nullopt},
      {"bytes 100-199", std::nullopt},
      {"bytes -199/200", std::nullopt},
      {"items 100-199/200", std::nullopt},
      {"bytes 1-2/x", std::nullopt},
  };
  for (const auto& [text, value] : ranges) EXPECT_EQ(parse_content_range(text), value) << text;
}

// The deadline for the whole: the bytes at the least average rate, rounded
// up to the second, never below the floor, and no overflow for the most
// bytes at the least rate.
TEST(Download, TheDeadlineGrowsWithTheBytesAboveItsFloor) {
  const struct {
    uint64_t bytes;
    SizedDeadline deadline;
    std::chrono::seconds expected;
  } cases[] = {
      {0, {60s, 1024}, 60s},
      {1024 * 59, {60s, 1024}, 60s},
      {1024 * 61, {60s, 1024}, 61s},
      {1024 * 61 + 1, {60s, 1024}, 62s},
      {uint64_t{2} << 30, kPackageDeadline, 131'072s},
      {1, kPackageDeadline, 900s},
      {UINT64_MAX, {0s, 1}, std::chrono::seconds::max()},
      {10, {0s, 0}, 10s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deadline_for(c.bytes, c.deadline), c.expected) << c.bytes << " at " << c.deadline.least_average;
  }
}

}  // namespace
}  // namespace qel_engine::updates

/*
 * Runs web image loads against small HTTP servers on the local machine and checks results,
 * progress, grants, redirects, the disk cache and cancelling. Most tests go through the fixture's
 * `load`, which passes a web loader to `load_image` and serves the message queue until the result
 * is there. The disk cache test calls the loader directly and waits on a future. What a server was
 * asked matters as much as the result: a refused address must fail without a request being sent.
 */
#include "qel_platform_windows/image/web_loader.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/window/testing.h"
#include "qel_core/access/denied_message.h"
#include "qel_core/commands/media_grant.h"
#include "qel_engine/testing/gzip.h"
#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_util/json.h"

namespace qel_platform_windows::image {
namespace {

using qel_engine::testing::LoopbackServer;

// Builds a whole HTTP answer around an encoded picture. Tests that need only the PNG bytes cut it
// at the blank line.
std::string png_answer(uint32_t w, uint32_t h) {
  os::codec::Frame f;
  f.width = w, f.height = h, f.stride = w * 4, f.pixels.assign(size_t{w} * h * 4, 90);
  const auto png = *os::codec::encode_png(f);
  // The length counts the PNG alone. The body is appended from its byte range, since a PNG
  // contains zero bytes that would end a C string.
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", png.size()) +
         std::string(png.begin(), png.end());
}

class WebLoaderTest : public testing::UiFixture {
 protected:
  // Results are posted to the UI thread, so it has to be set up before a test starts a load.
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
  }
  // Loads `url` through a web loader of `capabilities`, serving the thread
  // until it completes.
  ImageResult load(const std::string& url, qel_engine::manifest::Capabilities capabilities,
                   std::vector<std::pair<uint64_t, uint64_t>>* progress = nullptr) {
    // Wraps the capabilities as shared grants, the form that the loader and the engine's source
    // check have in common.
    return load(url, qel_core::access::share_grants(std::move(capabilities)), progress);
  }
  ImageResult load(const std::string& url, qel_core::access::SharedGrants grants,
                   std::vector<std::pair<uint64_t, uint64_t>>* progress = nullptr,
                   std::shared_ptr<qel_core::image::cache::ImageDiskCache> disk_cache = {}) {
    std::optional<ImageResult> got;
    // No asset base is given, so the web loader is all that this context has to serve a source.
    const LoadContext context{{}, make_web_loader(std::move(grants), std::move(disk_cache))};
    UiProgress report;
    // Stays empty when the caller does not ask for progress.
    if (progress) report = [progress](uint64_t loaded, uint64_t total) { progress->emplace_back(loaded, total); };
    // The handle has to be kept through the loop, as releasing it cancels the load. It is declared
    // after `got` and so destroyed before it: after a timeout no late result is written to a dead
    // variable.
    std::optional<ImageHandle> handle = load_image(
        context, {.text = url}, {.width = 5, .height = 3}, false, 2, [&](ImageResult r) { got = std::move(r); },
        std::move(report));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got && std::chrono::steady_clock::now() < deadline) {
      os::window::testing::pump_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A timeout is returned like a load error, so the caller's check fails with this text.
    if (!got) return std::string("timed out");
    return std::move(*got);
  }
};

TEST_F(WebLoaderTest, AWebImageLoadsWithItsProgress) {
  const std::string answer = png_answer(5, 3);
  LoopbackServer server(answer);
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ImageResult r = load(server.url("/a.png"), qel_engine::manifest::allow_all_capabilities(), &progress);
  // The message after the check is evaluated only when the check fails, when `r` does hold the
  // error text. Reading it otherwise would throw.
  ASSERT_TRUE(std::holds_alternative<CacheHit>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<CacheHit>(r).frame->width, 5u);
  EXPECT_EQ(std::get<CacheHit>(r).natural_size, (NaturalSize{NaturalSize::Kind::pixels, 5, 3}));
  ASSERT_FALSE(progress.empty());
  // `find` gives the start of the blank line, whose four characters are not part of the body.
  const uint64_t body = answer.size() - answer.find("\r\n\r\n") - 4;
  EXPECT_EQ(progress.back(), (std::pair<uint64_t, uint64_t>{body, body})) << "the total is the content length";
}

// The fetch worker removes a gzip content encoding: the PNG decodes to its
// pixels.
TEST_F(WebLoaderTest, AGzipEncodedImageArrivesDecoded) {
  os::codec::Frame f;
  f.width = 6, f.height = 4, f.stride = 6 * 4, f.pixels.assign(6 * 4 * 4, 0);
  // Every fourth byte is alpha and stays opaque. The others take the low byte of seven times their
  // index: 40 gives 280, stored as 24.
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  const auto png = *os::codec::encode_png(f);
  const std::string packed =
      qel_engine::testing::gzip(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  // The content length counts the packed bytes, as they are what is sent.
  LoopbackServer server(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\n"
                                    "Content-Length: {}\r\nConnection: close\r\n\r\n",
                                    packed.size()) +
                        packed);
  ImageResult r = load(server.url("/packed.png"), qel_engine::manifest::allow_all_capabilities());
  ASSERT_TRUE(std::holds_alternative<CacheHit>(r)) << std::get<std::string>(r);
  const auto& frame = *std::get<CacheHit>(r).frame;
  EXPECT_EQ(frame.width, 6u);
  EXPECT_EQ(frame.height, 4u);
  // Shows that the request itself offered gzip to the server.
  EXPECT_NE(server.request_text().find("accept-encoding: gzip\r\n"), std::string::npos) << server.request_text();
}

TEST_F(WebLoaderTest, StatusesAndUngrantedHostsFail) {
  LoopbackServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ImageResult r = load(missing.url("/gone.png"), qel_engine::manifest::allow_all_capabilities());
  // The error begins with the address as it was asked for.
  EXPECT_EQ(std::get<std::string>(r), missing.url("/gone.png") + ": HTTP 404");

  const qel_engine::manifest::Capabilities only_example =
      qel_engine::manifest::read_capabilities(*qel_util::json::parse(R"({"network": {"hosts": ["example.org"]}})"))
          ->capabilities;
  // No server is needed on this port: the grant is checked before a connection is made. The
  // refusal names the host together with its port.
  r = load("http://127.0.0.1:9/x.png", only_example);
  EXPECT_EQ(std::get<std::string>(r),
            "the image http://127.0.0.1:9/x.png is not granted: add `127.0.0.1:9` to capabilities.network in qel.json");

  // Without a web loader a web address is served by no one.
  std::optional<ImageResult> none;
  // The default context has no web loader. The error is awaited through the queue like any other
  // result.
  std::optional<ImageHandle> pending =
      load_image(LoadContext{}, {.text = "https://example.org/x.png"}, {.width = 5, .height = 3}, false, 2,
                 [&](ImageResult got) { none = std::move(got); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!none && std::chrono::steady_clock::now() < deadline) os::window::testing::pump_until_idle();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(std::get<std::string>(*none), "no loader serves https://example.org/x.png");
}

std::string redirect_to(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The grant of these hosts (host and port patterns, as the script's own
// requests read them).
qel_engine::manifest::Capabilities hosts(const std::vector<std::string>& granted) {
  // Joins quoted names with commas, so a and b become "a", "b". No names give an empty list. The
  // names go into the JSON unescaped, so they must not contain quotes or backslashes.
  std::string list;
  for (const std::string& h : granted) list += (list.empty() ? "\"" : ", \"") + h + "\"";
  // Doubled braces are literal ones for the formatter; only the pair inside the square brackets
  // takes the list.
  return qel_engine::manifest::read_capabilities(
             *qel_util::json::parse(fmt::format(R"({{"network": {{"hosts": [{}]}}}})", list)))
      ->capabilities;
}
// "127.0.0.1:port" of a server.
std::string host_of(const LoopbackServer& server) {
  // With an empty path the URL is just the scheme, the host and the port, and cutting the scheme
  // leaves the pattern.
  const std::string url = server.url("");
  return url.substr(std::string_view("http://").size());
}

TEST_F(WebLoaderTest, RedirectsAreFollowedHopByHopUnderTheHostPatterns) {
  LoopbackServer image(png_answer(5, 3));
  // The target server has to exist first, because its port goes into the redirect. The two servers
  // share an address and differ by port, so the grant names both.
  LoopbackServer moved(redirect_to(image.url("/b.png")));
  ImageResult r = load(moved.url("/a.png"), hosts({host_of(moved), host_of(image)}));
  ASSERT_TRUE(std::holds_alternative<CacheHit>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<CacheHit>(r).frame->width, 5u);
  EXPECT_NE(image.request_text().find("GET /b.png"), std::string::npos);

  // A hop to a host (and port) the grant does not name fails before it is
  // asked.
  LoopbackServer unasked(png_answer(5, 3));
  LoopbackServer elsewhere(redirect_to(unasked.url("/c.png")));
  // Grants the first server only. The target differs from it just by its port, which is enough for
  // a refusal.
  r = load(elsewhere.url("/a.png"), hosts({host_of(elsewhere)}));
  EXPECT_EQ(std::get<std::string>(r), elsewhere.url("/a.png") + ": redirect to `" + unasked.url("/c.png") +
                                          "` is not granted by capabilities.network");
  // No request arrived, so the hop was refused before it was sent and not after an answer.
  EXPECT_FALSE(unasked.request_received());

  // An image is fetched over http or https only, even from a granted host.
  LoopbackServer socket(redirect_to("ws://" + host_of(unasked) + "/c.png"));
  // Both hosts are granted here, which leaves the `ws` scheme as the only reason to refuse.
  r = load(socket.url("/a.png"), hosts({host_of(socket), host_of(unasked)}));
  EXPECT_EQ(std::get<std::string>(r),
            socket.url("/a.png") + ": redirect to `ws://" + host_of(unasked) + "/c.png` is not an http(s) URL");
  EXPECT_FALSE(unasked.request_received());
}

// The loader and the engine's source check read the same shared record and
// decide alike for every source: what the engine lets through is fetched,
// what it refuses is refused here too, before anything is sent, with the
// same text.
TEST_F(WebLoaderTest, TheLoaderDecidesAsTheEnginesSourceCheck) {
  const std::string image = png_answer(5, 3);
  // Answers every path with the same picture, so a failed load in this test comes from the grant
  // check.
  qel_engine::testing::RoutingServer server([&](const qel_engine::testing::RoutingServer::Request&) { return image; });
  const std::string port = std::to_string(server.port());
  // Named without a port, the host is granted on whichever port the server got.
  const qel_core::access::SharedGrants grants = qel_core::access::share_grants(hosts({"127.0.0.1"}));
  const std::string sources[] = {
      "http://127.0.0.1:" + port + "/a.png",  "http://127.0.0.1.:" + port + "/b.png",
      "http://LOCALHOST:" + port + "/c.png",  "http://localhost:" + port + "/d.png",
      "http://[::1]:" + port + "/e.png",      "http://0x7f.1:" + port + "/f.png",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // Asks the engine's check first, on the same grants, so the expected outcome is not written
    // down per source.
    const bool engine_refuses = std::holds_alternative<qel_core::commands::Refused>(
        qel_core::commands::grant_media_source(*grants, {}, source));
    const ImageResult r = load(source, grants);
    if (engine_refuses) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), qel_core::access::file_source_denied_message("the image", source));
    } else {
      EXPECT_TRUE(std::holds_alternative<CacheHit>(r)) << std::get<std::string>(r);
    }
  }
  size_t asked = server.requests().size();
  // These are a, b and f. The refused sources left no request behind.
  EXPECT_EQ(asked, 3u) << "the three sources on 127.0.0.1 however written, and no other";
}

// Each run makes a new loader on the same cache folder: the second sends
// the stored validator and answers the stored bytes from the 304.
TEST_F(WebLoaderTest, TheDiskCacheRevalidatesAcrossRuns) {
  const std::string png = png_answer(5, 3);
  // Keeps the PNG bytes only, as this server writes its own headers.
  const std::string body = png.substr(png.find("\r\n\r\n") + 4);
  qel_engine::testing::RoutingServer server([&](const qel_engine::testing::RoutingServer::Request& r) {
    // A request that carries the validator gets a 304 without a body, so the picture can then come
    // only from the disk.
    if (r.headers.contains("if-none-match")) {
      return std::string("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n");
    }
    // `no-cache` allows storing the answer but requires asking the server before it is used again.
    // That is why the second run must send a request.
    return fmt::format("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nCache-Control: no-cache\r\nContent-Length: {}\r\n"
                       "Connection: close\r\n\r\n{}",
                       body.size(), body);
  });
  // The process id keeps test runs at the same time apart, and the removal clears what an earlier
  // process with the same id left behind.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qel-web-cache-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::string url = server.url("/a.png");
  // Builds a new cache object each time, so only the folder carries anything from one run to the
  // next.
  const auto run = [&] {
    auto disk = std::make_shared<qel_core::image::cache::ImageDiskCache>(folder.string(), 1 << 20);
    std::promise<qel_core::image::LoadResult> done;
    auto cancel = make_web_loader(nullptr, disk)->load(
        url, 1, {}, [&done](qel_core::image::LoadResult r) { done.set_value(std::move(r)); }, {}, nullptr);
    // Blocks until the completion has run. The callback refers to the local promise, so the
    // function must not return earlier. The queue is not served, since the loader is called
    // without `load_image` around it.
    return done.get_future().get();
  };
  qel_core::image::LoadResult first = run();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(std::string((*first)->begin(), (*first)->end()), body);
  // The bytes equal those of the first run although the server sent none this time.
  qel_core::image::LoadResult second = run();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(std::string((*second)->begin(), (*second)->end()), body);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].headers.contains("if-none-match"));
  EXPECT_EQ(requests[1].headers.at("if-none-match"), "\"v1\"");
  std::filesystem::remove_all(folder);
}

TEST_F(WebLoaderTest, AReleasedWebLoadNeverCompletes) {
  LoopbackServer silent;  // reads the request, never answers
  bool completed = false;
  const LoadContext context{{}, make_web_loader(nullptr)};
  std::optional<ImageHandle> handle = load_image(context, {.text = silent.url("/slow.png")}, {.width = 5, .height = 3},
                                                 false, 2, [&](ImageResult) { completed = true; });
  ASSERT_TRUE(handle.has_value());
  // Waits up to about five seconds for the request to arrive, so that the handle is released in
  // the middle of a transfer and not before one began.
  for (int i = 0; i < 5000 && !silent.request_received(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(silent.request_received());
  handle.reset();  // aborts the transfer
  // Leaves the aborted transfer time to report; a completion posted by mistake would run in the
  // pump below and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace qel_platform_windows::image

#include "qel_engine/request_host.h"

#include "qel_package/trust/keys.h"
#include "qel_util/crypto.h"
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "qel_core/net/core_requests.h"
#include "qel_core/services/fetches.h"
#include "qel_engine/net/control.h"
#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/temp_dir.h"

namespace qel_engine {
namespace {

using namespace std::chrono_literals;
using engine_event::AssetRequest;
using engine_event::AssetResponse;
using engine_event::EngineEvent;
using engine_event::RequestKey;
using net::UrlRequest;

UrlRequest get(std::string url, std::string method = "GET") {
  return UrlRequest{std::move(method), std::move(url), {}, {}, false, false};
}

// A network stack that records what it was asked to start.
class RecordingStack final : public NetworkStack {
 public:
  struct Handle final : RunningRequest {
    explicit Handle(RecordingStack* s) : stack(s) {}
    void write_body(std::vector<uint8_t> piece) override { stack->calls.push_back("piece " + std::to_string(piece.size())); }
    void end_body() override { stack->calls.push_back("end"); }
    void set_flow(uint8_t value) override { stack->calls.push_back("flow " + std::to_string(value)); }
    void body_taken(size_t bytes) override { stack->calls.push_back("taken " + std::to_string(bytes)); }
    void abort() override { ++stack->aborts; }
    RecordingStack* stack;
  };
  std::unique_ptr<RunningRequest> start(UrlRequest request, Responder) override {
    started.push_back(std::move(request));
    return std::make_unique<Handle>(this);
  }
  std::vector<UrlRequest> started;
  std::vector<std::string> calls;  // body pieces, ends and flow changes
  int aborts = 0;
};

class RequestHostTest : public ::testing::Test {
 protected:
  RequestHostTest() {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    sender_.emplace(std::move(tx));
    receiver_.emplace(std::move(rx));
  }
  std::unique_ptr<RequestHost> make_host(std::shared_ptr<const Grants> grants = std::make_shared<Grants>(),
                                         bool with_assets = true, bool with_network = true) {
    return std::make_unique<RequestHost>(
        *sender_, RuntimeHandleSource::provider(), std::make_shared<WakeHook>(), std::move(grants),
        with_network ? std::shared_ptr<NetworkStack>(stack_) : nullptr,
        with_assets ? std::make_shared<FolderAssetSource>(assets_.path()) : nullptr);
  }

  // Runs the engine's side of the answers: asset results go back into the
  // host, parts are collected until the answer ends.
  std::vector<net::FetchEvent> answer(RequestHost& host, RequestKey key) {
    std::vector<net::FetchEvent> parts;
    for (;;) {
      auto event = receiver_->recv_for(5s);
      if (!event) return parts;
      if (auto* asset = event->get_if<AssetRequest>()) {
        auto& p = *asset->load;
        host.deliver_asset_result(p.key.queue, p.key.id, p.request_number, std::move(p.request), std::move(p.result));
        continue;
      }
      auto* part = event->get_if<AssetResponse>();
      if (part == nullptr) {
        ADD_FAILURE() << "an event of tag " << int(to_byte(event->tag()));
        return parts;
      }
      EXPECT_EQ(part->key, key);
      parts.push_back(std::move(*part->part));
      if (std::holds_alternative<net::End>(parts.back()) || std::holds_alternative<net::Failed>(parts.back())) {
        return parts;
      }
    }
  }

  testing::TempDir assets_;
  std::shared_ptr<RecordingStack> stack_ = std::make_shared<RecordingStack>();
  std::optional<engine_event::EngineSender> sender_;
  std::optional<engine_event::EngineReceiver> receiver_;
};

TEST_F(RequestHostTest, AnAssetIsAnsweredInParts) {
  assets_.write("img/logo.png", "PNGDATA");
  auto host = make_host();
  EXPECT_EQ(host->submit_request(1, 7, get("ASSET:/img/logo.png?v=2#top")), std::nullopt);
  auto parts = answer(*host, {1, 7});
  ASSERT_EQ(parts.size(), 3u);
  const auto& head = std::get<net::Head>(parts[0]);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.status_text, "OK");
  EXPECT_EQ(head.url, "ASSET:/img/logo.png?v=2#top");
  EXPECT_EQ(head.headers, (net::HeaderList{{"content-length", "7"}, {"content-type", "image/png"}}));
  EXPECT_EQ(std::get<net::Chunk>(parts[1]).bytes, std::vector<uint8_t>({'P', 'N', 'G', 'D', 'A', 'T', 'A'}));
  EXPECT_TRUE(std::holds_alternative<net::End>(parts[2]));
  EXPECT_NE(host->find_pending({1, 7}), nullptr);  // the driver removes it when the answer ends
}

// A streamed body's pieces, its end and the flow changes reach the running
// request of their key; those of a key with no request in flight (or an
// asset's, which has no running request) are dropped.
TEST_F(RequestHostTest, BodyPiecesAndFlowReachTheRunningRequest) {
  assets_.write("a.txt", "x");
  auto host = make_host();
  UrlRequest upload = get("http://h/up", "POST");
  upload.body = net::StreamedBody{};
  ASSERT_EQ(host->submit_request(1, 3, std::move(upload)), std::nullopt);
  ASSERT_EQ(host->submit_request(1, 4, get("asset:/a.txt")), std::nullopt);
  host->write_body(1, 3, {1, 2, 3});
  host->write_body(1, 9, {1});
  host->write_body(0, 3, {1});
  host->write_body(1, 4, {1});
  host->end_body(1, 3);
  host->set_paused(1, 3, true);
  host->set_paused(1, 3, false);
  host->set_paused(1, 4, true);
  EXPECT_EQ(stack_->calls, (std::vector<std::string>{"piece 3", "end", "flow 1", "flow 0"}));
  host->cancel_request(1, 3);
  host->write_body(1, 3, {1});
  EXPECT_EQ(stack_->calls.size(), 4u);
  EXPECT_EQ(stack_->aborts, 1);
}

TEST_F(RequestHostTest, HeadAndEmptyFilesHaveNoBody) {
  assets_.write("a.js", "x");
  assets_.write("empty.txt", "");
  auto host = make_host();
  host->submit_request(1, 1, get("asset:/a.js", "HEAD"));
  auto head_parts = answer(*host, {1, 1});
  ASSERT_EQ(head_parts.size(), 2u);
  EXPECT_EQ(std::get<net::Head>(head_parts[0]).headers[1].second, "text/javascript; charset=utf-8");
  host->submit_request(1, 2, get("asset:/empty.txt"));
  EXPECT_EQ(answer(*host, {1, 2}).size(), 2u);
}

TEST_F(RequestHostTest, AssetRefusalsCarryTheirTexts) {
  auto host = make_host();
  struct Case {
    UrlRequest request;
    std::string error;
  };
  const Case cases[] = {
      {get("asset:/../secret"), "asset:/../secret: bundled files are named by a path inside the app's files"},
      {get("asset:/a/%2E%2e/b"), "asset:/a/%2E%2e/b: bundled files are named by a path inside the app's files"},
      {get("asset:/a%2Fb"), "asset:/a%2Fb: bundled files are named by a path inside the app's files"},
      {get("asset:x"), "asset:x: bundled files are named by a path inside the app's files"},
      {get("asset:/c:/x"), "asset:/c:/x: bundled files are named by a path inside the app's files"},
      {get("asset:///etc/passwd"), "asset:///etc/passwd: bundled files are named by a path inside the app's files"},
      {get("asset:/img//a.png"), "asset:/img//a.png: bundled files are named by a path inside the app's files"},
      {get("asset:/a.png", "POST"), "POST asset:/a.png: bundled files are read with GET"},
      {get("asset:/missing.png"), "asset:/missing.png: no such bundled file"},
  };
  uint32_t id = 0;
  for (const auto& c : cases) {
    host->submit_request(0, ++id, c.request);
    auto parts = answer(*host, {0, id});
    ASSERT_EQ(parts.size(), 1u) << c.request.url;
    EXPECT_EQ(std::get<net::Failed>(parts[0]).message, c.error);
  }
  auto no_source = make_host(std::make_shared<Grants>(), /*with_assets=*/false);
  no_source->submit_request(0, 99, get("asset:/a.png"));
  EXPECT_EQ(std::get<net::Failed>(answer(*no_source, {0, 99})[0]).message, "this host cannot load assets");
}

// A link inside the assets folder that leads out of it (to a file or a
// folder) reads as missing, as do a folder and a pipe (never waited on); a
// link that stays inside is served.
TEST_F(RequestHostTest, LinksOutOfTheAssetsAndFoldersAreNotServed) {
  testing::TempDir outside;
  outside.write("secret.txt", "s");
  assets_.write("img/in.png", "i");
  std::filesystem::create_symlink(outside.path() / "secret.txt", assets_.path() / "leak.txt");
  std::filesystem::create_directory_symlink(outside.path(), assets_.path() / "out");
  std::filesystem::create_symlink("img/in.png", assets_.path() / "alias.png");
  ASSERT_EQ(::mkfifo((assets_.path() / "pipe").c_str(), 0600), 0);
  auto host = make_host();
  uint32_t id = 0;
  for (const char* missing : {"asset:/leak.txt", "asset:/out/secret.txt", "asset:/img", "asset:/pipe"}) {
    host->submit_request(0, ++id, get(missing));
    EXPECT_EQ(std::get<net::Failed>(answer(*host, {0, id})[0]).message, std::string(missing) + ": no such bundled file");
  }
  host->submit_request(0, ++id, get("asset:/alias.png"));
  EXPECT_EQ(std::get<net::Chunk>(answer(*host, {0, id})[1]).bytes, std::vector<uint8_t>{'i'});
}

TEST_F(RequestHostTest, AResultForACancelledRequestIsDropped) {
  assets_.write("a.txt", "a");
  auto host = make_host();
  host->submit_request(1, 5, get("asset:/a.txt"));
  const uint64_t number = host->request_counter();
  host->cancel_request(1, 5);
  host->deliver_asset_result(1, 5, number, get("asset:/a.txt"), std::vector<uint8_t>{'a'});
  // The job's own late result comes back too, and is dropped the same way.
  int parts = 0;
  while (auto event = receiver_->recv_for(200ms)) {
    if (auto* asset = event->get_if<AssetRequest>()) {
      auto& p = *asset->load;
      host->deliver_asset_result(p.key.queue, p.key.id, p.request_number, std::move(p.request), std::move(p.result));
    } else {
      ++parts;
    }
  }
  EXPECT_EQ(parts, 0);
}

TEST_F(RequestHostTest, ASecondRequestUnderTheSameKeyReplacesTheFirst) {
  assets_.write("one.txt", "1");
  assets_.write("two.txt", "22");
  auto host = make_host();
  host->submit_request(1, 6, get("asset:/one.txt"));
  host->submit_request(1, 6, get("asset:/two.txt"));
  std::vector<std::string> bodies;
  while (auto event = receiver_->recv_for(300ms)) {
    if (auto* asset = event->get_if<AssetRequest>()) {
      auto& p = *asset->load;
      host->deliver_asset_result(p.key.queue, p.key.id, p.request_number, std::move(p.request), std::move(p.result));
    } else if (auto* part = event->get_if<AssetResponse>(); part != nullptr) {
      if (auto* b = std::get_if<net::Chunk>(part->part.get())) bodies.emplace_back(b->bytes.begin(), b->bytes.end());
    } else {
      ADD_FAILURE() << "an event of tag " << int(to_byte(event->tag()));
    }
  }
  EXPECT_EQ(bodies, std::vector<std::string>{"22"});
}

// Every grant still sends only parsed http and https URLs, and the host
// follows the redirects itself.
TEST_F(RequestHostTest, UnrestrictedGrantsSendOnlyHttpUrlsAsParsed) {
  auto host = make_host();
  UrlRequest request = get("HTTP://Example.com:80/a\\b");
  request.follow_redirects = true;
  EXPECT_EQ(host->submit_request(1, 3, request), std::nullopt);
  ASSERT_EQ(stack_->started.size(), 1u);
  EXPECT_EQ(stack_->started[0].url, "http://example.com/a/b");
  EXPECT_FALSE(stack_->started[0].follow_redirects);
  ASSERT_TRUE(host->find_pending({1, 3})->stored_request.has_value());
  host->cancel_request(1, 3);
  EXPECT_EQ(stack_->aborts, 1);
  for (const char* url : {"file:///etc/passwd", "smb://server/share", "ftp://example.com/", "data:,x"}) {
    auto refusal = host->submit_request(1, 4, get(url));
    ASSERT_TRUE(refusal.has_value()) << url;
    EXPECT_EQ(refusal->url, url);
  }
  EXPECT_EQ(stack_->started.size(), 1u);
  EXPECT_FALSE(host->requests_pending());
}

TEST_F(RequestHostTest, ASecondNetworkRequestUnderTheSameKeyStopsTheFirst) {
  auto host = make_host();
  host->submit_request(0, 2, get("http://a.test/one"));
  host->submit_request(0, 2, get("http://a.test/two"));
  EXPECT_EQ(stack_->aborts, 1);
  host.reset();
  EXPECT_EQ(stack_->aborts, 2) << "a host that goes away stops what is still in flight";
}

TEST_F(RequestHostTest, RestrictedGrantsCheckTheHostAndFollowRedirectsThemselves) {
  auto grants = std::make_shared<Grants>();
  grants->main = manifest::read_capabilities(qel_util::json::parse(R"({"network": {"hosts": ["example.com"]}})").value())->capabilities;
  auto host = make_host(grants);

  UrlRequest allowed = get("HTTP://EXAMPLE.com:80/a\\b?q");
  allowed.follow_redirects = true;
  EXPECT_EQ(host->submit_request(1, 1, allowed), std::nullopt);
  ASSERT_EQ(stack_->started.size(), 1u);
  EXPECT_EQ(stack_->started[0].url, "http://example.com/a/b?q");
  EXPECT_FALSE(stack_->started[0].follow_redirects);  // the driver follows them, checking each hop
  ASSERT_NE(host->find_pending({1, 1}), nullptr);
  ASSERT_TRUE(host->find_pending({1, 1})->stored_request.has_value());
  EXPECT_TRUE(host->find_pending({1, 1})->stored_request->follow_redirects);

  EXPECT_EQ(host->submit_request(1, 2, get("https://other.org/x")),
            (Refusal{"fetch GET https://other.org/x is not granted: add `other.org` to capabilities.network in qel.json",
                     "https://other.org/x"}));
  auto refused = host->submit_request(1, 3, get("mailto:someone"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message,
            "fetch GET mailto:someone is not granted: it names no host a grant could add: write it as an http(s) URL "
            "with a host, a backslash as `%5C` and no control characters");
  EXPECT_EQ(stack_->started.size(), 1u);
}

// The grant check reads URLs as the URL Standard does; grants name hosts of
// http and https URLs, and the request goes out as the parsed serialization.
TEST_F(RequestHostTest, TheGrantCheckParsesUrlsAsTheUrlStandardDoes) {
  auto grants = std::make_shared<Grants>();
  grants->main =
      manifest::read_capabilities(qel_util::json::parse(R"({"network": {"hosts": ["example.com", "[::1]"]}})").value())->capabilities;
  auto host = make_host(grants);
  struct Case {
    const char* input;
    const char* sent;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://example.com", "http://example.com/"},
      {"  HTTPS://Example.COM:443/a?b#c ", "https://example.com/a?b#c"},
      {"http://example.com:8080/x", "http://example.com:8080/x"},
      {"http:\\\\example.com\\a\\b?x\\y", "http://example.com/a/b?x\\y"},
      {"http://ex\tam\nple.com/", "http://example.com/"},
      {"http://user:pw@example.com/", "http://user:pw@example.com/"},
      {"http://example.com?q", "http://example.com/?q"},
      {"http:///example.com", "http://example.com/"},
      {"http://ex%61mple.com/", "http://example.com/"},  // the host is percent-decoded
      {"http://[::1]:8080/", "http://[::1]:8080/"},        // an IPv6 host is named with its brackets
      {"http://[0:0::1]/", "http://[::1]/"},
      {"ftp://example.com/", nullptr},
      {"ws://example.com/", nullptr},
      {"http://", nullptr},
      {"http://exa mple.com/", nullptr},
      {"http://example.com:99999/", nullptr},
      {"http://example.com:8a/", nullptr},
      {"/relative/path", nullptr},
      {"https://sub.example.com/", nullptr},
  };
  uint32_t id = 0;
  for (const auto& c : cases) {
    const size_t started = stack_->started.size();
    auto refusal = host->submit_request(1, ++id, get(c.input));
    if (c.sent == nullptr) {
      EXPECT_TRUE(refusal.has_value()) << c.input;
      EXPECT_EQ(stack_->started.size(), started) << c.input;
      continue;
    }
    EXPECT_EQ(refusal, std::nullopt) << c.input;
    ASSERT_EQ(stack_->started.size(), started + 1) << c.input;
    EXPECT_EQ(stack_->started.back().url, c.sent) << c.input;
  }
}

TEST(NetworkRefusal, NamesTheHostToGrantOrExplainsWhyThereIsNone) {
  EXPECT_EQ(network_refusal("GET", "https://Other.ORG:8443/x").message,
            "fetch GET https://Other.ORG:8443/x is not granted: add `other.org:8443` to capabilities.network in qel.json");
  EXPECT_EQ(network_refusal("PUT", "http://[::1]/").message,
            "fetch PUT http://[::1]/ is not granted: add `[::1]` to capabilities.network in qel.json");
  for (const char* url : {"ftp://example.com/", "http://", "relative", "http://a b/"}) {
    const Refusal refusal = network_refusal("GET", url);
    EXPECT_EQ(refusal.url, url);
    EXPECT_EQ(refusal.message,
              std::string("fetch GET ") + url +
                  " is not granted: it names no host a grant could add: write it as an http(s) URL with a host, a "
                  "backslash as `%5C` and no control characters");
  }
}

TEST_F(RequestHostTest, WithoutANetworkStackEveryRequestFails) {
  auto host = make_host(std::make_shared<Grants>(), true, /*with_network=*/false);
  host->submit_request(1, 4, get("http://example.com/"));
  auto event = receiver_->recv_for(5s);
  ASSERT_TRUE(event && event->get_if<AssetResponse>());
  // The failure is the request's own answer: the core gets it and the
  // request ends.
  EXPECT_EQ(host->complete(*event->get_if<AssetResponse>()),
            (Delivery{net::FetchEvent{net::Failed{"this host has no network stack"}}}));
  EXPECT_FALSE(host->requests_pending());
}

TEST_F(RequestHostTest, TheFetchStackAnswersThroughTheEngineChannel) {
  testing::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  auto host = std::make_unique<RequestHost>(*sender_, RuntimeHandleSource::none(), std::make_shared<WakeHook>(),
                                            std::make_shared<Grants>(), std::make_shared<FetchNetworkStack>(),
                                            nullptr);
  host->submit_request(1, 8, get(server.url()));
  auto parts = answer(*host, {1, 8});
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(std::get<net::Head>(parts[0]).status, 200);
  EXPECT_EQ(std::get<net::Chunk>(parts[1]).bytes, std::vector<uint8_t>({'h', 'i'}));
}

// The control of the fetch a FetchNetworkStack runs, caught as it works:
// the host's wake hook runs on the fetch thread after each part is sent,
// where the request's control is the thread's current one.
class ControlCatcher {
 public:
  std::shared_ptr<WakeHook> hook() {
    auto hook = std::make_shared<WakeHook>();
    hook->set(std::make_shared<std::function<void()>>([this] {
      std::lock_guard lock(mutex_);
      if (!control_) control_ = net::current_control();
    }));
    return hook;
  }
  std::shared_ptr<net::FetchControl> control() const {
    std::lock_guard lock(mutex_);
    return control_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<net::FetchControl> control_;  // guarded by mutex_
};

// A fetch the stack runs for the host holds at most the unread bound (and
// one Chunk) in the engine's channel while the engine takes none: the
// core's requests kUnreadInFlight, the script's the smaller
// kScriptUnreadInFlight (its stream holds more itself); as the host hands
// each Chunk on, the worker reads on, to the whole body. The engine side
// waits for the fetch's own report that it is held back with every byte
// it counts in the channel, however slowly the machine runs; a stack that
// held nothing back sends on past the bound, or to the end.
TEST_F(RequestHostTest, TheFetchStackHoldsBackABodyTheEngineHasNotTaken) {
  // Long enough that only a fault reaches it, on any machine's load.
  constexpr auto kPatience = 60s;
  std::string body(size_t{12} << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 8);
  struct Case {
    uint32_t queue;
    size_t bound;
  };
  for (const Case c : {Case{qel_core::net::kCoreQueue, net::kUnreadInFlight},
                       Case{qel_core::services::kScriptQueue, kScriptUnreadInFlight}}) {
    SCOPED_TRACE(c.queue);
    testing::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
    ControlCatcher catcher;
    auto host = std::make_unique<RequestHost>(*sender_, RuntimeHandleSource::none(), catcher.hook(),
                                              std::make_shared<Grants>(), std::make_shared<FetchNetworkStack>(),
                                              nullptr);
    host->submit_request(c.queue, 9, get(server.url()));
    std::vector<EngineEvent> waiting;
    size_t in_channel = 0;
    bool ended = false;
    // The fetch counts a Chunk before it sends it, so once the channel
    // holds every byte it counts and it reports the hold, it sends no more
    // until bytes are taken.
    auto held = [&] {
      const auto control = catcher.control();
      return control && control->held_back() && control->unread() == in_channel;
    };
    while (!held() && !ended && in_channel <= c.bound + net::kChunkCapacity) {
      auto event = receiver_->recv_for(kPatience);
      ASSERT_TRUE(event.has_value()) << "no hold reported and nothing more sent, " << in_channel << " bytes in";
      const net::FetchEvent& part = *event->get_if<AssetResponse>()->part;
      if (const auto* chunk = std::get_if<net::Chunk>(&part)) in_channel += chunk->bytes.size();
      ended = std::holds_alternative<net::End>(part) || std::holds_alternative<net::Failed>(part);
      waiting.push_back(std::move(*event));
    }
    EXPECT_FALSE(ended) << "the whole answer came untaken";
    EXPECT_GE(in_channel, c.bound);
    EXPECT_LE(in_channel, c.bound + net::kChunkCapacity);

    std::string received;
    ended = false;
    auto take = [&](EngineEvent& event) {
      std::optional<Delivery> delivered = host->complete(*event.get_if<AssetResponse>());
      ASSERT_TRUE(delivered.has_value());
      const auto& part = std::get<net::FetchEvent>(*delivered);
      if (const auto* chunk = std::get_if<net::Chunk>(&part)) received.append(chunk->bytes.begin(), chunk->bytes.end());
      ended = std::holds_alternative<net::End>(part);
    };
    for (auto& event : waiting) take(event);
    while (!ended) {
      auto event = receiver_->recv_for(kPatience);
      ASSERT_TRUE(event.has_value()) << "the worker stayed held back";
      take(*event);
    }
    EXPECT_TRUE(received == body) << "the whole body, in order";
  }
}

// --- Completions ----------------------------------------------------------

// An answer part for the request now in flight under `key`.
AssetResponse part_for(const RequestHost& host, RequestKey key, net::FetchEvent part) {
  const PendingRequest* entry = host.find_pending(key);
  return AssetResponse{key, entry ? entry->request_number : 0, std::make_unique<net::FetchEvent>(std::move(part))};
}

net::Head head(uint16_t status, std::string url, net::HeaderList headers = {}) {
  return net::Head{status, "S", std::move(url), std::move(headers)};
}

UrlRequest following(std::string method, std::string url, net::RequestBody body = {}) {
  return UrlRequest{std::move(method), std::move(url), {{"Authorization", "a"}, {"x-keep", "k"}}, std::move(body),
                    true, false};
}

std::shared_ptr<Grants> granting(std::string_view hosts_json) {
  auto grants = std::make_shared<Grants>();
  grants->main = manifest::read_capabilities(
                     qel_util::json::parse(fmt::format(R"({{"network": {{"hosts": {}}}}})", hosts_json)).value())
                     ->capabilities;
  return grants;
}

TEST_F(RequestHostTest, ARedirectIsReissuedUnderTheSameKeyAndItsOldPartsAreDropped) {
  auto host = make_host();
  const RequestKey key{0, 4};
  ASSERT_EQ(host->submit_request(0, 4, following("POST", "https://a.test/start", std::vector<uint8_t>{'x'})),
            std::nullopt);
  const uint64_t first = host->find_pending(key)->request_number;
  AssetResponse moved = part_for(*host, key, head(302, "https://a.test/start", {{"Location", "/next"}}));
  EXPECT_EQ(host->complete(moved), std::nullopt) << "the chain goes on: nothing for the asker yet";
  EXPECT_EQ(stack_->aborts, 1) << "the redirect's own request is stopped";
  ASSERT_EQ(stack_->started.size(), 2u);
  EXPECT_EQ(stack_->started[1].method, "GET");
  EXPECT_EQ(stack_->started[1].url, "https://a.test/next");
  EXPECT_FALSE(stack_->started[1].follow_redirects) << "the stack never follows";
  ASSERT_NE(host->find_pending(key), nullptr);
  EXPECT_NE(host->find_pending(key)->request_number, first);
  EXPECT_EQ(host->find_pending(key)->redirects, 1u);

  // A late body part of the first request belongs to no request in flight.
  AssetResponse late{key, first, std::make_unique<net::FetchEvent>(net::Chunk{{'z'}})};
  EXPECT_EQ(host->complete(late), std::nullopt);

  AssetResponse done = part_for(*host, key, head(200, "https://a.test/next"));
  std::optional<Delivery> delivered = host->complete(done);
  ASSERT_TRUE(delivered.has_value());
  const auto& final_head = std::get<net::Head>(std::get<net::FetchEvent>(*delivered));
  EXPECT_EQ(final_head.status, 200);
  EXPECT_TRUE(final_head.redirected);
  AssetResponse body = part_for(*host, key, net::Chunk{{'o', 'k'}});
  EXPECT_EQ(host->complete(body), (Delivery{net::FetchEvent{net::Chunk{{'o', 'k'}}}}));
  // The Chunk handed on gives its bytes back to the running request; the
  // late one of the first request gave none.
  EXPECT_EQ(std::ranges::count_if(stack_->calls, [](const std::string& c) { return c.starts_with("taken"); }), 1);
  EXPECT_EQ(stack_->calls.back(), "taken 2");
  EXPECT_TRUE(host->requests_pending());
  // A request body's BodyWanted reaches the asker and ends nothing.
  AssetResponse wanted = part_for(*host, key, net::BodyWanted{});
  EXPECT_EQ(host->complete(wanted), (Delivery{net::FetchEvent{net::BodyWanted{}}}));
  EXPECT_TRUE(host->requests_pending());
  AssetResponse end = part_for(*host, key, net::End{});
  EXPECT_EQ(host->complete(end), (Delivery{net::FetchEvent{net::End{}}}));
  EXPECT_FALSE(host->requests_pending()) << "the end removes the request";
  EXPECT_EQ(stack_->aborts, 1);
}

TEST_F(RequestHostTest, RedirectChainsEndWithTheirReasons) {
  struct Case {
    const char* name;
    UrlRequest request;
    net::Head answer;
    std::string grants;  // the network hosts granted; empty: everything
    std::optional<Delivery> delivered;
  };
  const std::string kStreamed = "cannot follow a redirect with a streamed request body";
  const Case cases[] = {
      {"a streamed body at 307", following("POST", "https://a.test/", net::StreamedBody{}),
       head(307, "https://a.test/", {{"location", "/n"}}), "", Delivery{net::Failed{kStreamed}}},
      {"https to an http host without a grant", following("GET", "https://a.test/x"),
       head(302, "https://a.test/x", {{"Location", "http://b.test/y"}}), R"(["a.test"])",
       Delivery{Refusal{"fetch GET http://b.test/y is not granted: add `b.test` to capabilities.network in qel.json",
                        "http://b.test/y"}}},
      {"a file URL, even with every grant", following("GET", "https://a.test/x"),
       head(302, "https://a.test/x", {{"Location", "file:///etc/passwd"}}), "",
       Delivery{Refusal{"fetch GET file:///etc/passwd is not granted: it names no host a grant could add: write it "
                        "as an http(s) URL with a host, a backslash as `%5C` and no control characters",
                        "file:///etc/passwd"}}},
      {"a 301 without a Location", following("GET", "https://a.test/x"), head(301, "https://a.test/x"), "",
       Delivery{net::FetchEvent{head(301, "https://a.test/x")}}},
  };
  uint32_t id = 0;
  for (const Case& c : cases) {
    auto host = make_host(c.grants.empty() ? std::make_shared<Grants>() : granting(c.grants));
    const RequestKey key{1, ++id};
    ASSERT_EQ(host->submit_request(key.queue, key.id, c.request), std::nullopt) << c.name;
    const size_t started = stack_->started.size();
    AssetResponse answer = part_for(*host, key, c.answer);
    EXPECT_EQ(host->complete(answer), c.delivered) << c.name;
    EXPECT_EQ(stack_->started.size(), started) << c.name << ": nothing more is sent";
    const bool ends = !std::holds_alternative<net::FetchEvent>(*c.delivered) ||
                      !std::holds_alternative<net::Head>(std::get<net::FetchEvent>(*c.delivered));
    EXPECT_EQ(host->find_pending(key) == nullptr, ends) << c.name;
  }
}

// An asset source whose files are fetched from a development server.
class FallbackAssets final : public AssetSource {
 public:
  engine_event::AssetLoad load(const std::string& url) override { return url + ": not in the folder"; }
  std::optional<std::string> fallback_url(const std::string& url) override {
    return "http://dev.test/" + url.substr(kAssetScheme.size() + 1);
  }
};

TEST_F(RequestHostTest, AFetchedAssetNeedsA2xxAndGetsItsTypeFromThePath) {
  auto host = std::make_unique<RequestHost>(*sender_, RuntimeHandleSource::provider(), std::make_shared<WakeHook>(),
                                            std::make_shared<Grants>(), stack_, std::make_shared<FallbackAssets>());
  // Runs the asset load, and answers the fallback fetch it starts with `answer`.
  const auto fetched = [&](uint32_t id, std::string url, net::Head answer) {
    const RequestKey key{0, id};
    host->submit_request(0, id, get(url));
    auto event = receiver_->recv_for(5s);
    EXPECT_TRUE(event && event->get_if<AssetRequest>());
    if (!event || !event->get_if<AssetRequest>()) return std::optional<Delivery>{};
    host->finish_asset_load(std::move(*event->get_if<AssetRequest>()));
    EXPECT_EQ(stack_->started.back().url, "http://dev.test/" + std::string(url_before_query(url)).substr(7));
    AssetResponse part = part_for(*host, key, std::move(answer));
    return host->complete(part);
  };
  EXPECT_EQ(fetched(1, "asset:/js/app.js", head(404, "http://dev.test/js/app.js")),
            (Delivery{net::Failed{"asset:/js/app.js: HTTP 404"}}));
  EXPECT_EQ(host->find_pending({0, 1}), nullptr);
  EXPECT_EQ(stack_->aborts, 1);
  EXPECT_EQ(fetched(2, "asset:/js/app.js", head(302, "http://dev.test/js/app.js", {{"location", "/x"}})),
            (Delivery{net::Failed{"asset:/js/app.js: HTTP 302"}}));

  const auto typed = fetched(3, "asset:/js/app.js?v=1", head(200, "http://dev.test/js/app.js"));
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(std::get<net::Head>(std::get<net::FetchEvent>(*typed)).headers,
            (net::HeaderList{{"content-type", "text/javascript; charset=utf-8"}}));
  const auto kept = fetched(4, "asset:/a.png", head(200, "http://dev.test/a.png", {{"Content-Type", "x/y"}}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(std::get<net::Head>(std::get<net::FetchEvent>(*kept)).headers,
            (net::HeaderList{{"Content-Type", "x/y"}}));
}

TEST(RequestHelpers, HeadersAndUrls) {
  EXPECT_EQ(url_before_query("asset:/a.png?x=1?y"), "asset:/a.png");
  EXPECT_EQ(url_before_query("asset:/a.png"), "asset:/a.png");
  EXPECT_FALSE(keep_on_method_change("Content-Type"));
  EXPECT_FALSE(keep_on_method_change("content-length"));
  EXPECT_TRUE(keep_on_method_change("accept"));
  EXPECT_FALSE(keep_across_origins("Authorization"));
  EXPECT_FALSE(keep_across_origins("COOKIE"));
  EXPECT_FALSE(keep_across_origins("proxy-authorization"));
  EXPECT_TRUE(keep_across_origins("cookie2"));
  UrlRequest streamed{"POST", "http://a/", {{"a", "b"}}, net::StreamedBody{}, true, true};
  UrlRequest copy = copy_for_send(streamed);
  EXPECT_FALSE(copy.follow_redirects);
  EXPECT_TRUE(copy.extra_flag);
  EXPECT_TRUE(std::holds_alternative<net::StreamedBody>(copy.body));
}

// A package's folder is served against its signed digests on every read:
// a file whose bytes changed since (or a file the package does not have)
// is refused; the same folder without digests serves what it holds.
TEST_F(RequestHostTest, APackagesAssetsAreServedOnlyWithTheirSignedBytes) {
  assets_.write("img/a.png", "signed");
  assets_.write("extra.txt", "planted");
  const auto digest_of = [](std::string_view text) {
    return qel_core::access::signed_file_of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  auto digests = std::make_shared<const SignedDigests>(SignedDigests{{"img/a.png", digest_of("signed")}});
  FolderAssetSource package(assets_.path(), digests);
  FolderAssetSource plain(assets_.path());
  using Load = engine_event::AssetLoad;
  const auto bytes = [](std::string_view text) { return Load(std::vector<uint8_t>(text.begin(), text.end())); };
  EXPECT_EQ(package.load("asset:/img/a.png"), bytes("signed"));
  EXPECT_EQ(package.load("asset:/extra.txt"), Load(std::string("asset:/extra.txt: no such bundled file")));
  EXPECT_EQ(plain.load("asset:/extra.txt"), bytes("planted"));
  assets_.write("img/a.png", "changed");
  EXPECT_EQ(package.load("asset:/img/a.png"),
            Load(std::string("asset:/img/a.png: the file is not the one its package signed")));
  EXPECT_EQ(plain.load("asset:/img/a.png"), bytes("changed"));
  // A huge file (sparse) is refused by its size, never read: a package's
  // for not being the size it signed, a shipped one over the cap.
  std::filesystem::resize_file(assets_.path() / "img/a.png", uint64_t{40} << 30);
  EXPECT_EQ(package.load("asset:/img/a.png"),
            Load(std::string("asset:/img/a.png: the file is not the one its package signed")));
  EXPECT_EQ(plain.load("asset:/img/a.png"),
            Load(fmt::format(kAssetTooLarge, "asset:/img/a.png", uint64_t{40} << 30, kMaxAssetBytes)));
}

// Asset reads for requests share one budget: a read holds its bytes from
// before it reads them until the engine hands them on, and one that would
// pass the budget waits until then; a request cancelled while its bytes
// wait gives its share back, so no later read waits for ever.
TEST_F(RequestHostTest, AssetReadsShareABudgetUntilTheirBytesAreHandedOn) {
  assets_.write("a.bin", "12345678");
  assets_.write("b.bin", "abcdefgh");
  AssetReadBudget budget(10);
  RequestHost host(*sender_, RuntimeHandleSource::provider(), std::make_shared<WakeHook>(), std::make_shared<Grants>(),
                   nullptr, std::make_shared<FolderAssetSource>(assets_.path(), nullptr, budget));
  const auto next_load = [&](std::chrono::milliseconds limit) -> std::optional<AssetRequest> {
    auto event = receiver_->recv_for(limit);
    if (!event) return std::nullopt;
    auto* asset = event->get_if<AssetRequest>();
    if (asset == nullptr) {
      ADD_FAILURE() << "an event of tag " << int(to_byte(event->tag()));
      return std::nullopt;
    }
    return std::move(*asset);
  };
  host.submit_request(1, 1, get("asset:/a.bin"));
  host.submit_request(1, 2, get("asset:/b.bin"));
  std::optional<AssetRequest> first = next_load(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(budget.held(), 8u);
  EXPECT_FALSE(next_load(200ms)) << "the second read waits for the first's bytes";

  // Delivered, the first's bytes still wait on the engine's channel: held.
  const RequestKey first_key = first->load->key;
  host.finish_asset_load(std::move(*first));
  std::vector<std::string> parts;
  for (int i = 0; i < 3; ++i) {
    auto event = receiver_->recv_for(5s);
    ASSERT_TRUE(event);
    auto* part = event->get_if<AssetResponse>();
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->key, first_key);
    if (std::holds_alternative<net::Chunk>(*part->part)) EXPECT_EQ(budget.held(), 8u);
    ASSERT_TRUE(host.complete(*part));
    parts.push_back(std::holds_alternative<net::Chunk>(*part->part) ? "chunk" : "part");
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"part", "chunk", "part"}));

  // Handed on: the second read goes ahead. Cancelled before its bytes are
  // handed on, it holds nothing once its answer is dropped.
  std::optional<AssetRequest> second = next_load(5s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->load->key, first_key);
  const RequestKey second_key = second->load->key;
  host.finish_asset_load(std::move(*second));
  EXPECT_EQ(budget.held(), 8u);
  host.cancel_request(second_key.queue, second_key.id);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace qel_engine

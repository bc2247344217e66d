#include "qel_engine/net/fetch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_engine/testing/gzip.h"
#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"

namespace qel_engine::net {
namespace {

using Clock = std::chrono::steady_clock;
using Request = testing::RoutingServer::Request;
using testing::RoutingServer;
using testing::gzip;
using namespace std::chrono_literals;

// Whether `n` requests were seen waiting in the network waiter's sets at
// once before `within` ran out. The count is a moment's: a waiting transfer
// whose socket or timer is due is handed back to a worker for a while, and
// under a slow build (sanitizers) several can be away at any one read, so a
// test asks whether the count was reached, not what one later read gives.
bool saw_network_waits(size_t n, std::chrono::steady_clock::duration within) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    if (FetchWorkers::process().waiting_on_network() >= n) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

// Records the events of one fetch, and tells when the worker let go of its
// receiver (its thread ended).
class Recorder {
 public:
  Recorder() = default;
  // The worker's receiver points here: it must be gone first.
  ~Recorder() { EXPECT_TRUE(wait_released(10s)) << "a fetch outlived its test"; }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  EventReceiver receiver() {
    std::shared_ptr<void> guard(nullptr, [this](void*) {
      {
        std::lock_guard lock(mutex_);
        released_ = true;
      }
      changed_.notify_all();
    });
    return [this, guard](FetchEvent event) {
      {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
      }
      changed_.notify_all();
    };
  }
  // Waits until `done` holds for the events so far.
  bool wait(const std::function<bool(const std::vector<FetchEvent>&)>& done, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
  }
  bool wait_last(std::chrono::milliseconds limit = 5s) {
    return wait([](const auto& e) { return !e.empty() && (holds<End>(e.back()) || holds<Failed>(e.back())); }, limit);
  }
  bool wait_released(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return released_; });
  }
  std::vector<FetchEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t count_of(size_t index) {
    size_t n = 0;
    for (const auto& e : events()) n += e.index() == index;
    return n;
  }
  std::string body() {
    std::string out;
    for (const auto& e : events()) {
      if (const auto* c = std::get_if<Chunk>(&e)) out.append(c->bytes.begin(), c->bytes.end());
    }
    return out;
  }
  // The bytes of the Chunks so far, counted in place.
  size_t body_size();
  std::string failure() {
    auto all = events();
    return !all.empty() && holds<Failed>(all.back()) ? std::get<Failed>(all.back()).message : "";
  }
  // The kinds in order: "H" head, "C" chunks (a run of them), "E" end,
  // "F" failed, "W" body wanted.
  std::string shape() {
    std::string out;
    for (const auto& e : events()) {
      const char kind = "WHCEF"[e.index()];
      if (kind == 'C' && !out.empty() && out.back() == 'C') continue;
      out.push_back(kind);
    }
    return out;
  }
  template <class T>
  static bool holds(const FetchEvent& e) {
    return std::holds_alternative<T>(e);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FetchEvent> events_;
  bool released_ = false;
};

constexpr size_t kHead = 1;
constexpr size_t kChunk = 2;
constexpr size_t kWanted = 0;

std::string answer_bytes(const std::string& status_line, const std::vector<std::string>& lines, const std::string& body) {
  std::string text = status_line + "\r\n";
  for (const auto& line : lines) text += line + "\r\n";
  return text + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Bytes that compress poorly and show a misplaced piece.
std::string patterned(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  for (auto& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

UrlRequest get(const std::string& url) { return UrlRequest{"GET", url, {}, {}, false, false}; }

Head head_of(Recorder& r) {
  for (const auto& e : r.events()) {
    if (const auto* h = std::get_if<Head>(&e)) return *h;
  }
  return Head{};
}

// --- requests and cache modes ---------------------------------------------

TEST(FetchCacheModes, OnlyOnlyIfCachedActsAndItSendsNothing) {
  struct Case {
    uint8_t mode;
    bool fails;
  };
  for (const Case c : {Case{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {9, false}}) {
    RoutingServer server([](const Request&) { return RoutingServer::answer(200, {}, "ok"); });
    UrlRequest request = get(server.url("/c"));
    request.cache_mode = c.mode;
    Recorder events;
    FetchHandle handle = start_fetch(request, events.receiver());
    ASSERT_TRUE(events.wait_last()) << int(c.mode);
    ASSERT_TRUE(events.wait_released()) << int(c.mode);
    if (c.fails) {
      EXPECT_EQ(events.shape(), "F");
      EXPECT_EQ(events.failure(), "no cached response (`cache: \"only-if-cached\"`)");
      EXPECT_EQ(server.connections(), 0);
    } else {
      EXPECT_EQ(events.shape(), "HCE") << int(c.mode);
      EXPECT_EQ(events.body(), "ok");
      EXPECT_EQ(server.connections(), 1);
    }
  }
}

TEST(FetchCacheModes, OnlyIfCachedWithAStreamedBodyAsksForNoPieceAndReleasesTheReceiver) {
  RoutingServer server([](const Request&) { return RoutingServer::answer(200); });
  UrlRequest request{"POST", server.url("/s"), {}, StreamedBody{}, false, false};
  request.cache_mode = static_cast<uint8_t>(CacheMode::OnlyIfCached);
  Recorder events;
  FetchHandle handle = start_fetch(request, events.receiver());
  ASSERT_TRUE(events.wait_released());
  EXPECT_EQ(events.shape(), "F");
  EXPECT_FALSE(handle.send_piece({'x'}));  // the worker's end is gone
  EXPECT_EQ(server.connections(), 0);
}

TEST(FetchHead, HeadsAsReported) {
  struct Case {
    std::string name;
    std::string response;
    uint16_t status;
    std::string status_text;
    HeaderList headers;  // those starting with "x-", in order
    std::string shape;
  };
  const std::vector<Case> cases{
      {"empty body", answer_bytes("HTTP/1.1 200 Fine", {}, ""), 200, "OK", {}, "HE"},
      {"no canonical phrase", answer_bytes("HTTP/1.1 299 Whatever", {}, "b"), 299, "", {}, "HCE"},
      {"the canonical phrase, not the server's", answer_bytes("HTTP/1.1 404 Nope", {}, ""), 404, "Not Found", {}, "HE"},
      {"a redirect is reported as it came",
       answer_bytes("HTTP/1.1 302 Moved", {"Location: /elsewhere"}, ""), 302, "Found", {}, "HE"},
      {"names in lower case, a twice-sent name as two pairs, non-UTF-8 replaced",
       answer_bytes("HTTP/1.1 200 OK", {"X-Twice: 1", "X-Bytes: a\xff" "b", "X-TWICE: 2"}, ""), 200, "OK",
       {{"x-twice", "1"}, {"x-twice", "2"}, {"x-bytes", "a\xEF\xBF\xBD" "b"}}, "HE"},
  };
  for (const Case& c : cases) {
    RoutingServer server([&](const Request&) { return c.response; });
    Recorder events;
    FetchHandle handle = start_fetch(get(server.url("/h")), events.receiver());
    ASSERT_TRUE(events.wait_last()) << c.name;
    EXPECT_EQ(events.shape(), c.shape) << c.name;
    const Head head = head_of(events);
    EXPECT_EQ(head.status, c.status) << c.name;
    EXPECT_EQ(head.status_text, c.status_text) << c.name;
    EXPECT_EQ(head.url, server.url("/h")) << c.name;
    EXPECT_FALSE(head.redirected) << c.name;
    HeaderList extra;
    for (const auto& pair : head.headers) {
      if (pair.first.starts_with("x-")) extra.push_back(pair);
    }
    EXPECT_EQ(extra, c.headers) << c.name;
  }
}

TEST(FetchHead, TheHostsLetterCaseIsNoRedirect) {
  RoutingServer server([](const Request&) { return RoutingServer::answer(200); });
  Recorder events;
  const std::string url = "http://LOCALHOST:" + std::to_string(server.port()) + "/Path?Q=1";
  FetchHandle handle = start_fetch(get(url), events.receiver());
  ASSERT_TRUE(events.wait_last());
  ASSERT_EQ(events.shape(), "HE") << events.failure();
  EXPECT_FALSE(head_of(events).redirected);
  EXPECT_TRUE(head_of(events).url.ends_with("/Path?Q=1"));
  EXPECT_EQ(server.requests().at(0).target, "/Path?Q=1");
}

// Faults of the request fail before anything is sent.
TEST(FetchChecks, BadRequestsFailWithoutAConnection) {
  struct Case {
    std::string name;
    std::string method;
    std::string url;  // "" for the server's
    HeaderList headers;
    std::string failure;
  };
  const std::vector<Case> cases{
      {"empty method", "", "", {}, "invalid HTTP method"},
      {"method with a space", "G T", "", {}, "invalid HTTP method"},
      {"header name with a space", "GET", "", {{"Bad Name", "v"}}, "invalid HTTP header name"},
      {"value with a line feed", "GET", "", {{"x-a", "1\nx-b: 2"}}, "failed to parse header value"},
      {"value with a non-ASCII letter", "GET", "", {{"x-a", "caf\xC3\xA9"}}, "failed to parse header value"},
      {"an erroneous pair stops the rest", "GET", "", {{"x-a", "\x7F"}, {"Bad Name", "v"}}, "failed to parse header value"},
      {"empty url", "GET", "", {}, ""},
      {"a space in the host", "GET", "http://a b/", {}, "invalid uri character"},
      {"port out of range", "GET", "http://127.0.0.1:99999/", {}, "invalid port"},
      {"a path alone", "GET", "/x", {}, "scheme missing"},
      {"another scheme", "GET", "ftp://127.0.0.1/", {}, "bad uri: the scheme ftp is neither http nor https"},
  };
  for (const Case& c : cases) {
    RoutingServer server([](const Request&) { return RoutingServer::answer(200); });
    std::string url = c.url.empty() && c.name != "empty url" ? server.url("/") : c.url;
    Recorder events;
    FetchHandle handle = start_fetch(UrlRequest{c.method, url, c.headers, {}, false, false}, events.receiver());
    ASSERT_TRUE(events.wait_released()) << c.name;
    EXPECT_EQ(events.shape(), "F") << c.name;
    EXPECT_EQ(events.failure(), c.failure.empty() ? "empty string" : c.failure) << c.name;
    EXPECT_EQ(server.connections(), 0) << c.name;
  }
}

TEST(FetchChecks, MethodsAreMatchedExactlyAndBodiesAlwaysSent) {
  struct Case {
    std::string method;
    RequestBody body;
    std::string sent_body;
  };
  const std::vector<Case> cases{
      {"GET", {}, ""},
      {"get", {}, ""},
      {"GET", std::vector<uint8_t>{'h', 'i'}, "hi"},
      {"PURGE", std::vector<uint8_t>{}, ""},
      {"DELETE", std::vector<uint8_t>{'x'}, "x"},
  };
  for (const Case& c : cases) {
    RoutingServer server([](const Request&) { return RoutingServer::answer(200); });
    Recorder events;
    FetchHandle handle = start_fetch(UrlRequest{c.method, server.url("/m"), {{"X-Test", "1"}}, c.body, false, false},
                                     events.receiver());
    ASSERT_TRUE(events.wait_last()) << c.method;
    EXPECT_EQ(events.shape(), "HE") << c.method << ": " << events.failure();
    ASSERT_EQ(server.requests().size(), 1u) << c.method;
    const Request seen = server.requests()[0];
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.sent_body) << c.method;
    EXPECT_EQ(seen.headers.at("x-test"), "1");
    // No form content type or 100 Continue of the library's own.
    EXPECT_FALSE(seen.headers.contains("content-type")) << c.method;
    EXPECT_FALSE(seen.headers.contains("expect")) << c.method;
    if (std::holds_alternative<std::vector<uint8_t>>(c.body)) {
      EXPECT_EQ(seen.headers.at("content-length"), std::to_string(c.sent_body.size())) << c.method;
    }
  }
}

// A listener that never accepts, its one-connection queue taken: the
// system drops the next connection's opening, which waits its connect
// time-out.
class FullListener {
 public:
  FullListener()
      : listener_(testing::listen_on_loopback(port_, 0)), queued_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    queue_taken_ = ::connect(queued_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~FullListener() {
    ::close(queued_);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  bool queue_taken() const { return queue_taken_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  uint16_t port_ = 0;
  int listener_;
  int queued_;
  bool queue_taken_ = false;
};

TEST(FetchFailures, ClientFailuresHaveTheirTexts) {
  std::string closed_url;
  {
    RoutingServer closed([](const Request&) { return std::string(); });
    closed_url = closed.url("/");
  }
  Recorder refused;
  FetchHandle a = start_fetch(get(closed_url), refused.receiver());
  ASSERT_TRUE(refused.wait_last());
  EXPECT_EQ(refused.failure(), "connection failed: Connection refused");
  EXPECT_EQ(std::get<Failed>(refused.events().back()).code, "ECONNREFUSED");

  testing::LoopbackServer silent;  // reads the request, never answers
  auto quick = std::make_shared<HttpAgent>();
  quick->head_timeout = 300ms;
  Recorder waited;
  const auto start = Clock::now();
  FetchHandle b = start_fetch(get(silent.url()), waited.receiver(), quick);
  ASSERT_TRUE(waited.wait_last());
  EXPECT_EQ(waited.failure(), "timeout: receive response");
  EXPECT_GE(Clock::now() - start, 300ms);

  auto full = std::make_unique<FullListener>();
  ASSERT_TRUE(full->queue_taken());
  auto impatient = std::make_shared<HttpAgent>();
  impatient->connect_timeout = 300ms;
  Recorder unanswered;
  const auto dialled = Clock::now();
  FetchHandle d = start_fetch(get(full->url()), unanswered.receiver(), impatient);
  ASSERT_TRUE(unanswered.wait_last());
  EXPECT_EQ(unanswered.shape(), "F");
  EXPECT_EQ(unanswered.failure(), "timeout: connect");
  // libcurl counts its time-out in whole milliseconds from its own reading
  // of the clock: the failure may come a little before ours says it is due.
  EXPECT_GE(Clock::now() - dialled, 295ms);
  EXPECT_LT(Clock::now() - dialled, 5s) << "the connect time-out, not the head's";
  full.reset();

  RoutingServer short_body([](const Request&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nfive!");
  });
  Recorder cut;
  FetchHandle c = start_fetch(get(short_body.url("/")), cut.receiver());
  ASSERT_TRUE(cut.wait_last());
  EXPECT_EQ(cut.shape(), "HCF") << cut.failure();
  EXPECT_TRUE(cut.failure().starts_with("io: ")) << cut.failure();

  EXPECT_EQ(describe_failure(CURLE_COULDNT_RESOLVE_HOST, false, "x"), "host not found");
  EXPECT_EQ(describe_failure(CURLE_OPERATION_TIMEDOUT, false, "x"), "timeout: connect");
  EXPECT_EQ(describe_failure(CURLE_OPERATION_TIMEDOUT, true, "x"), "timeout: receive response");
  EXPECT_EQ(describe_failure(CURLE_BAD_CONTENT_ENCODING, true, "bad"), "decompression failed: bad");
  EXPECT_EQ(describe_failure(CURLE_USE_SSL_FAILED, true, ""), "TLS required, but transport is unsecured");
  EXPECT_EQ(describe_failure(CURLE_WEIRD_SERVER_REPLY, true, "odd"), "protocol: odd");
  EXPECT_EQ(describe_failure(CURLE_FUNCTION_NOT_FOUND, true, "odd"), "other: odd");
}

// A connect that times out has its socket closed by libcurl itself, not
// through the close callback; the descriptor number is free from then on.
// Files the process opens as the failure is delivered (the receiver runs
// on the fetch's thread, between that close and the transfer's end) take
// the lowest free numbers, that one among them: none may be closed when
// the transfer ends.
TEST(FetchFailures, AConnectThatTimesOutClosesNoDescriptorItGaveUp) {
  const FullListener full;
  ASSERT_TRUE(full.queue_taken());
  auto impatient = std::make_shared<HttpAgent>();
  impatient->connect_timeout = 100ms;
  std::vector<int> opened;
  std::string failure;
  auto sink = std::make_shared<FetchSink>([&](FetchEvent event) {
    const auto* failed = std::get_if<Failed>(&event);
    if (failed == nullptr) return;
    failure = failed->message;
    for (int i = 0; i < 16; ++i) {
      int pair[2];
      if (::pipe2(pair, O_CLOEXEC) != 0) break;
      opened.insert(opened.end(), {pair[0], pair[1]});
    }
  });
  run_fetch(FetchRequest{std::nullopt, get(full.url()), sink, std::make_shared<FetchControl>(), impatient});
  EXPECT_EQ(failure, "timeout: connect");
  ASSERT_FALSE(opened.empty());
  for (const int fd : opened) {
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed under its owner";
    ::close(fd);
  }
}

// --- bodies, decoding, pausing and cancellation ----------------------------

TEST(FetchBodies, ChunksJoinToTheBodyAndOnlyGzipIsDecoded) {
  const std::string big = patterned(200000);
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string sent;
    std::string arrives;  // "" with `failure`
    std::string failure_prefix;
  };
  const std::vector<Case> cases{
      {"identity", {}, big, big, ""},
      {"gzip", {"Content-Encoding: gzip"}, gzip(big), big, ""},
      {"gzip in another case", {"Content-Encoding: GZip"}, gzip("small"), "small", ""},
      {"br passes as sent", {"Content-Encoding: br"}, "\x0b\x02\x80hello\x03", "\x0b\x02\x80hello\x03", ""},
      {"corrupt gzip", {"Content-Encoding: gzip"}, "\x1f\x8b\x08\x00garbage-garbage-garbage", "", "decompression failed: "},
      {"gzip with an empty body", {"Content-Encoding: gzip"}, "", "", ""},
      {"gzip cut short", {"Content-Encoding: gzip"}, gzip(big).substr(0, 1000), "", "decompression failed: "},
  };
  for (const Case& c : cases) {
    RoutingServer server([&](const Request&) { return RoutingServer::answer(200, c.lines, c.sent); });
    Recorder events;
    FetchHandle handle = start_fetch(get(server.url("/b")), events.receiver());
    ASSERT_TRUE(events.wait_last(10s)) << c.name;
    for (const auto& e : events.events()) {
      if (const auto* chunk = std::get_if<Chunk>(&e)) {
        EXPECT_GE(chunk->bytes.size(), 1u) << c.name;
        EXPECT_LE(chunk->bytes.size(), kChunkCapacity) << c.name;
        // A full read buffer is handed on whole; a small piece is copied
        // out rather than holding a whole buffer.
        EXPECT_LE(chunk->bytes.capacity(), 4 * chunk->bytes.size()) << c.name;
      }
    }
    if (c.failure_prefix.empty()) {
      EXPECT_EQ(events.shape(), c.arrives.empty() ? "HE" : "HCE") << c.name << ": " << events.failure();
      EXPECT_TRUE(events.body() == c.arrives) << c.name << ": " << events.body().size() << " bytes";
    } else {
      EXPECT_TRUE(events.failure().starts_with(c.failure_prefix)) << c.name << ": " << events.failure();
    }
    EXPECT_EQ(server.requests().at(0).headers.at("accept-encoding"), "gzip");
  }
}

// A server that answers `body` once `go` is given: a fetch paused before
// it answers cannot have read the body already, whichever worker took it.
struct HeldAnswer {
  explicit HeldAnswer(std::string body)
      : body(std::move(body)), go_given(go.get_future().share()),
        server([this](const Request&) {
          go_given.wait();
          return RoutingServer::answer(200, {}, this->body);
        }) {}
  std::string body;
  std::promise<void> go;
  std::shared_future<void> go_given;
  RoutingServer server;
};

TEST(FetchPausing, APausedFetchReadsNothingUntilResumed) {
  const std::string big = patterned(200000);
  HeldAnswer held(big);
  RoutingServer& server = held.server;
  Recorder events;
  FetchHandle handle = start_fetch(get(server.url("/p")), events.receiver());
  handle.set_paused(true);
  held.go.set_value();
  ASSERT_TRUE(events.wait([](const auto& e) { return !e.empty(); }));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(events.shape(), "H");
  handle.set_paused(false);
  ASSERT_TRUE(events.wait_last());
  EXPECT_EQ(events.shape(), "HCE");
  EXPECT_TRUE(events.body() == big);
}

TEST(FetchPausing, ACancelEndsTheWorkerWithoutAnotherEvent) {
  // Paused after the head.
  HeldAnswer held(patterned(200000));
  Recorder paused;
  FetchHandle first = start_fetch(get(held.server.url("/p")), paused.receiver());
  first.set_paused(true);
  held.go.set_value();
  ASSERT_TRUE(paused.wait([](const auto& e) { return !e.empty(); }));
  std::move(first).cancel();
  ASSERT_TRUE(paused.wait_released());
  EXPECT_EQ(paused.shape(), "H");

  // Blocked waiting for the head.
  testing::LoopbackServer silent;
  Recorder waiting;
  FetchHandle second = start_fetch(get(silent.url()), waiting.receiver());
  const auto deadline = Clock::now() + 5s;
  while (!silent.request_received() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  std::move(second).cancel();
  ASSERT_TRUE(waiting.wait_released());
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(waiting.shape(), "");
}

// The bytes of the Chunks among `events`.
size_t chunk_bytes(const std::vector<FetchEvent>& events) {
  size_t n = 0;
  for (const auto& e : events) {
    if (const auto* c = std::get_if<Chunk>(&e)) n += c->bytes.size();
  }
  return n;
}

size_t Recorder::body_size() {
  std::lock_guard lock(mutex_);
  return chunk_bytes(events_);
}

// A fetch whose unread bytes are bounded, with a taker that gives none
// back: the worker holds once the bound is reached.
struct HeldBack {
  explicit HeldBack(size_t body_size, std::shared_ptr<const HttpAgent> with = agent())
      : held(patterned(body_size)), handle(start_fetch(get(held.server.url("/big")), events.receiver(), std::move(with))) {
    handle.limit_unread(kUnreadInFlight);
    held.go.set_value();
  }
  // Waits until the Chunks received reach the bound, where the worker
  // stops. The worker counts a Chunk as unread before it hands it on, so
  // the control's count reaches the bound before the last Chunk is here:
  // what is received is waited on, not the count.
  bool reach_the_bound() {
    return events.wait([&](const auto& e) { return chunk_bytes(e) >= kUnreadInFlight; }, 10s);
  }
  HeldAnswer held;
  Recorder events;
  FetchHandle handle;
};

// A slow taker of a large body: the worker stops reading at the bound (the
// bound plus at most one Chunk delivered and not taken), long enough for
// the head's time-out to pass, and every byte still arrives in order once
// the taker catches up.
TEST(FetchUnreadBound, ASlowTakerHoldsAtMostTheBoundPlusOneChunk) {
  constexpr size_t kBody = size_t{24} << 20;
  // The time-out must be long enough for a loaded machine to bring the
  // head over loopback, and the taker then waits past it.
  constexpr auto kHeadTimeout = 1s;
  auto impatient = std::make_shared<HttpAgent>();
  impatient->head_timeout = kHeadTimeout;
  HeldBack fetch(kBody, impatient);
  ASSERT_TRUE(fetch.reach_the_bound()) << fetch.events.shape() << " " << fetch.events.failure();
  std::this_thread::sleep_for(kHeadTimeout + 200ms);  // a taker slower than the head's time-out
  const size_t held = fetch.events.body_size();
  EXPECT_GE(held, kUnreadInFlight);
  EXPECT_LE(held, kUnreadInFlight + kChunkCapacity);
  EXPECT_EQ(fetch.handle.control()->unread(), held);
  EXPECT_EQ(fetch.events.shape(), "HC") << "still running, nothing failed";

  size_t taken = 0;
  size_t most_in_flight = 0;
  const auto deadline = Clock::now() + 20s;
  while (!fetch.events.wait_last(0ms) && Clock::now() < deadline) {
    const size_t received = fetch.events.body_size();
    most_in_flight = std::max(most_in_flight, received - taken);
    const size_t step = std::min<size_t>(received - taken, 256 << 10);
    fetch.handle.taken(step);
    taken += step;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(fetch.events.wait_last());
  EXPECT_EQ(fetch.events.shape(), "HCE");
  EXPECT_LE(most_in_flight, kUnreadInFlight + kChunkCapacity);
  EXPECT_TRUE(fetch.events.body() == fetch.held.body) << "the whole body, in order";
}

// Cancelled while held back at the bound, the worker ends at once and
// delivers nothing more; a manual pause on top of the bound holds it after
// bytes are taken, until resumed.
TEST(FetchUnreadBound, ACancelOrAPauseWhileHeldBackActs) {
  // The server's write to the shut connection must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  {
    HeldBack fetch(size_t{16} << 20);
    ASSERT_TRUE(fetch.reach_the_bound());
    const size_t held = fetch.events.body_size();
    const auto start = Clock::now();
    std::move(fetch.handle).cancel();
    ASSERT_TRUE(fetch.events.wait_released());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(fetch.events.shape(), "HC");
    EXPECT_EQ(fetch.events.body_size(), held);
  }
  {
    HeldBack fetch(size_t{16} << 20);
    ASSERT_TRUE(fetch.reach_the_bound());
    fetch.handle.set_paused(true);
    const size_t held = fetch.events.body_size();
    fetch.handle.taken(held);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fetch.events.body_size(), held) << "paused: nothing read though every byte was taken";
    fetch.handle.set_paused(false);
    ASSERT_TRUE(fetch.events.wait([&](const auto& e) { return chunk_bytes(e) > held; }));
    std::move(fetch.handle).cancel();
  }
}

// --- the worker queue --------------------------------------------------------

// Whatever fails, every fetch of a test is cancelled before its recorder
// and server go.
struct CancelAll {
  std::vector<FetchHandle>& handles;
  ~CancelAll() {
    for (FetchHandle& handle : handles) {
      if (handle.control()) std::move(handle).cancel();
    }
  }
};

// `count` fetches of the server's "/slow/<i>", each with its recorder,
// all cancelled (before their recorders go) whatever fails.
struct SlowFetches {
  SlowFetches(const testing::StallingServer& server, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      events.push_back(std::make_unique<Recorder>());
      handles.push_back(start_fetch(get(server.url("/slow/" + std::to_string(i))), events[i]->receiver()));
    }
  }
  std::vector<std::unique_ptr<Recorder>> events;
  std::vector<FetchHandle> handles;
  CancelAll cancel_all{handles};
};

// Fetches that wait on slow servers hold no worker: with more of them than
// there are workers, each stalled before its head or halfway through its
// body, a fetch to the same server's fast path completes at once; once the
// server goes on, each stalled one runs on to its whole body.
TEST(FetchWorkerQueue, FetchesWaitingOnSlowServersLeaveTheWorkersToOthers) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr size_t kStalled = kFetchWorkers + 4;
  const std::string body = patterned(200000);
  const std::string response = answer_bytes("HTTP/1.1 200 OK", {}, body);
  const size_t head_size = response.size() - body.size();
  struct Case {
    const char* name;
    size_t early;  // the answer's bytes sent before the stall
    size_t body_before;
  };
  for (const Case& c : {Case{"before the head", 0, 0}, Case{"within the body", head_size + body.size() / 2, body.size() / 2}}) {
    SCOPED_TRACE(c.name);
    testing::StallingServer server(response, c.early);
    SlowFetches slow(server, kStalled);
    auto& events = slow.events;
    const auto deadline = Clock::now() + 10s;
    while (server.stalled() < kStalled && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.stalled(), kStalled) << "not every stalled fetch was sent";
    for (size_t i = 0; i < kStalled; ++i) {
      ASSERT_TRUE(events[i]->wait([&](const auto& e) { return chunk_bytes(e) == c.body_before; }, 10s))
          << "stalled fetch " << i << " of " << kStalled << " never got its first bytes";
    }
    EXPECT_TRUE(saw_network_waits(kStalled, 10s)) << "stalled fetches left to the network waiter";

    Recorder fast;
    const auto start = Clock::now();
    FetchHandle quick = start_fetch(get(server.url("/fast")), fast.receiver());
    ASSERT_TRUE(fast.wait_last(2s)) << "a fetch to a fast path waits behind fetches to slow ones";
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(fast.shape(), "HCE");
    EXPECT_EQ(fast.body(), "fast");
    EXPECT_LE(fetch_workers_alive(), kFetchWorkers);

    server.release();
    for (size_t i = 0; i < kStalled; ++i) {
      ASSERT_TRUE(events[i]->wait_last(10s)) << "fetch " << i;
      EXPECT_EQ(events[i]->shape(), "HCE") << "fetch " << i;
      EXPECT_TRUE(events[i]->body() == body) << "fetch " << i << ": the whole body, in order";
    }
  }
}

// At most kNetworkWaitsAtMost requests wait on the network at once: the
// ones beyond are not sent until one of those comes back, and then each is
// sent and answered in turn.
TEST(FetchWorkerQueue, RequestsBeyondTheNetworkWaitsWaitUnsent) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr size_t kStalled = kNetworkWaitsAtMost + 4;
  testing::StallingServer server(answer_bytes("HTTP/1.1 200 OK", {}, "late"), 0);
  SlowFetches slow(server, kStalled);
  auto& events = slow.events;
  ASSERT_TRUE(saw_network_waits(kNetworkWaitsAtMost, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(FetchWorkers::process().waiting_on_network(), kNetworkWaitsAtMost);
  EXPECT_EQ(server.stalled(), kNetworkWaitsAtMost) << "requests beyond the bound were sent";
  server.release();
  for (size_t i = 0; i < kStalled; ++i) {
    ASSERT_TRUE(events[i]->wait_last(10s)) << "fetch " << i;
    EXPECT_EQ(events[i]->body(), "late") << "fetch " << i;
  }
  EXPECT_EQ(server.stalled(), kNetworkWaitsAtMost) << "the rest were answered whole as they came";
}

// The bound on network waits holds while the waiting transfers are woken
// and go back to the waiter: the request beyond it stays unsent as long as
// the waits are full, though the workers that could take nothing end, and
// a further request starts no worker then; a waiting one cancelled makes
// room, and the first request beyond starts on a new worker.
TEST(FetchWorkerQueue, TheNetworkWaitsBoundHoldsAndACancelledWaitMakesRoom) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr size_t kStalled = kNetworkWaitsAtMost + 1;
  testing::StallingServer server(answer_bytes("HTTP/1.1 200 OK", {}, "late"), 0);
  SlowFetches slow(server, kStalled);
  ASSERT_TRUE(saw_network_waits(kNetworkWaitsAtMost, 10s));
  auto deadline = Clock::now() + kFetchWorkerLinger + 5s;
  while (fetch_workers_alive() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fetch_workers_alive(), 0u) << "the workers that could take nothing ended";
  EXPECT_EQ(server.stalled(), kNetworkWaitsAtMost);
  EXPECT_LE(FetchWorkers::process().waiting_on_network(), kNetworkWaitsAtMost);
  // Nor does a further request start a worker that could take nothing.
  Recorder further;
  FetchHandle further_handle = start_fetch(get(server.url("/further")), further.receiver());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fetch_workers_alive(), 0u) << "a worker started while the network waits were full";

  std::move(slow.handles[0]).cancel();
  deadline = Clock::now() + 3s;
  while (server.stalled() < kStalled && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(server.stalled(), kStalled) << "the request beyond the bound was never sent";
  server.release();
  for (size_t i = 1; i < kStalled; ++i) {
    ASSERT_TRUE(slow.events[i]->wait_last(10s)) << "fetch " << i;
    EXPECT_EQ(slow.events[i]->body(), "late") << "fetch " << i;
  }
  ASSERT_TRUE(further.wait_last(10s));
  EXPECT_EQ(further.body(), "late");
}

// Fetches whose bodies wait unread hold no worker: with more of them than
// there are workers (half paused after the head, half stopped at a small
// unread bound with nothing taken), every one still gets its head, a
// further small fetch completes meanwhile, and once resumed (the pause
// lifted, the bound taken away) each held one runs on, on whichever worker
// is free, to its whole body in order.
TEST(FetchWorkerQueue, FetchesHeldBackUnreadLeaveTheWorkersFreeForOthers) {
  std::signal(SIGPIPE, SIG_IGN);  // a server still writing when its fetch ends
  constexpr size_t kHeld = kFetchWorkers + 4;
  constexpr size_t kBound = kChunkCapacity;
  const std::string body = patterned(size_t{1} << 20);
  const std::string response = answer_bytes("HTTP/1.1 200 OK", {}, body);
  std::vector<std::unique_ptr<testing::LoopbackServer>> servers;
  std::vector<std::unique_ptr<Recorder>> events;
  std::vector<FetchHandle> held;
  CancelAll cancel_all{held};
  for (size_t i = 0; i < kHeld; ++i) {
    servers.push_back(std::make_unique<testing::LoopbackServer>(response));
    servers[i]->hold_response();  // until the fetch is paused or bounded
    events.push_back(std::make_unique<Recorder>());
    held.push_back(start_fetch(get(servers[i]->url()), events[i]->receiver()));
    if (i % 2 == 0) {
      held[i].set_paused(true);
    } else {
      held[i].limit_unread(kBound);
    }
    servers[i]->release();
  }
  for (size_t i = 0; i < kHeld; ++i) {
    ASSERT_TRUE(events[i]->wait(
        [&](const auto& e) {
          return i % 2 == 0 ? !e.empty() : held[i].control()->unread() >= kBound;
        },
        10s))
        << "fetch " << i << " of " << kHeld << " never got its " << (i % 2 == 0 ? "head" : "bound");
  }
  std::this_thread::sleep_for(50ms);
  for (size_t i = 0; i < kHeld; i += 2) EXPECT_EQ(events[i]->shape(), "H") << "paused fetch " << i;

  testing::CountingServer counting;
  Recorder small;
  FetchHandle other =
      start_fetch(get("http://127.0.0.1:" + std::to_string(counting.port()) + "/n/small"), small.receiver());
  ASSERT_TRUE(small.wait_last(5s)) << "a fetch behind held-back ones waits with no end";
  EXPECT_EQ(small.shape(), "HCE");
  EXPECT_EQ(small.body(), "small");

  for (size_t i = 0; i < kHeld; ++i) {
    if (i % 2 == 0) {
      held[i].set_paused(false);
    } else {
      held[i].limit_unread(0);
    }
  }
  for (size_t i = 0; i < kHeld; ++i) {
    ASSERT_TRUE(events[i]->wait_last(20s)) << "fetch " << i;
    EXPECT_EQ(events[i]->shape(), "HCE") << "fetch " << i;
    EXPECT_TRUE(events[i]->body() == body) << "fetch " << i << ": the whole body, in order";
  }
  EXPECT_LE(fetch_workers_alive(), kFetchWorkers);
}

// A pool that starts a worker only while fewer than `allowed` have started
// (past it the start fails as a system out of threads would), with a fetch
// parked on it: one worker is allowed for the request, the fetch is paused
// once its head is in, and the pool is waited on until that worker, free
// again, has ended after its linger. Kept for the process's life, as its
// detached workers may outlive a test.
struct RationedWorkers {
  std::atomic<int> starts{0};
  std::atomic<int> allowed{0};
  FetchWorkers pool{[this](const std::string& name, qel_util::thread::Body body) -> std::expected<void, std::string> {
    EXPECT_TRUE(name == kFetchThreadName || name == kFetchWaitThreadName) << name;
    if (starts.fetch_add(1) >= allowed.load()) return std::unexpected(std::string("Resource temporarily unavailable"));
    return qel_util::thread::start_detached(name, kFetchStackSize, std::move(body));
  }};

  // Lets `more` further workers start.
  void allow(int more) { allowed = starts.load() + more; }

  // Starts a fetch of `server`'s held answer and parks it with no worker
  // alive; false (with a failure recorded) when its worker does not end.
  bool park(testing::LoopbackServer& server, Recorder& events, std::optional<FetchHandle>& handle) {
    allow(1);
    server.hold_response();  // until the fetch is paused
    handle.emplace(start_fetch(get(server.url()), events.receiver(), agent(), pool));
    handle->set_paused(true);
    server.release();
    if (!events.wait([](const auto& e) { return !e.empty(); })) {
      ADD_FAILURE() << "no head came";
      return false;
    }
    const auto deadline = Clock::now() + kFetchWorkerLinger + 5s;
    while (pool.alive() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (pool.alive() > 0) {
      ADD_FAILURE() << "the paused fetch still holds its worker";
      return false;
    }
    return true;
  }
};

// Holds the worker that delivers a fetch's head in the receiver until
// `go` is given: a worker busy with a request's bytes.
struct HeldInTheHead {
  EventReceiver receiver(Recorder& events) {
    return [this, inner = events.receiver()](FetchEvent event) {
      if (std::holds_alternative<Head>(event)) {
        entered = true;
        given.wait();
      }
      inner(std::move(event));
    };
  }
  std::promise<void> go;
  std::shared_future<void> given = go.get_future().share();
  std::atomic<bool> entered{false};
};

// A pool whose workers cannot start: with none running, a request fails
// "cannot start the request" with the system's text and is never sent;
// with its one worker busy, a request it cannot start a second worker for
// waits for that one's turn, and one cancelled while it waits is let go
// unsent.
TEST(FetchWorkerQueue, ARequestNoWorkerCanStartForFailsUnsentAndOneARunningWorkerCanTakeWaits) {
  static RationedWorkers* const rationed = new RationedWorkers;
  FetchWorkers* const workers = &rationed->pool;
  testing::CountingServer counting;
  const std::string url = "http://127.0.0.1:" + std::to_string(counting.port()) + "/n/";

  Recorder refused;
  FetchHandle none = start_fetch(get(url + "refused"), refused.receiver(), agent(), *workers);
  ASSERT_TRUE(refused.wait_last());
  EXPECT_EQ(refused.shape(), "F");
  EXPECT_EQ(refused.failure(), "cannot start the request: Resource temporarily unavailable");
  EXPECT_EQ(workers->alive(), 0u);

  // One worker starts and is held delivering a head; the next requests'
  // worker cannot start, so they wait for the running one.
  rationed->allow(1);
  HeldInTheHead busy;
  Recorder holding;
  FetchHandle held = start_fetch(get(url + "held"), busy.receiver(holding), agent(), *workers);
  const auto deadline = Clock::now() + 5s;
  while (!busy.entered && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(busy.entered);
  Recorder dropped;
  FetchHandle cancelled = start_fetch(get(url + "dropped"), dropped.receiver(), agent(), *workers);
  Recorder waiting;
  FetchHandle next = start_fetch(get(url + "waits"), waiting.receiver(), agent(), *workers);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waiting.shape(), "") << "queued for the running worker, not refused";
  EXPECT_EQ(workers->alive(), 1u);
  std::move(cancelled).cancel();
  busy.go.set_value();
  ASSERT_TRUE(holding.wait_last());
  EXPECT_EQ(holding.body(), "held");
  ASSERT_TRUE(waiting.wait_last());
  EXPECT_EQ(waiting.shape(), "HCE");
  EXPECT_EQ(waiting.body(), "waits");
  ASSERT_TRUE(dropped.wait_released());
  EXPECT_EQ(dropped.shape(), "");
  EXPECT_EQ(counting.answered(), 2u) << "neither the refused nor the cancelled request was sent";
}

// A paused fetch lets its worker go, and that worker ends once it has
// waited its linger; resumed when no worker can start, the fetch ends
// Failed "cannot start the request" with the system's text rather than
// waiting for good.
TEST(FetchWorkerQueue, AFetchResumedWhenNoWorkerCanStartFails) {
  std::signal(SIGPIPE, SIG_IGN);
  static RationedWorkers* const workers = new RationedWorkers;
  testing::LoopbackServer server(answer_bytes("HTTP/1.1 200 OK", {}, patterned(200000)));
  Recorder events;
  std::optional<FetchHandle> handle;
  ASSERT_TRUE(workers->park(server, events, handle));
  handle->set_paused(false);
  ASSERT_TRUE(events.wait_last());
  EXPECT_EQ(events.shape(), "HF");
  EXPECT_EQ(events.failure(), "cannot start the request: Resource temporarily unavailable");
  ASSERT_TRUE(events.wait_released());
}

// A paused fetch parked after its worker has ended, then cancelled: it is
// let go, its transfer (and so its connection) and receiver with it, and
// delivers nothing more, whether a worker can start to take it or not
// (then the cancelling thread lets it go).
TEST(FetchWorkerQueue, AParkedFetchCancelledWithNoWorkerAliveIsLetGo) {
  std::signal(SIGPIPE, SIG_IGN);
  static RationedWorkers* const workers = new RationedWorkers;
  struct Case {
    const char* name;
    int workers_for_the_cancel;
  };
  for (const Case& c : {Case{"a worker starts for it", 1}, Case{"no worker can start", 0}}) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer server(answer_bytes("HTTP/1.1 200 OK", {}, patterned(200000)));
    Recorder events;
    std::optional<FetchHandle> handle;
    ASSERT_TRUE(workers->park(server, events, handle));
    workers->allow(c.workers_for_the_cancel);
    std::move(*handle).cancel();
    ASSERT_TRUE(events.wait_released()) << "the cancelled fetch is still held";
    EXPECT_EQ(events.shape(), "H");
  }
}

// A fetch held back whose handle is dropped without a cancel is let go:
// its control, transfer and receiver are freed and it delivers nothing
// more, whether paused after its head or at its unread bound with nothing
// taken; one whose body may still be read runs on to its end.
TEST(FetchWorkerQueue, AHeldBackFetchWhoseHandleIsDroppedIsLetGo) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string body = patterned(size_t{1} << 20);
  struct Case {
    const char* name;
    bool paused;
    size_t bound;
    std::string shape;
  };
  for (const Case& c : {Case{"paused", true, 0, "H"}, Case{"at its bound", false, kChunkCapacity, "HC"},
                        Case{"readable", false, 0, "HCE"}}) {
    SCOPED_TRACE(c.name);
    HeldAnswer held(body);
    Recorder events;
    std::optional<FetchHandle> handle = start_fetch(get(held.server.url("/d")), events.receiver());
    handle->set_paused(c.paused);
    handle->limit_unread(c.bound);
    const std::weak_ptr<FetchControl> control = handle->control();
    const bool held_back = c.paused || c.bound > 0;
    if (held_back) {
      held.go.set_value();
      ASSERT_TRUE(events.wait([&](const auto& e) { return c.paused ? !e.empty() : chunk_bytes(e) >= c.bound; }));
      std::this_thread::sleep_for(50ms);  // parked meanwhile
    }
    handle.reset();
    if (!held_back) held.go.set_value();
    ASSERT_TRUE(events.wait_released()) << "the dropped fetch is still held";
    EXPECT_TRUE(control.expired());
    EXPECT_EQ(events.shape(), c.shape);
    if (!held_back) EXPECT_TRUE(events.body() == body);
  }
}

// --- streamed request bodies -----------------------------------------------

size_t wanted_of(const std::vector<FetchEvent>& events) {
  return static_cast<size_t>(std::ranges::count_if(events, [](const FetchEvent& e) { return e.index() == kWanted; }));
}

// Answers each BodyWanted with the next of `pieces` (nullopt: the end marker).
void feed(Recorder& events, FetchHandle& handle, const std::vector<BodyMessage>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    ASSERT_TRUE(events.wait([&](const auto& e) { return wanted_of(e) > i; })) << "piece " << i;
    if (pieces[i]) {
      EXPECT_TRUE(handle.send_piece(*pieces[i]));
    } else {
      handle.end_body();
    }
  }
}

TEST(FetchStreamedBody, PiecesGoOutInOrderOneBodyWantedEach) {
  RoutingServer server([](const Request& r) { return RoutingServer::answer(200, {}, r.body); });
  Recorder events;
  FetchHandle handle = start_fetch(UrlRequest{"PUT", server.url("/u"), {}, StreamedBody{}, false, false}, events.receiver());
  feed(events, handle, {std::vector<uint8_t>{'a', 'b'}, std::vector<uint8_t>{}, std::vector<uint8_t>{'c'}, std::nullopt});
  ASSERT_TRUE(events.wait_last());
  EXPECT_EQ(events.shape(), "WWWWHCE");
  EXPECT_EQ(events.count_of(kWanted), 4u);
  EXPECT_EQ(events.body(), "abc");
  EXPECT_EQ(server.requests().at(0).headers.at("transfer-encoding"), "chunked");
}

TEST(FetchStreamedBody, AReaderHandsOutAPieceInReadsOfAnySize) {
  auto [tx, rx] = qel_util::channel<BodyMessage>();
  int wanted = 0;
  auto sink = std::make_shared<FetchSink>([&](FetchEvent e) { wanted += e.index() == kWanted; });
  auto control = std::make_shared<FetchControl>();
  StreamedBodyReader reader(std::move(rx), sink, control);
  ASSERT_TRUE(tx.send(std::vector<uint8_t>(25, 'x')));
  uint8_t buffer[10];
  std::vector<size_t> reads;
  for (int i = 0; i < 3; ++i) reads.push_back(reader.read(buffer).value());
  EXPECT_EQ(reads, (std::vector<size_t>{10, 10, 5}));
  EXPECT_EQ(wanted, 1);

  ASSERT_TRUE(tx.send(std::nullopt));
  EXPECT_EQ(reader.read(buffer).value(), 0u);
  EXPECT_EQ(reader.read(buffer).value(), 0u);  // ended for good, asks no more
  EXPECT_EQ(wanted, 2);
}

TEST(FetchStreamedBody, AReaderFailsOnACancelOrASendingEndDroppedWithoutTheEnd) {
  uint8_t buffer[8];
  {
    auto [tx, rx] = qel_util::channel<BodyMessage>();
    std::vector<FetchEvent> seen;
    auto sink = std::make_shared<FetchSink>([&](FetchEvent e) { seen.push_back(std::move(e)); });
    auto control = std::make_shared<FetchControl>();
    FetchHandle handle(control, std::move(tx));
    StreamedBodyReader reader(std::move(rx), sink, control);
    auto read = std::async(std::launch::async, [&] { return reader.read(buffer); });
    std::this_thread::sleep_for(20ms);
    std::move(handle).cancel();
    auto got = read.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cancelled");
  }
  {
    auto [tx, rx] = qel_util::channel<BodyMessage>();
    auto sink = std::make_shared<FetchSink>([](FetchEvent) {});
    StreamedBodyReader reader(std::move(rx), sink, std::make_shared<FetchControl>());
    ASSERT_TRUE(tx.send(std::vector<uint8_t>{'a'}));
    { auto dropped = std::move(tx); }
    EXPECT_EQ(reader.read(buffer).value(), 1u);
    auto got = reader.read(buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the request body ended without its end");
  }
}

// A reader with patience: a piece not come in time answers none and asks
// no second time; one that comes later is read then; `ready` says whether
// a read can go on at once and keeps what it saw for it; a sending end
// dropped makes it ready, and the read fails cut short.
TEST(FetchStreamedBody, AReaderWithPatienceAsksOnceAndReadsWhatCameLater) {
  auto [tx, rx] = qel_util::channel<BodyMessage>();
  int wanted = 0;
  auto sink = std::make_shared<FetchSink>([&](FetchEvent e) { wanted += e.index() == kWanted; });
  StreamedBodyReader reader(std::move(rx), sink, std::make_shared<FetchControl>());
  uint8_t buffer[4];
  for (int i = 0; i < 2; ++i) {
    auto got = reader.read_within(buffer, 1ms);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got) << "try " << i;
  }
  EXPECT_EQ(wanted, 1) << "a read that waited in vain asked again";
  EXPECT_FALSE(reader.ready());

  ASSERT_TRUE(tx.send(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_TRUE(reader.ready());
  EXPECT_TRUE(reader.ready()) << "what ready saw is kept for the read";
  EXPECT_EQ(reader.read_within(buffer, 0ms).value(), std::optional<size_t>(4));
  EXPECT_TRUE(reader.ready()) << "bytes of the piece are left";
  EXPECT_EQ(reader.read_within(buffer, 0ms).value(), std::optional<size_t>(1));
  EXPECT_EQ(wanted, 1);

  EXPECT_FALSE(reader.read_within(buffer, 0ms).value());
  EXPECT_EQ(wanted, 2);
  { auto dropped = std::move(tx); }
  EXPECT_TRUE(reader.ready());
  auto got = reader.read_within(buffer, 0ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the request body ended without its end");
}

TEST(FetchStreamedBody, ACutShortBodyFailsTheFetchAndACancelDeliversNothing) {
  RoutingServer server([](const Request& r) { return RoutingServer::answer(200, {}, r.body); });
  {
    Recorder events;
    std::optional<FetchHandle> handle =
        start_fetch(UrlRequest{"POST", server.url("/u"), {}, StreamedBody{}, false, false}, events.receiver());
    feed(events, *handle, {std::vector<uint8_t>{'a', 'b'}});
    ASSERT_TRUE(events.wait([](const auto& e) { return e.size() >= 2; }));
    handle.reset();  // the sending end goes without the end marker
    ASSERT_TRUE(events.wait_last());
    EXPECT_EQ(events.failure(), "io: the request body ended without its end");
    EXPECT_TRUE(server.requests().empty());  // no last chunk went out
  }
  {
    Recorder events;
    FetchHandle handle =
        start_fetch(UrlRequest{"POST", server.url("/u"), {}, StreamedBody{}, false, false}, events.receiver());
    ASSERT_TRUE(events.wait([](const auto& e) { return !e.empty(); }));
    std::move(handle).cancel();
    ASSERT_TRUE(events.wait_released());
    EXPECT_EQ(events.shape(), "W");
    EXPECT_TRUE(server.requests().empty());
  }
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Streamed uploads whose senders hold their next piece back hold no
// worker: with more of them than there are workers, each sent with its
// first piece and asking for the next, more short fetches than there are
// workers complete meanwhile. Then each held upload ends as its sender
// does: the rest of its body sent (the server gets the whole body, and
// the answer echoes it), cancelled (let go at once, nothing more
// delivered, no request answered), or its sending end dropped (Failed
// with the cut-short text, no last chunk sent).
TEST(FetchWorkerQueue, UploadsWaitingOnTheirBodiesLeaveTheWorkersToOthers) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr size_t kUploads = kFetchWorkers + 4;
  enum class Then { kRestSent, kCancelled, kDropped };
  auto then_of = [](size_t i) { return i == 0 ? Then::kCancelled : i == 1 ? Then::kDropped : Then::kRestSent; };
  std::vector<std::unique_ptr<RoutingServer>> servers;
  std::vector<std::unique_ptr<Recorder>> events;
  std::vector<FetchHandle> uploads;
  CancelAll cancel_all{uploads};
  for (size_t i = 0; i < kUploads; ++i) {
    servers.push_back(std::make_unique<RoutingServer>([](const Request& r) { return RoutingServer::answer(200, {}, r.body); }));
    events.push_back(std::make_unique<Recorder>());
    uploads.push_back(start_fetch(UrlRequest{"POST", servers[i]->url("/up"), {}, StreamedBody{}, false, false},
                                  events[i]->receiver()));
  }
  for (size_t i = 0; i < kUploads; ++i) {
    ASSERT_TRUE(events[i]->wait([](const auto& e) { return wanted_of(e) >= 1; }, 10s))
        << "upload " << i << " of " << kUploads << " never asked for its first piece";
    ASSERT_TRUE(uploads[i].send_piece(bytes_of("first" + std::to_string(i) + ",")));
  }
  for (size_t i = 0; i < kUploads; ++i) {
    ASSERT_TRUE(events[i]->wait([](const auto& e) { return wanted_of(e) >= 2; }, 10s))
        << "upload " << i << " never asked for its next piece";
  }
  EXPECT_TRUE(saw_network_waits(kUploads, 10s)) << "held uploads left to the network waiter";

  testing::CountingServer counting;
  const std::string url = "http://127.0.0.1:" + std::to_string(counting.port()) + "/n/";
  std::vector<std::unique_ptr<Recorder>> others;
  std::vector<FetchHandle> other_handles;
  CancelAll cancel_others{other_handles};
  for (size_t i = 0; i < kFetchWorkers + 4; ++i) {
    others.push_back(std::make_unique<Recorder>());
    other_handles.push_back(start_fetch(get(url + "other" + std::to_string(i)), others[i]->receiver()));
  }
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_TRUE(others[i]->wait_last(5s)) << "fetch " << i << " waits behind uploads waiting on their bodies";
    EXPECT_EQ(others[i]->body(), "other" + std::to_string(i));
  }
  EXPECT_LE(fetch_workers_alive(), kFetchWorkers);

  for (size_t i = 0; i < kUploads; ++i) {
    switch (then_of(i)) {
      case Then::kRestSent:
        ASSERT_TRUE(uploads[i].send_piece(bytes_of("rest")));
        uploads[i].end_body();
        break;
      case Then::kCancelled:
        std::move(uploads[i]).cancel();
        break;
      case Then::kDropped: {
        FetchHandle dropped = std::move(uploads[i]);
        break;
      }
    }
  }
  for (size_t i = 0; i < kUploads; ++i) {
    const std::string sent = "first" + std::to_string(i) + ",rest";
    switch (then_of(i)) {
      case Then::kRestSent:
        ASSERT_TRUE(events[i]->wait_last(10s)) << "upload " << i;
        EXPECT_EQ(events[i]->shape(), "WWWHCE") << "upload " << i;
        EXPECT_EQ(events[i]->body(), sent) << "upload " << i;
        ASSERT_EQ(servers[i]->requests().size(), 1u) << "upload " << i;
        EXPECT_EQ(servers[i]->requests()[0].body, sent) << "upload " << i;
        break;
      case Then::kCancelled:
        EXPECT_TRUE(events[i]->wait_released(1s)) << "the cancelled upload is still held";
        EXPECT_EQ(events[i]->shape(), "WW");
        EXPECT_TRUE(servers[i]->requests().empty());
        break;
      case Then::kDropped:
        ASSERT_TRUE(events[i]->wait_last(5s));
        EXPECT_EQ(events[i]->shape(), "WWF");
        EXPECT_EQ(events[i]->failure(), "io: the request body ended without its end");
        EXPECT_TRUE(servers[i]->requests().empty()) << "a cut upload went out whole";
        break;
    }
  }
}

// An upload waiting on its body's next piece ends as soon as its server's
// answer has ended the exchange, with no more of the body asked for:
// whether the answer, refusing or not, came whole while it waited, or its
// head came first and its body, with the connection's close, later.
TEST(FetchStreamedBody, AnAnswerThatEndsAnUploadWaitingOnItsBodyEndsTheFetch) {
  std::signal(SIGPIPE, SIG_IGN);
  for (const char* status_line : {"HTTP/1.1 413 Too Big", "HTTP/1.1 200 OK"}) {
    SCOPED_TRACE(status_line);
    testing::LoopbackServer server(answer_bytes(status_line, {}, ""));
    server.hold_response();
    Recorder events;
    FetchHandle handle =
        start_fetch(UrlRequest{"POST", server.url("/up"), {}, StreamedBody{}, false, false}, events.receiver());
    feed(events, handle, {bytes_of("first")});
    ASSERT_TRUE(events.wait([](const auto& e) { return wanted_of(e) >= 2; }));
    server.release();
    ASSERT_TRUE(events.wait_last(5s)) << events.shape();
    EXPECT_EQ(events.shape(), "WWHE");
  }
  {
    SCOPED_TRACE("its body later");
    const std::string answer = answer_bytes("HTTP/1.1 200 OK", {}, "late");
    testing::StallingServer server(answer, answer.size() - 4);
    Recorder events;
    FetchHandle handle =
        start_fetch(UrlRequest{"POST", server.url("/up"), {}, StreamedBody{}, false, false}, events.receiver());
    feed(events, handle, {bytes_of("first")});
    ASSERT_TRUE(events.wait([](const auto& e) { return wanted_of(e) >= 2 && e.size() >= 3; })) << events.shape();
    server.release();
    ASSERT_TRUE(events.wait_last(5s)) << events.shape();
    EXPECT_EQ(events.count_of(kWanted), 2u);
    EXPECT_EQ(events.body(), "late");
  }
}

// A fetch waiting in the network waiter that comes due when no worker is
// alive and none can start ends Failed "cannot start the request" with
// the system's text rather than waiting for good, whether its server
// answered or its upload's next piece came.
TEST(FetchWorkerQueue, AWaitingFetchDueWhenNoWorkerCanStartFails) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool upload;
    std::string shape;
  };
  for (const Case& c : {Case{"its server answers", false, "F"}, Case{"its next piece comes", true, "WWF"}}) {
    SCOPED_TRACE(c.name);
    // A pool of its own, so that no waiter of another case is alive: one
    // worker and the waiter may start. Kept for the process's life, as
    // its detached threads may outlive the test.
    static auto* const kept = new std::vector<RationedWorkers*>;
    RationedWorkers* const workers = kept->emplace_back(new RationedWorkers);
    workers->allow(2);
    testing::StallingServer server(answer_bytes("HTTP/1.1 200 OK", {}, "late"), 0);
    RoutingServer echo([](const Request& r) { return RoutingServer::answer(200, {}, r.body); });
    Recorder events;
    std::optional<FetchHandle> handle;
    if (c.upload) {
      handle.emplace(start_fetch(UrlRequest{"POST", echo.url("/up"), {}, StreamedBody{}, false, false},
                                 events.receiver(), agent(), workers->pool));
      feed(events, *handle, {bytes_of("first")});
      ASSERT_TRUE(events.wait([](const auto& e) { return wanted_of(e) >= 2; }));
    } else {
      handle.emplace(start_fetch(get(server.url("/slow")), events.receiver(), agent(), workers->pool));
    }
    const auto deadline = Clock::now() + kFetchWorkerLinger + 5s;
    while ((workers->pool.waiting_on_network() == 0 || workers->pool.alive() > 0) && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(workers->pool.waiting_on_network(), 1u);
    ASSERT_EQ(workers->pool.alive(), 0u) << "the worker left nothing to do did not end";
    if (c.upload) {
      ASSERT_TRUE(handle->send_piece(bytes_of("rest")));
    } else {
      server.release();
    }
    ASSERT_TRUE(events.wait_last());
    EXPECT_EQ(events.shape(), c.shape);
    EXPECT_EQ(events.failure(), "cannot start the request: Resource temporarily unavailable");
    EXPECT_EQ(workers->pool.waiting_on_network(), 0u);
    handle.reset();
    ASSERT_TRUE(events.wait_released());
  }
}

// The readiness sets and wake-ups the process has open (the network
// waiters' descriptors).
size_t waiter_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    n += target == "anon_inode:[eventpoll]" || target == "anon_inode:[eventfd]";
  }
  return n;
}

// When a pool's network waiter cannot start, the worker waits on its
// request's sockets itself and the fetch completes, and the readiness set
// and wake-up made for the waiter are closed again. (Another pool's
// waiter ending meanwhile only lowers the count.)
TEST(FetchWorkerQueue, AWaiterThatCannotStartLeavesNoDescriptorOpen) {
  std::signal(SIGPIPE, SIG_IGN);
  static std::atomic<int> refused{0};
  static FetchWorkers* const pool =
      new FetchWorkers([](const std::string& name, qel_util::thread::Body body) -> std::expected<void, std::string> {
        if (name == kFetchWaitThreadName) {
          ++refused;
          return std::unexpected(std::string("Resource temporarily unavailable"));
        }
        return qel_util::thread::start_detached(name, kFetchStackSize, std::move(body));
      });
  testing::StallingServer server(answer_bytes("HTTP/1.1 200 OK", {}, "late"), 0);
  const size_t before = waiter_descriptors();
  Recorder events;
  FetchHandle handle = start_fetch(get(server.url("/slow")), events.receiver(), agent(), *pool);
  const auto deadline = Clock::now() + 5s;
  while ((refused == 0 || server.stalled() == 0) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_GT(refused.load(), 0) << "the fetch never waited on the network";
  server.release();
  ASSERT_TRUE(events.wait_last());
  EXPECT_EQ(events.shape(), "HCE");
  EXPECT_EQ(events.body(), "late");
  EXPECT_LE(waiter_descriptors(), before) << "the waiter that never started left its descriptors open";
  EXPECT_EQ(pool->waiting_on_network(), 0u);
}

// --- the control -------------------------------------------------------------

TEST(FetchControlRecord, ACancelShutsTheRegisteredConnectionAndLaterOnes) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto first = std::make_shared<Tracked>(pair[0]);
  auto other = std::make_shared<Tracked>(pair[1]);
  FetchControl control;
  control.register_connection(first);
  forget_connection(control, other.get());  // not the registered one: stays
  EXPECT_TRUE(control.has_connection_for_testing());
  auto waiting = std::async(std::launch::async, [&] {
    control.set_paused(true);
    return control.wait_while_paused();
  });
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  control.cancel();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(control.has_connection_for_testing());
  char byte;
  EXPECT_EQ(::recv(pair[1], &byte, 1, 0), 0);  // the peer sees the shutdown

  int later[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, later), 0);
  auto late = std::make_shared<Tracked>(later[0]);
  control.register_connection(late);
  EXPECT_FALSE(control.has_connection_for_testing());
  EXPECT_EQ(::recv(later[1], &byte, 1, 0), 0);
  ::close(later[1]);
}

}  // namespace
}  // namespace qel_engine::net

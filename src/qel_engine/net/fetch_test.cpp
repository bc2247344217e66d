#include "qel_engine/net/fetch.h"

#include <sys/socket.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "qel_engine/testing/loopback_server.h"

namespace qel_engine::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Collects the parts of one answer and tells when the last one came.
class Parts {
 public:
  PartSink sink() {
    return [this](UrlResponsePart part) {
      std::lock_guard lock(mutex_);
      const bool last = std::holds_alternative<End>(part) || std::holds_alternative<Error>(part);
      parts_.push_back(std::move(part));
      if (last) done_.set_value();
    };
  }
  bool wait_done(std::chrono::milliseconds limit) { return done_future_.wait_for(limit) == std::future_status::ready; }
  std::vector<UrlResponsePart> snapshot() {
    std::lock_guard lock(mutex_);
    return parts_;
  }
  std::string body() {
    std::string out;
    for (const auto& part : snapshot()) {
      if (const auto* b = std::get_if<Body>(&part)) out.append(b->bytes.begin(), b->bytes.end());
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<UrlResponsePart> parts_;
  std::promise<void> done_;
  std::future<void> done_future_ = done_.get_future();
};

void wait_for(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + 5s;
  while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

TEST(Control, AnAbortShutsDownTheRegisteredSocketAndLaterOnes) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto first = std::make_shared<Socket>(pair[0]);
  Control control;
  control.register_socket(first);
  EXPECT_TRUE(control.has_socket_for_testing());
  control.abort();
  EXPECT_FALSE(control.has_socket_for_testing());
  char c;
  EXPECT_EQ(::recv(pair[0], &c, 1, MSG_DONTWAIT), 0);  // shut down: end of stream at once

  int later[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, later), 0);
  auto second = std::make_shared<Socket>(later[0]);
  control.register_socket(second);  // already aborted: shut down, not kept
  EXPECT_FALSE(control.has_socket_for_testing());
  EXPECT_EQ(::recv(later[0], &c, 1, MSG_DONTWAIT), 0);
  ::close(pair[1]);
  ::close(later[1]);
}

TEST(Control, ForgetsOnlyItsOwnSocketAndNeverTouchesAClosedOne) {
  int a[2], b[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  auto sa = std::make_shared<Socket>(a[0]);
  auto sb = std::make_shared<Socket>(b[0]);
  Control control;
  control.register_socket(sa);
  control.forget_socket(sb.get());
  EXPECT_TRUE(control.has_socket_for_testing());
  control.forget_socket(sa.get());
  EXPECT_FALSE(control.has_socket_for_testing());

  control.register_socket(sb);
  sb->close();  // closed by the client: a later abort must not shut down a reused number
  control.abort();
  EXPECT_FALSE(sb->is_open());
  ::close(a[1]);
  ::close(b[1]);
}

TEST(Control, FlowHoldsBackUntilChangedOrAborted) {
  Control control;
  control.set_flow(1);
  auto held = std::async(std::launch::async, [&] { return control.wait_while_held(); });
  EXPECT_EQ(held.wait_for(50ms), std::future_status::timeout);
  control.set_flow(1);  // the same value wakes the waiter, which waits again
  EXPECT_EQ(held.wait_for(20ms), std::future_status::timeout);
  control.set_flow(0);
  EXPECT_TRUE(held.get());

  control.set_flow(1);
  auto aborted = std::async(std::launch::async, [&] { return control.wait_while_held(); });
  EXPECT_EQ(aborted.wait_for(20ms), std::future_status::timeout);
  control.abort();
  EXPECT_FALSE(aborted.get());
}

TEST(Fetch, ReadsAResponse) {
  testing::LoopbackServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  Parts parts;
  RequestHandle handle = start_fetch(UrlRequest{"GET", server.url("/x"), {{"X-Test", "1"}}, {}, false, false}, parts.sink());
  ASSERT_TRUE(parts.wait_done(5s));
  auto got = parts.snapshot();
  ASSERT_GE(got.size(), 3u);
  const auto& head = std::get<Head>(got.front());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.status_text, "OK");
  EXPECT_EQ(head.url, server.url("/x"));
  EXPECT_NE(std::find(head.headers.begin(), head.headers.end(), std::make_pair(std::string("content-type"), std::string("text/plain"))),
            head.headers.end());
  EXPECT_EQ(parts.body(), "hello");
  EXPECT_TRUE(std::holds_alternative<End>(got.back()));
  EXPECT_NE(server.request_text().find("X-Test: 1\r\n"), std::string::npos);
}

TEST(Fetch, AnAbortEndsABlockedReadPromptly) {
  testing::LoopbackServer server;  // accepts, reads the request, never answers
  Parts parts;
  RequestHandle handle = start_fetch(UrlRequest{"GET", server.url(), {}, {}, false, false}, parts.sink());
  wait_for([&] { return server.request_received(); });
  ASSERT_TRUE(server.request_received());
  std::this_thread::sleep_for(20ms);  // the fetch thread is now blocked waiting for the answer
  const auto start = Clock::now();
  std::move(handle).abort();
  ASSERT_TRUE(parts.wait_done(2s));
  EXPECT_LT(Clock::now() - start, 500ms);
  auto got = parts.snapshot();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<Error>(got[0]).message, "the request was aborted");
}

TEST(Fetch, TheFlowHoldsBackTheBody) {
  testing::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  server.hold_response();
  Parts parts;
  RequestHandle handle = start_fetch(UrlRequest{"GET", server.url(), {}, {}, false, false}, parts.sink());
  handle.set_flow(1);
  wait_for([&] { return server.request_received(); });
  server.release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(parts.body(), "");
  handle.set_flow(0);
  ASSERT_TRUE(parts.wait_done(5s));
  EXPECT_EQ(parts.body(), "abc");
}

TEST(Fetch, AStreamedBodyIsSentInChunks) {
  testing::LoopbackServer server("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  Parts parts;
  RequestHandle handle = start_fetch(UrlRequest{"POST", server.url(), {}, StreamedBody{}, false, false}, parts.sink());
  handle.write_body({'a', 'b'});
  handle.write_body({'c'});
  handle.end_body();
  ASSERT_TRUE(parts.wait_done(5s));
  EXPECT_EQ(std::get<Head>(parts.snapshot().front()).status, 204);
  EXPECT_NE(server.request_text().find("Transfer-Encoding: chunked"), std::string::npos);
}

TEST(Fetch, AConnectionThatFailsAnswersOneError) {
  std::string url;
  {
    testing::LoopbackServer closed;
    url = closed.url();
  }
  Parts parts;
  RequestHandle handle = start_fetch(UrlRequest{"GET", url, {}, {}, false, false}, parts.sink());
  ASSERT_TRUE(parts.wait_done(5s));
  auto got = parts.snapshot();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Error>(got[0]));
}

// The stack speaks http and https only and hands a redirect on as it came:
// the request host decides about the next hop.
TEST(Fetch, ARedirectIsAnsweredAsItCameAndOtherSchemesFail) {
  testing::LoopbackServer server(
      "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Parts moved;
  UrlRequest following{"GET", server.url("/x"), {}, {}, true, false};
  RequestHandle handle = start_fetch(following, moved.sink());
  ASSERT_TRUE(moved.wait_done(5s));
  auto got = moved.snapshot();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<Head>(got[0]).status, 302);
  EXPECT_EQ(std::get<Head>(got[0]).url, server.url("/x"));
  EXPECT_TRUE(std::holds_alternative<End>(got[1]));

  for (const char* url : {"file:///etc/passwd", "smb://127.0.0.1/share", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    Parts refused;
    RequestHandle other = start_fetch(UrlRequest{"GET", url, {}, {}, false, false}, refused.sink());
    ASSERT_TRUE(refused.wait_done(5s)) << url;
    auto parts = refused.snapshot();
    ASSERT_EQ(parts.size(), 1u) << url;
    EXPECT_TRUE(std::holds_alternative<Error>(parts[0])) << url;
  }
}

}  // namespace
}  // namespace qel_engine::net

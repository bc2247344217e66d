/*
 * Runs the script-facing WebSocket functions against a scripted transport and a manual clock. A
 * test starts a connect, read, write or close, polls it by hand, feeds transport events through
 * the link's sink and polls again for the result. Failure shows in two places: a refused start
 * returns its error at once, while an accepted one gives an operation whose poll is empty until it
 * settles. The operations on one pair share its state, where the tests look directly at the
 * inbound queue, the pending error, the close record and the reservation.
 */
#include "qel_core/net/websocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/element/json_host.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"
#include "testing/scripted_websocket.h"

namespace qel_core::net {
namespace {

using system::MessageKind;
using system::ServiceError;
using system::WebSocketMessage;

// JSON text as decoder input. `host` has to stay declared before `input`: members are initialised
// in declaration order, and the initialiser of `input` pushes the parsed node into `host`. The
// parse result is dereferenced unchecked, so `json` must be valid.
struct Value {
  element::JsonHost host;
  decode::Input input;
  explicit Value(std::string_view json) : input{host, element::push_node(host, *qel_util::json::parse(json))} {}
};

using FakeLink = qel_testing::ScriptedLink;
using FakeTransport = qel_testing::ScriptedTransport;

WebSocketMessage text(std::string bytes) { return {MessageKind::Text, std::move(bytes)}; }

// Holds the engine pieces a connection needs: clock, executor, runtime, grants and transport. A
// default-constructed runtime and context are filled in by SetUp, so each test starts with no
// links and with the clock at 10 seconds.
class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The former clock is kept so TearDown can put it back; otherwise tests run later on this
    // thread would still read the manual one.
    previous_clock_ = records::set_thread_clock(records::ClockSetting{true, clock_});
    rt_.executor = executor_;
    reactive::set_current_runtime(&rt_);
    // Only these two hosts are granted, which is what makes `other.test` a refusal in the connect
    // test.
    context_.capabilities = access::share_grants(
        access::testing::read_capabilities_text(R"({"network": {"hosts": ["echo.test", "127.0.0.1"]}})"));
    context_.websocket_transport = transport_;
  }
  void TearDown() override {
    reactive::set_current_runtime(nullptr);
    records::set_thread_clock(std::move(previous_clock_));
  }

  // Moves time forward and then runs the tasks that became ready. The clock is set before
  // run_ready so that those tasks see the new time. Steps add up: 29.999 s followed by 1 ms lands
  // on exactly 30 s.
  void advance(std::uint64_t secs, std::uint32_t nanos = 0) {
    now_ = records::add(now_, records::Duration{secs, nanos});
    clock_->set(records::to_steady(now_));
    executor_->run_ready();
  }

  // Polls once with the fixture's waker, so a wake-up meant for a pending operation shows as a
  // higher `wakes_`.
  template <class Op>
  auto poll(Op& op) {
    return op.poll(waker_);
  }

  // The decoded inputs live only until this returns, while the handshake is polled later, so a
  // handshake must not keep references into them. Leaving the options out passes a JSON null,
  // which is accepted as no options.
  std::expected<WebSocketHandshake, ServiceError> connect(std::string_view url_json,
                                                          std::string_view options_json = "null") {
    Value url(url_json);
    Value options(options_json);
    return start_websocket_connect(context_, url.input, options.input);
  }

  // A connection the fake transport opened.
  WebSocketPair open_pair() {
    // The poll before the event shows that the handshake really waits. EXPECT is used since the
    // ASSERT macros return without a value and do not compile in a function that returns a pair.
    // The result nests an expected in an optional, hence the double dereference at the end.
    auto handshake = connect(R"("ws://echo.test/chat")");
    EXPECT_TRUE(handshake.has_value());
    EXPECT_FALSE(poll(*handshake).has_value());
    deliver(system::TransportOpened{"chat"});
    auto opened = poll(*handshake);
    EXPECT_TRUE(opened && opened->has_value());
    return std::move(**opened);
  }

  // Hands an event to the newest link only. A failed ASSERT leaves this helper, not the calling
  // test.
  void deliver(system::TransportEvent event) {
    ASSERT_TRUE(link()->sink);
    // The call goes through a copy because handling an event can drop the link, and the callable
    // must stay alive until it returns.
    system::TransportSink sink = link()->sink;
    sink(std::move(event));
  }
  // The link opened last; at least one must exist. Tests with several connections reach the
  // earlier ones through `transport_->links` or a saved pointer.
  FakeLink* link() { return transport_->links.back().get(); }
  // Connection units now taken from the ledger, counting handshakes that are still pending.
  uint64_t units() const { return context_.ledger->used(system::kWebSocketConnections); }

  // Declared before `clock_`, whose initialiser reads it.
  records::Instant now_{10, 0};
  std::shared_ptr<records::ManualClock> clock_ = std::make_shared<records::ManualClock>(records::to_steady(now_));
  records::ClockSetting previous_clock_;
  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  reactive::ReactiveRuntime rt_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  element::ServiceContext context_;
  int wakes_ = 0;
  executor::Waker waker_{std::make_shared<const std::function<void()>>([this] { ++wakes_; })};
};

// Each bad option is a TypeError whose message starts with the same prefix.
TEST(WebSocketOptions, RefusesTheFirstBadOptionNamingItAsWritten) {
  struct Case {
    std::string_view json;
    std::string_view detail;  // after "connect: `options`: "
  };
  // Header names are compared without regard to case, and the `Sec-WebSocket-` prefix alone is
  // enough for a refusal, as `SEC-websocket-` shows. Name errors quote the script's spelling, but
  // a bad value is reported under the lower-cased name: `X-Token` becomes `x-token`. Newline and
  // DEL (0x7f) are both refused in values.
  const Case cases[] = {
      {"5", "expected an object with headers, got 5"},
      {R"(["headers"])", "expected an object with headers, got [\"headers\"]"},
      {R"({"headers": {}, "protocols": []})", "unknown option `protocols` for connect(url, options); expected headers"},
      {R"({"headers": "x"})", "headers: expected a plain object of string values"},
      {R"({"headers": {"Sec-WebSocket-Key": "k"}})",
       "headers may not set handshake-control or proxy authorization header `Sec-WebSocket-Key`"},
      {R"({"headers": {"SEC-websocket-": "k"}})",
       "headers may not set handshake-control or proxy authorization header `SEC-websocket-`"},
      {R"({"headers": {"Proxy-Authorization": "k"}})",
       "headers may not set handshake-control or proxy authorization header `Proxy-Authorization`"},
      {R"({"headers": {"HOST": "k"}})", "headers may not set handshake-control or proxy authorization header `HOST`"},
      {R"({"headers": {"X Token": "k"}})", "invalid header name `X Token`"},
      {R"({"headers": {"": "k"}})", "invalid header name ``"},
      {R"({"headers": {"X-Count": 5}})", "headers: expected string header values"},
      {R"({"headers": {"X-Token": "a\nb"}})", "invalid value of header `x-token`"},
      {R"({"headers": {"X-Token": "a\u007fb"}})", "invalid value of header `x-token`"},
  };
  for (const Case& c : cases) {
    Value options(c.json);
    auto decoded = decode_websocket_options(options.input);
    ASSERT_FALSE(decoded.has_value()) << c.json;
    EXPECT_EQ(decoded.error().message, "connect: `options`: " + std::string(c.detail)) << c.json;
    EXPECT_EQ(decoded.error().error_class, system::ErrorKind::TypeError) << c.json;
  }
  // Names go lower-case, in key order; a tab is a fine value byte.
  Value good(R"({"headers": {"X-B": "two", "X-A": "one\tand"}})");
  auto headers = decode_websocket_options(good.input);
  ASSERT_TRUE(headers.has_value()) << headers.error().message;
  EXPECT_EQ(*headers, (std::vector<std::pair<std::string, std::string>>{{"x-a", "one\tand"}, {"x-b", "two"}}));
  Value empty("{}");
  EXPECT_EQ(decode_websocket_options(empty.input).value().size(), 0u);
}

// Each step removes one obstacle to reach the next check: URL, grant, network gate, custom
// headers, transport. The order decides which error a script sees when several apply.
TEST_F(WebSocketTest, ConnectRefusalsComeInTheirOrder) {
  struct Case {
    std::string_view url;
    std::string_view message;
    std::string_view code;
  };
  // The URL faults carry no code; only the missing grant has one. User info, a fragment and a
  // foreign scheme share one message.
  const Case cases[] = {
      {"5", "connect: `url`: expected a string, got 5", ""},
      {R"("ws://")", "invalid WebSocket URL: host-missing", ""},
      {R"("ws://user@echo.test/")", kWebSocketUrlShape, ""},
      {R"("ws://:pw@echo.test/")", kWebSocketUrlShape, ""},
      {R"("wss://echo.test/#part")", kWebSocketUrlShape, ""},
      {R"("http://echo.test/")", kWebSocketUrlShape, ""},
      {R"("ws://other.test/x")",
       "a WebSocket to `ws://other.test/x` is not granted; add its host to capabilities.network.hosts or a GET rule "
       "in capabilities.network.http",
       "ERR_ACCESS_DENIED"},
  };
  for (const Case& c : cases) {
    auto refused = connect(c.url);
    ASSERT_FALSE(refused.has_value()) << c.url;
    EXPECT_EQ(refused.error().message, c.message) << c.url;
    EXPECT_EQ(refused.error().code(), c.code) << c.url;
  }
  EXPECT_EQ(connect(R"("ws://other.test/x")").error().prop("resource"), "ws://other.test/x");
  // A refused connect must leave nothing behind, neither a link nor a unit.
  EXPECT_TRUE(transport_->links.empty());
  EXPECT_EQ(units(), 0u);

  // The gate's error reaches the script unchanged, after the grant.
  context_.network_gate = std::make_shared<const std::function<std::expected<void, ServiceError>(std::string_view)>>(
      [](std::string_view target) -> std::expected<void, ServiceError> {
        return std::unexpected(system::plain_error(system::ErrorKind::Error, "gate: " + std::string(target)));
      });
  // The gate gets the serialised URL, not the script's text: scheme and host are lower-cased and
  // the default port 80 is gone. The grant for `echo.test` matched despite the capitals.
  EXPECT_EQ(connect(R"("WS://Echo.Test:80/a")").error().message, "gate: ws://echo.test/a");
  // Cleared so the connects below get past the gate.
  context_.network_gate = nullptr;

  transport_->custom_headers = false;
  EXPECT_EQ(connect(R"("ws://echo.test/")", R"({"headers": {"X-A": "1"}})").error().message,
            kWebSocketNoCustomHeaders);
  // An empty headers object asks for nothing, so a transport without custom headers still accepts
  // it.
  EXPECT_TRUE(connect(R"("ws://echo.test/")", R"({"headers": {}})").has_value());

  context_.websocket_transport = nullptr;
  auto missing = connect(R"("ws://echo.test/")");
  EXPECT_EQ(missing.error().message, kWebSocketNoTransport);
  EXPECT_EQ(missing.error().code(), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
  // Options are checked before the transport is looked for.
  EXPECT_EQ(connect(R"("ws://echo.test/")", "5").error().code(), "");
}

TEST_F(WebSocketTest, TheTransportGetsTheSerialisedUrlAndHeaders) {
  auto handshake = connect(R"("ws://Echo.TEST:80/a b?q")", R"({"headers": {"X-Token": "t"}})");
  ASSERT_TRUE(handshake.has_value());
  // The request can be inspected right after the start, with no poll: the host is lower-cased,
  // `:80` dropped and the space in the path written as `%20`.
  EXPECT_EQ(link()->request, (system::WebSocketRequest{"ws://echo.test/a%20b?q", {}, {{"x-token", "t"}}}));
}

TEST_F(WebSocketTest, AtMostThirtyTwoConnectionsAndAClosedOneGivesItsUnitBack) {
  std::vector<WebSocketPair> open;
  // The pairs stay in the vector so that their units remain taken; a discarded pair would not fill
  // the quota.
  for (int i = 0; i < 32; ++i) open.push_back(open_pair());
  EXPECT_EQ(units(), 32u);
  auto over = connect(R"("ws://echo.test/")");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "At most 32 concurrent WebSockets are allowed per VM");
  EXPECT_EQ(over.error().code(), "ERR_QEL_QUOTA_EXCEEDED");

  // The peer closes one: its unit goes back while the script still holds it.
  {
    // Taken from the fourth link by hand, since deliver() reaches only the newest one.
    system::TransportSink sink = transport_->links[3]->sink;
    sink(system::TransportClosed{true, 1000, "bye"});
  }
  EXPECT_EQ(units(), 31u);
  EXPECT_TRUE(transport_->links[3]->dropped);
  // 31 units are in use, so one more connect fits under the limit of 32.
  EXPECT_TRUE(connect(R"("ws://echo.test/")").has_value());
}

// Each block drops its handshake at the closing brace, so the next one starts with no unit in use.
TEST_F(WebSocketTest, HandshakeEnds) {
  // A failure before the open rejects with its text; the unit goes back.
  {
    auto handshake = connect(R"("ws://echo.test/")");
    ASSERT_FALSE(poll(*handshake).has_value());
    // The unit is taken for the handshake already, not first at the open, so pending connects
    // count towards the limit.
    EXPECT_EQ(units(), 1u);
    deliver(system::TransportFailed{"connection refused"});
    auto out = poll(*handshake);
    ASSERT_TRUE(out && !out->has_value());
    EXPECT_EQ(out->error().message, "connection refused");
    EXPECT_EQ(out->error().code(), "ERR_SOCKET_CLOSED");
    EXPECT_EQ(units(), 0u);
    EXPECT_TRUE(link()->dropped);
  }
  // A clean close before the open.
  {
    auto handshake = connect(R"("ws://echo.test/")");
    ASSERT_FALSE(poll(*handshake).has_value());
    // Even a clean close with code 1000 is a failure to the connect, because no connection was
    // ever handed over.
    deliver(system::TransportClosed{true, 1000, ""});
    auto out = poll(*handshake);
    ASSERT_TRUE(out && !out->has_value());
    EXPECT_EQ(out->error().message, kWebSocketClosedDuringHandshake);
  }
  // A server that never answers: 30 seconds on the engine's clock.
  {
    auto handshake = connect(R"("ws://echo.test/")");
    ASSERT_FALSE(poll(*handshake).has_value());
    // 29.999 s is still pending and the further 1 ms makes exactly 30 s, so the deadline itself
    // counts as expired.
    advance(29, 999'000'000);
    ASSERT_FALSE(poll(*handshake).has_value());
    advance(0, 1'000'000);
    auto out = poll(*handshake);
    ASSERT_TRUE(out && !out->has_value());
    EXPECT_EQ(out->error().message, "WebSocket handshake timed out");
    EXPECT_EQ(out->error().code(), "ETIMEDOUT");
    EXPECT_TRUE(link()->dropped);
    EXPECT_EQ(units(), 0u);
  }
  // The transport's own refusal, and a handshake dropped unfinished.
  {
    auto handshake = connect(R"("ws://echo.test/")");
    ASSERT_FALSE(poll(*handshake).has_value());
  }
  EXPECT_TRUE(link()->dropped);
  EXPECT_EQ(units(), 0u);
  transport_->open_error = system::plain_error(system::ErrorKind::Error, "no route");
  auto refused = connect(R"("ws://echo.test/")");
  // The start succeeds although the transport refused to open; the error comes out of the first
  // poll, and no unit stays taken.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(poll(*refused)->error().message, "no route");
  EXPECT_EQ(units(), 0u);
}

TEST_F(WebSocketTest, ReadsDeliverInOrderAndOneAtATime) {
  WebSocketPair pair = open_pair();
  auto first = start_websocket_read(pair);
  ASSERT_TRUE(first.has_value());
  // The first read has not settled and holds the only read slot, so this start is refused at once
  // instead of queueing.
  auto second = start_websocket_read(pair);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, kWebSocketReadOutstanding);
  EXPECT_EQ(second.error().error_class, system::ErrorKind::TypeError);
  EXPECT_FALSE(poll(*first).has_value());

  // Compared with a saved count because earlier polls and events may have woken the same waker.
  const int before = wakes_;
  deliver(text("one"));
  EXPECT_GT(wakes_, before);
  // The length is given explicitly, as the leading NUL would otherwise end the string at once.
  deliver(WebSocketMessage{MessageKind::Binary, std::string("\0\1", 2)});
  auto got = poll(*first);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, text("one"));
  // `first` still exists here but has settled, so finishing a read frees the slot without
  // destroying it.
  auto next = start_websocket_read(pair);
  ASSERT_TRUE(next.has_value());
  // The message was already queued, so one poll is enough. The layers are optional for settled,
  // expected for failure, and optional again for a message or the end.
  EXPECT_EQ(*poll(*next)->value(), (WebSocketMessage{MessageKind::Binary, std::string("\0\1", 2)}));

  // A dropped read frees the slot too.
  { auto dropped = start_websocket_read(pair); }
  EXPECT_TRUE(start_websocket_read(pair).has_value());
}

TEST_F(WebSocketTest, AnUncleanEndKeepsQueuedMessagesThenRejectsEveryRead) {
  WebSocketPair pair = open_pair();
  deliver(text("a"));
  deliver(text("b"));
  deliver(system::TransportClosed{false, 1006, ""});
  // The record is written and the unit released as soon as the event arrives, while two messages
  // still wait to be read.
  EXPECT_EQ(pair.state->close_record, (CloseRecord{1006, ""}));
  EXPECT_FALSE(pair.state->reservation.held());
  // Queued messages come out before the error, so data received ahead of the break is not lost.
  for (std::string_view expected : {"a", "b"}) {
    auto read = *start_websocket_read(pair);
    EXPECT_EQ(poll(read)->value()->bytes, expected);
  }
  // Reporting the error does not use it up: a second read is rejected in the same way.
  for (int i = 0; i < 2; ++i) {
    auto read = *start_websocket_read(pair);
    auto out = poll(read);
    ASSERT_TRUE(out && !out->has_value());
    EXPECT_EQ(out->error().message, "WebSocket connection ended without a close handshake (1006)");
    EXPECT_EQ(out->error().code(), "ERR_SOCKET_CLOSED");
  }
  // A write after the end fails as closed.
  auto write = start_websocket_write(pair, text("late"));
  // The start is accepted on an ended connection; the failure shows only when the write is polled.
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(poll(*write)->error().message, kWebSocketIsClosed);
}

TEST_F(WebSocketTest, ACleanCloseReadsNullAndLaterEventsAreIgnored) {
  WebSocketPair pair = open_pair();
  auto read = *start_websocket_read(pair);
  ASSERT_FALSE(poll(read).has_value());
  // This copy lets the test send events after the connection has ended.
  system::TransportSink sink = link()->sink;
  sink(system::TransportClosed{true, 4000, "done"});
  auto out = poll(read);
  ASSERT_TRUE(out && out->has_value());
  // The read succeeded but holds no message, which is how a clean end differs from the rejection
  // of an unclean one.
  EXPECT_FALSE(out->value().has_value());
  sink(text("after"));
  sink(system::TransportFailed{"late"});
  // The first end wins: the late message is not queued, and the late failure changes neither the
  // record nor the pending error.
  EXPECT_EQ(pair.state->close_record, (CloseRecord{4000, "done"}));
  EXPECT_FALSE(pair.state->pending_error.has_value());
  EXPECT_EQ(pair.state->inbound.size(), 0u);
}

TEST_F(WebSocketTest, FlowControlPausesAtEightAndTheHardLimitEndsTheConnection) {
  WebSocketPair pair = open_pair();
  // In `pauses`, true is a pause and false a resume, in call order. Seven waiting messages are
  // still below the mark of eight.
  for (int i = 0; i < 7; ++i) deliver(text("m"));
  EXPECT_TRUE(link()->pauses.empty());
  deliver(text("m"));
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true}));
  deliver(text("m"));  // the ninth
  // Already paused, so the ninth message does not ask again.
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true}));
  // Nine waited: the first read leaves eight, the second seven, which resumes.
  auto first = *start_websocket_read(pair);
  ASSERT_TRUE(poll(first).has_value());
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true}));
  auto second = *start_websocket_read(pair);
  ASSERT_TRUE(poll(second).has_value());
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true, false}));

  // A transport that ignores the pause: the seventeenth message ends it.
  for (int i = 0; i < 9; ++i) deliver(text("m"));
  EXPECT_EQ(pair.state->inbound.size(), 16u);
  deliver(text("m"));
  ASSERT_TRUE(pair.state->pending_error.has_value());
  EXPECT_EQ(pair.state->pending_error->message,
            "WebSocket closed: the transport kept delivering while 8 messages or 8388608 bytes waited unread");
  EXPECT_EQ(pair.state->pending_error->code(), "ERR_QEL_QUOTA_EXCEEDED");
  // The end is recorded as 1006 with no reason, like an unclean close from the peer.
  EXPECT_EQ(pair.state->close_record, (CloseRecord{1006, ""}));
  EXPECT_TRUE(link()->dropped);
}

TEST_F(WebSocketTest, OneLargeMessagePausesByBytesAndTooLargeOneEnds) {
  WebSocketPair pair = open_pair();
  // One message is far below the count of eight, so the pause here comes from its size alone.
  deliver(text(std::string(kWebSocketPauseBytes, 'x')));
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true}));
  deliver(text(std::string(kWebSocketMessageLimit + 1, 'x')));
  EXPECT_EQ(pair.state->pending_error->code(), "ERR_QEL_QUOTA_EXCEEDED");
}

TEST_F(WebSocketTest, WritesWaitForTheTransportToDrain) {
  WebSocketPair pair = open_pair();
  // Size is checked at the start: 8388608 + 1 = 8388609 bytes is refused, and the list of sent
  // messages below shows that it never reached the transport.
  auto big = start_websocket_write(pair, text(std::string(kWebSocketMessageLimit + 1, 'x')));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "WebSocket write of 8388609 bytes exceeded the 8388608 byte limit");
  EXPECT_EQ(big.error().error_class, system::ErrorKind::RangeError);
  EXPECT_EQ(big.error().code(), "ERR_OUT_OF_RANGE");

  auto write = start_websocket_write(pair, text("hello"));
  ASSERT_TRUE(write.has_value());
  // Starting the write already hands the message over; polling only waits for the transport's
  // buffer to empty.
  EXPECT_EQ(link()->sent, (std::vector<WebSocketMessage>{text("hello")}));
  EXPECT_FALSE(poll(*write).has_value());
  link()->buffered = 0;
  // No event announces the drain, so the clock moves 10 ms before the write is polled again.
  advance(0, 10'000'000);
  auto done = poll(*write);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->has_value());

  // Eight mebibytes waiting: the next byte is refused at once.
  link()->buffered = kWebSocketBufferedLimit;
  auto over = start_websocket_write(pair, text("x"));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "WebSocket writes waiting to be sent exceeded the 8388608 byte limit");
  EXPECT_EQ(over.error().code(), "ERR_QEL_QUOTA_EXCEEDED");

  // A write that never drains times out and ends the connection.
  link()->buffered = 1;
  auto stuck = *start_websocket_write(pair, WebSocketMessage{MessageKind::Binary, "b"});
  EXPECT_FALSE(poll(stuck).has_value());
  advance(30);
  auto late = poll(stuck);
  ASSERT_TRUE(late && !late->has_value());
  EXPECT_EQ(late->error().message, "WebSocket write timed out");
  // The timeout is not confined to the write: the connection is recorded as ended, and the same
  // text becomes the pending error.
  EXPECT_EQ(pair.state->close_record, (CloseRecord{1006, ""}));
  EXPECT_EQ(pair.state->pending_error->message, "WebSocket write timed out");
  EXPECT_TRUE(link()->dropped);
}

TEST_F(WebSocketTest, CloseChecksItsArgumentsThenWaitsForTheTransport) {
  WebSocketPair pair = open_pair();
  struct Case {
    std::optional<double> code;
    std::optional<std::string> reason;
    std::string_view message;
  };
  // The last case breaks both rules and gets the reason's message, so the length is checked before
  // the code. Codes arrive as doubles, hence 3000.5 to show that a fraction within the range is
  // refused.
  const Case cases[] = {
      {1001, std::nullopt, "WebSocket close code 1001 is neither 1000 nor an integer from 3000 to 4999"},
      {3000.5, std::nullopt, "WebSocket close code 3000.5 is neither 1000 nor an integer from 3000 to 4999"},
      {5000, std::nullopt, "WebSocket close code 5000 is neither 1000 nor an integer from 3000 to 4999"},
      {1001, std::string(124, 'r'), "WebSocket close reason of 124 bytes exceeded the 123 byte limit"},
  };
  for (const Case& c : cases) {
    auto refused = start_websocket_close(pair, c.code, c.reason);
    ASSERT_FALSE(refused.has_value()) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().error_class, system::ErrorKind::RangeError);
    EXPECT_EQ(refused.error().code(), "ERR_OUT_OF_RANGE");
  }
  // A refused close sends nothing and leaves the connection usable for the steps below.
  EXPECT_TRUE(link()->closes.empty());

  deliver(text("dropped by the close"));
  auto close = start_websocket_close(pair, std::nullopt, std::nullopt);
  ASSERT_TRUE(close.has_value());
  // Without arguments the close goes out as code 1000 with an empty reason.
  EXPECT_EQ(link()->closes, (std::vector<std::pair<uint16_t, std::string>>{{1000, ""}}));
  // Starting a close discards what was queued, and messages arriving before the transport confirms
  // are not queued either.
  EXPECT_EQ(pair.state->inbound.size(), 0u);
  deliver(text("dropped while closing"));
  EXPECT_EQ(pair.state->inbound.size(), 0u);
  EXPECT_FALSE(poll(*close).has_value());
  EXPECT_FALSE(poll(*close).has_value());
  // Polling twice registers one waiter, not two; repeated polls must not make the list grow.
  EXPECT_EQ(pair.state->close_waiters.size(), 1u);
  deliver(system::TransportClosed{true, 1000, ""});
  auto done = poll(*close);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->has_value());
  // On a closed connection close resolves at once.
  auto again = start_websocket_close(pair, 3000, std::string("x"));
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(poll(*again)->has_value());
}

TEST_F(WebSocketTest, ACloseThatGetsNoAnswerTimesOut) {
  WebSocketPair pair = open_pair();
  // One message and then eight more make nine; the eighth triggers the pause, and the ninth adds
  // no entry.
  deliver(text("1"));
  for (int i = 0; i < 8; ++i) deliver(text("m"));
  auto close = *start_websocket_close(pair, 4000, std::string("bye"));
  // A paused transport is resumed before it is asked to close.
  EXPECT_EQ(link()->pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(link()->closes, (std::vector<std::pair<uint16_t, std::string>>{{4000, "bye"}}));
  EXPECT_FALSE(poll(close).has_value());
  advance(30);
  auto out = poll(close);
  ASSERT_TRUE(out && !out->has_value());
  EXPECT_EQ(out->error().message, "WebSocket close timed out");
  EXPECT_EQ(out->error().code(), "ETIMEDOUT");
  // The requested 4000 was never confirmed, so the record says 1006 instead.
  EXPECT_EQ(pair.state->close_record, (CloseRecord{1006, ""}));
}

// A pending operation keeps the connection alive after the script lets go of its object. The idle
// half drops at once, the busy half only when its read is gone.
TEST_F(WebSocketTest, ReleasingTheObjectEndsTheConnectionOnceNothingPendingHoldsIt) {
  WebSocketPair idle = open_pair();
  FakeLink* idle_link = link();
  release_writer(idle.writer, idle.state);
  EXPECT_TRUE(idle_link->dropped);
  EXPECT_EQ(idle.state->pending_error->message, kWebSocketIsClosed);
  // The unit is back although `idle.state` still exists, so a state someone holds does not occupy
  // the quota.
  EXPECT_EQ(units(), 0u);

  WebSocketPair busy = open_pair();
  // Kept on the heap so that the test can choose the moment the read is destroyed.
  auto read = std::make_unique<WebSocketRead>(*start_websocket_read(busy));
  ASSERT_FALSE(poll(*read).has_value());
  release_writer(busy.writer, busy.state);
  EXPECT_FALSE(link()->dropped);
  // The released connection still serves its pending read with messages that arrive later.
  deliver(text("still here"));
  EXPECT_EQ(poll(*read)->value()->bytes, "still here");
  read.reset();
  EXPECT_TRUE(link()->dropped);
  // The test's pointer is the last owner: link and read must not keep the state alive once the
  // connection has ended.
  EXPECT_EQ(busy.state.use_count(), 1);
  busy.state.reset();
  EXPECT_EQ(units(), 0u);
}

}  // namespace
}  // namespace qel_core::net

/*
 * Drives the client against loopback servers and compares the events it reports, turned into text,
 * with expected lists. The test thread plays the engine: delivery tasks run only while a test
 * pumps the executor, so the event list needs no lock. Server handlers record the frames they
 * receive, and tests share these under a mutex. Covered are message exchange, both directions of
 * closing, dropped links, protocol violations, failed handshakes, and TLS with matching and
 * rejected certificates.
 */
#include "qel_core/net/websocket_client.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/websocket_server.h"

namespace qel_core::net {
namespace {

using qel_testing::ClientFrame;
using qel_testing::WebSocketPeer;
using qel_testing::WebSocketServer;
using system::MessageKind;
using system::TransportEvent;
using system::WebSocketMessage;

// One event as text, for comparing with tables.
std::string show(const TransportEvent& event) {
  if (auto* opened = std::get_if<system::TransportOpened>(&event)) return "opened " + opened->protocol;
  if (auto* message = std::get_if<WebSocketMessage>(&event)) {
    return (message->kind == MessageKind::Text ? "text " : "binary ") + message->bytes;
  }
  if (auto* failed = std::get_if<system::TransportFailed>(&event)) return "failed " + failed->message;
  // An empty reason leaves a trailing space, as in "closed unclean 1006 ". The same happens to
  // "opened " when no subprotocol was chosen, and the expected strings keep it.
  if (auto* closed = std::get_if<system::TransportClosed>(&event)) {
    return fmt::format("closed {} {} {}", closed->clean ? "clean" : "unclean", closed->code, closed->reason);
  }
  return "ended";
}

class WebSocketClientTest : public ::testing::Test {
 protected:
  // Spawned tasks go to the fixture's executor and make progress only in run_ready(), so sinks run
  // on the test thread inside wait_for() or idle().
  std::shared_ptr<system::WebSocketTransport> make(WebSocketClientOptions options = {}) {
    return make_websocket_client(
        [this](executor::BoxedFuture future) {
          executor::spawn(*executor_, executor::kCoreOwnerTag, std::move(future)).detach();
        },
        options);
  }

  // Uses EXPECT rather than ASSERT because the function returns a value; a refused open gives a
  // null pointer.
  std::unique_ptr<system::TransportConnection> open(system::WebSocketTransport& transport, uint16_t port,
                                                    std::vector<std::pair<std::string, std::string>> headers = {},
                                                    std::vector<std::string> subprotocols = {}) {
    auto opened = transport.open(
        system::WebSocketRequest{fmt::format("ws://127.0.0.1:{}/chat?x=1", port), std::move(subprotocols),
                                 std::move(headers)},
        [this](TransportEvent event) { events_.push_back(show(event)); });
    EXPECT_TRUE(opened.has_value());
    return opened ? std::move(*opened) : nullptr;
  }

  // Runs the engine side until `count` events came, for at most 5 s.
  bool wait_for(size_t count) {
    // Each round runs the ready tasks, then sleeps 1 ms to give the network and server threads
    // time. More events than asked for also count as success.
    for (int i = 0; i < 5000 && events_.size() < count; ++i) {
      executor_->run_ready();
      if (events_.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return events_.size() >= count;
  }
  // Runs it for a while, to see that nothing more comes.
  void idle(int ms) {
    for (int i = 0; i < ms; ++i) {
      executor_->run_ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  std::vector<std::string> events_;
};

TEST_F(WebSocketClientTest, TradesMessagesAndClosesWithTheHandshake) {
  std::string head;
  std::vector<ClientFrame> frames;
  std::mutex seen;
  WebSocketServer server([&](WebSocketPeer& peer) {
    std::string request = peer.accept("Sec-WebSocket-Protocol: chat\r\n");
    {
      std::lock_guard<std::mutex> hold(seen);
      head = request;
    }
    // Three frames are expected, and the loop ends at the close. The fourth round leaves room for
    // an unexpected extra frame, which the size check below would then reveal.
    for (int i = 0; i < 4; ++i) {
      std::optional<ClientFrame> frame = peer.read_frame();
      if (!frame) return;
      {
        std::lock_guard<std::mutex> hold(seen);
        frames.push_back(*frame);
      }
      // 0x80 marks a final frame, so text goes back as 0x81, binary as 0x82 and the close as 0x88
      // with its own payload, which completes the close handshake.
      peer.send_frame(static_cast<uint8_t>(0x80 | frame->opcode), frame->payload);
      if (frame->opcode == 8) return;
    }
  });
  auto transport = make();
  auto connection = open(*transport, server.port(), {{"x-token", "t1"}}, {"chat", "other"});
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(events_[0], "opened chat");

  ASSERT_TRUE(connection->send({MessageKind::Text, "h\xc3\xa9llo"}).has_value());
  // 70000 bytes exceed both the 16-bit length form of a frame and the client's 65536 byte read
  // buffer, so the echo has to be put together from several reads.
  ASSERT_TRUE(connection->send({MessageKind::Binary, std::string(70000, '\x01')}).has_value());
  // The network thread may have written both already (a loopback socket
  // takes 70 KB at once), so only the bound is certain here: at most the
  // two payloads, never their frames' headers.
  EXPECT_LE(connection->buffered_amount(), 6u + 70000u);
  ASSERT_TRUE(wait_for(3));
  EXPECT_EQ(events_[1], "text h\xc3\xa9llo");
  EXPECT_EQ(events_[2], "binary " + std::string(70000, '\x01'));
  EXPECT_EQ(connection->buffered_amount(), 0u);

  ASSERT_TRUE(connection->close(4000, "bye").has_value());
  ASSERT_TRUE(wait_for(4));
  EXPECT_EQ(events_[3], "closed clean 4000 bye");

  // The handler records each frame before echoing it, so all three are in the list once the closed
  // event has come.
  std::lock_guard<std::mutex> hold(seen);
  EXPECT_TRUE(head.starts_with("GET /chat?x=1 HTTP/1.1\r\n")) << head;
  EXPECT_EQ(WebSocketPeer::header(head, "host"), fmt::format("127.0.0.1:{}", server.port()));
  EXPECT_EQ(WebSocketPeer::header(head, "sec-websocket-version"), "13");
  EXPECT_EQ(WebSocketPeer::header(head, "sec-websocket-protocol"), "chat, other");
  EXPECT_EQ(WebSocketPeer::header(head, "x-token"), "t1");
  ASSERT_EQ(frames.size(), 3u);
  for (const ClientFrame& frame : frames) {
    EXPECT_TRUE(frame.masked);
    EXPECT_TRUE(frame.fin);
  }
  EXPECT_EQ(frames[0].opcode, 1);
  EXPECT_EQ(frames[1].opcode, 2);
  EXPECT_EQ(frames[2].opcode, 8);
  // 4000 is 0x0fa0, high byte first. The literal is split because the b of "bye" would otherwise
  // be read as part of the hex escape.
  EXPECT_EQ(frames[2].payload, std::string("\x0f\xa0" "bye", 5));
}

TEST_F(WebSocketClientTest, AnswersPingsAndTheServersClose) {
  std::vector<ClientFrame> frames;
  std::mutex seen;
  WebSocketServer server([&](WebSocketPeer& peer) {
    peer.accept();
    // A ping split over two writes, then the server's close.
    const std::string ping = WebSocketPeer::frame(0x89, "are you there");
    // The first 3 bytes are the two header bytes and one letter of the payload. The pause makes it
    // likely that the client reads the parts separately and has to keep a partial frame.
    peer.send_raw(ping.substr(0, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.send_raw(ping.substr(3));
    peer.send_frame(0x88, std::string("\x0f\xa1" "gone", 6));
    for (int i = 0; i < 2; ++i) {
      std::optional<ClientFrame> frame = peer.read_frame();
      if (!frame) return;
      std::lock_guard<std::mutex> hold(seen);
      frames.push_back(*frame);
    }
  });
  auto transport = make();
  auto connection = open(*transport, server.port());
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(events_, (std::vector<std::string>{"opened ", "closed clean 4001 gone"}));
  // Dropping the connection right after the closed event must not cut off the pong or the close
  // echo, which may still be on their way out.
  connection.reset();
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> hold(seen);
      if (frames.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> hold(seen);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, 10);
  EXPECT_EQ(frames[0].payload, "are you there");
  EXPECT_EQ(frames[1].opcode, 8);
  // The echo repeats the code 4001 without the reason "gone".
  EXPECT_EQ(frames[1].payload, std::string("\x0f\xa1", 2));
}

// The stream ends without a close frame, so the client supplies 1006 itself. The message sent just
// before must still be delivered first.
TEST_F(WebSocketClientTest, ADroppedLinkIsAnUncleanCloseWith1006) {
  WebSocketServer server([](WebSocketPeer& peer) {
    peer.accept();
    peer.send_frame(0x81, "last words");
    peer.close_stream();
  });
  auto transport = make();
  auto connection = open(*transport, server.port());
  ASSERT_TRUE(wait_for(3));
  EXPECT_EQ(events_, (std::vector<std::string>{"opened ", "text last words", "closed unclean 1006 "}));
}

TEST_F(WebSocketClientTest, AMalformedPeerFailsTheConnectionAndIsToldWhy) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
    std::string failure;
  };
  // Each case breaks one rule after a good handshake. 0xF1 is a final text frame with all three
  // reserved bits set; the second 0x81 of the masked frame is the mask bit plus length 1; 2049
  // bytes is one over the limit set below; 0x80 continues a message that was never begun; and
  // 0x03ee is 1006, which a close frame may not carry.
  const Case cases[] = {
      {"reserved bits", WebSocketPeer::frame(0xF1, "x"), 1002, "a frame has reserved bits set"},
      {"masked frame", std::string("\x81\x81\1\2\3\4x", 7), 1002, "the server masked a frame"},
      {"bad text", WebSocketPeer::frame(0x81, "\xff\xfe"), 1007, "a text message is not UTF-8"},
      {"too large", WebSocketPeer::frame(0x82, std::string(2049, 'x')), 1009, "a message exceeded the 2048 byte limit"},
      {"long ping", WebSocketPeer::frame(0x89, std::string(200, 'p')), 1002,
       "a control frame is fragmented or longer than 125 bytes"},
      {"stray continuation", WebSocketPeer::frame(0x80, "x"), 1002, "a continuation frame starts no message"},
      {"close code 1006", WebSocketPeer::frame(0x88, "\x03\xee"), 1002, "a close frame carries the code 1006"},
  };
  for (const Case& c : cases) {
    events_.clear();
    std::optional<ClientFrame> answer;
    std::mutex seen;
    {
      // The inner scope ends the connection, the transport and the server before `answer` is read
      // without the lock.
      WebSocketServer server([&](WebSocketPeer& peer) {
        peer.accept();
        peer.send_raw(c.bytes);
        std::optional<ClientFrame> frame = peer.read_frame();
        std::lock_guard<std::mutex> hold(seen);
        answer = frame;
      });
      auto transport = make({.message_limit = 2048});
      auto connection = open(*transport, server.port());
      ASSERT_TRUE(wait_for(2)) << c.what;
      EXPECT_EQ(events_[1], "failed WebSocket protocol error: " + c.failure) << c.what;
      // A failed event is final: the extra time shows that no closed event follows it.
      idle(20);
      EXPECT_EQ(events_.size(), 2u) << c.what;
    }
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->opcode, 8) << c.what;
    ASSERT_EQ(answer->payload.size(), 2u) << c.what;
    // The code is sent high byte first, so 1002 arrives as 0x03 0xea. The casts keep a byte such
    // as 0xea from turning negative where char is signed.
    EXPECT_EQ((static_cast<uint8_t>(answer->payload[0]) << 8) | static_cast<uint8_t>(answer->payload[1]), c.code)
        << c.what;
  }
}

TEST_F(WebSocketClientTest, AFailedHandshakeSaysWhatWasWrong) {
  struct Case {
    const char* what;
    std::function<void(WebSocketPeer&)> server;
    std::string failure;
  };
  // Each server spoils the answer in its own way, and the failure must be the first event, with no
  // opening before it. In the last case 17 + 20000 bytes arrive without the blank line that ends a
  // head, which passes the 16384 limit; the server then waits for a frame instead of hanging up,
  // which would give another error.
  const Case cases[] = {
      {"not 101",
       [](WebSocketPeer& peer) {
         peer.read_head();
         peer.send_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
       },
       "WebSocket handshake failed: the server answered 403 instead of 101"},
      {"wrong accept",
       [](WebSocketPeer& peer) {
         peer.read_head();
         peer.send_raw("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n");
       },
       "WebSocket handshake failed: the answer's Sec-WebSocket-Accept does not match the key"},
      {"hangs up", [](WebSocketPeer& peer) { peer.read_head(); },
       "WebSocket handshake failed: the server ended the connection"},
      {"endless head",
       [](WebSocketPeer& peer) {
         peer.read_head();
         peer.send_raw("HTTP/1.1 101 OK\r\n" + std::string(20000, 'a'));
         peer.read_frame(2000);
       },
       "WebSocket handshake failed: the answer's head exceeded 16384 bytes"},
  };
  for (const Case& c : cases) {
    events_.clear();
    WebSocketServer server(c.server);
    auto transport = make();
    auto connection = open(*transport, server.port());
    ASSERT_TRUE(wait_for(1)) << c.what;
    EXPECT_EQ(events_[0], "failed " + c.failure) << c.what;
  }

  // Nothing listens on this port, so the failure comes from the connect step and ends with the
  // platform's own error text.
  qel_testing::UnusedPort unused;
  events_.clear();
  auto transport = make();
  auto connection = open(*transport, unused.port);
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(events_[0], fmt::format("failed connecting to 127.0.0.1:{} failed: Connection refused", unused.port));

}

constexpr const char* kTlsData = QEL_SOURCE_DIR "/src/qel_core/net/testdata/websocket_tls/";

// A loopback TLS server with one of the test certificates; the client
// trusts cert.pem and other.pem through SSL_CERT_FILE, which the process
// reads once, at its first wss: connection.
class TlsContext {
 public:
  explicit TlsContext(std::string_view name) : context_(SSL_CTX_new(TLS_server_method())) {
    const std::string base = std::string(kTlsData) + std::string(name);
    // Both files must load, and OpenSSL reports success as 1. ok() lets the test tell a missing
    // certificate from a failed handshake.
    ok_ = SSL_CTX_use_certificate_file(context_, (base + ".pem").c_str(), SSL_FILETYPE_PEM) == 1 &&
          SSL_CTX_use_PrivateKey_file(context_, (base + "-key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
  }
  ~TlsContext() { SSL_CTX_free(context_); }
  bool ok() const { return ok_; }
  // The TLS handshake on the peer's stream; false when the client gave up.
  bool accept(WebSocketPeer& peer) {
    // The peer gets the SSL object's read, write, pending and free functions before SSL_accept
    // runs, so a failed handshake needs no separate clean-up here. SSL_pending matters because
    // decrypted bytes can wait inside OpenSSL while the socket shows nothing to read.
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, peer.fd());
    peer.use_stream({[ssl](char* out, size_t size) -> ssize_t { return SSL_read(ssl, out, static_cast<int>(size)); },
                     [ssl](const char* bytes, size_t size) -> ssize_t {
                       return SSL_write(ssl, bytes, static_cast<int>(size));
                     },
                     [ssl] { return SSL_pending(ssl) > 0; }, [ssl] { SSL_free(ssl); }});
    return SSL_accept(ssl) == 1;
  }

 private:
  SSL_CTX* context_;
  bool ok_ = false;
};

class SecureWebSocketTest : public WebSocketClientTest {
 protected:
  // Set before each test opens a connection and to the same value, so it does not matter which
  // test triggers the single read.
  void SetUp() override { ::setenv("SSL_CERT_FILE", (std::string(kTlsData) + "trusted.pem").c_str(), 1); }
  // The events of one connection to `url` served with `certificate`, a
  // message sent once it is open, then closed.
  std::vector<std::string> exchange(std::string_view certificate, std::string_view url_host) {
    TlsContext tls((std::string(certificate)));
    EXPECT_TRUE(tls.ok());
    WebSocketServer server([&](WebSocketPeer& peer) {
      if (tls.accept(peer)) WebSocketServer::echo(peer);
    });
    events_.clear();
    auto transport = make();
    auto opened = transport->open({fmt::format("wss://{}:{}/", url_host, server.port()), {}, {}},
                                  [this](TransportEvent event) { events_.push_back(show(event)); });
    EXPECT_TRUE(opened.has_value());
    // Returning early hands back the events so far, and the caller's comparison then shows where
    // the exchange stopped.
    if (!opened || !wait_for(1)) return events_;
    if (events_[0].starts_with("opened")) {
      // Long enough to take several TLS records each way.
      EXPECT_TRUE((*opened)->send({MessageKind::Text, std::string(70000, 't')}).has_value());
      if (!wait_for(2)) return events_;
      // Shortens the expected echo so that a mismatch prints readably; a wrong echo stays as it
      // came and fails the comparison.
      if (events_[1] == "text " + std::string(70000, 't')) events_[1] = "the 70000 bytes echoed";
      EXPECT_TRUE((*opened)->close(1000, "").has_value());
      wait_for(3);
    }
    return events_;
  }
};

TEST_F(SecureWebSocketTest, TradesMessagesOverTls) {
  // The same certificate has to hold for an IP address and for a name, which are matched
  // differently.
  for (std::string_view host : {"127.0.0.1", "localhost"}) {
    EXPECT_EQ(exchange("cert", host),
              (std::vector<std::string>{"opened ", "the 70000 bytes echoed", "closed clean 1000 "}))
        << host;
  }
}

// "untrusted" fails because nothing vouches for it. "other" is trusted but names neither host, so
// it gets past that check and fails on the address or the name. Each case yields one event, since
// TLS fails before the WebSocket handshake begins.
TEST_F(SecureWebSocketTest, ACertificateThatDoesNotHoldFailsTheConnection) {
  struct Case {
    const char* certificate;
    const char* host;
    std::string failure;
  };
  const Case cases[] = {
      {"untrusted", "127.0.0.1", "failed WebSocket TLS failed: self-signed certificate"},
      {"other", "127.0.0.1", "failed WebSocket TLS failed: IP address mismatch"},
      {"other", "localhost", "failed WebSocket TLS failed: hostname mismatch"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> events = exchange(c.certificate, c.host);
    ASSERT_EQ(events.size(), 1u) << c.certificate;
    EXPECT_EQ(events[0], c.failure) << c.certificate;
  }
}

}  // namespace
}  // namespace qel_core::net

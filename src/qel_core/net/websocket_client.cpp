/*
 * Runs client WebSocket connections across two threads. Calls made on a connection are posted to a
 * network thread, where its session resolves, connects, runs TLS if the URL asks for it, checks
 * the handshake and then reads and writes frames. What the session learns goes back through a
 * locked queue in the shared link, which an engine task drains into the sink. Session state is
 * touched on the network thread alone, so it needs no lock. A connection reports at most one final
 * event, whichever cause comes first.
 */
#include "qel_core/net/websocket_client.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "qel_core/net/tls_client.h"
#include "qel_core/net/websocket_frames.h"
#include "qel_core/system/service_error.h"
#include "qel_util/crypto.h"
#include "qel_util/thread.h"

namespace qel_core::net {

namespace {

using asio::ip::tcp;
using system::TransportEvent;

// How long a connection let go of while its last close frame is still being
// written may take to finish writing it.
constexpr std::chrono::seconds kWebSocketCloseLinger{2};

// The record one connection's two sides share.
struct SocketLink {
  std::mutex lock;
  std::deque<TransportEvent> events;     // under `lock`
  std::optional<executor::Waker> waker;  // under `lock`: the delivering task's
  bool abandoned = false;                // under `lock`: the engine let go
  // Payload bytes taken from the caller and not yet written. The engine thread adds and the
  // network thread subtracts, without the lock.
  std::atomic<uint64_t> buffered{0};
  std::atomic<bool> paused{false};

  // From the network thread: queues an event and wakes the delivering task.
  void post(TransportEvent event) {
    // The waker is taken under the lock and called after its release, so a poll that starts at
    // once can take the same lock.
    std::optional<executor::Waker> woken;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (abandoned) return;
      events.push_back(std::move(event));
      woken = std::exchange(waker, std::nullopt);
    }
    if (woken) woken->wake();
  }
  // Makes the delivering task look again at `paused` or `abandoned`. The flag must be set before
  // this call, or the task could wait again on the old value.
  void wake() {
    std::optional<executor::Waker> woken;
    {
      std::lock_guard<std::mutex> hold(lock);
      woken = std::exchange(waker, std::nullopt);
    }
    if (woken) woken->wake();
  }
};

bool ends_connection(const TransportEvent& event) {
  return std::holds_alternative<system::TransportFailed>(event) || std::holds_alternative<system::TransportClosed>(event);
}

// The engine task that hands a connection's events to its sink, in order;
// it ends after the last event or once the engine let the connection go,
// and the sink goes with it.
class EventDelivery final : public executor::Future {
 public:
  EventDelivery(std::shared_ptr<SocketLink> link, system::TransportSink sink) : link_(std::move(link)), sink_(std::move(sink)) {}

  // Delivers until the queue is empty, a message is held back or the connection has ended. The
  // waker is stored under the lock that guarded the check, so an event posted in between cannot be
  // missed.
  executor::Poll poll(const executor::Waker& waker) override {
    while (true) {
      std::optional<TransportEvent> event;
      {
        std::lock_guard<std::mutex> hold(link_->lock);
        if (link_->abandoned) return executor::Poll::Ready;
        // A pause holds back messages only. An opened, failed or closed event at the front still
        // goes through, but one queued behind a held message waits for it, which keeps the order.
        const bool held_back = !link_->events.empty() && link_->paused.load() &&
                               std::holds_alternative<system::WebSocketMessage>(link_->events.front());
        if (link_->events.empty() || held_back) {
          link_->waker = waker;
          return executor::Poll::Pending;
        }
        event = std::move(link_->events.front());
        link_->events.pop_front();
      }
      const bool last = ends_connection(*event);
      // The sink runs without the lock, so it may pause or drop the connection during the call;
      // the next round sees the change.
      sink_(std::move(*event));
      if (last) return executor::Poll::Ready;
    }
  }

 private:
  std::shared_ptr<SocketLink> link_;
  system::TransportSink sink_;
};

// The network thread and its context, kept by the transport and every
// connection.
struct ClientNetwork {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  std::thread thread;

  ClientNetwork() {
    thread = std::thread([this] {
      qel_util::thread::set_current_name(kWebSocketThreadName);
      io.run();
    });
  }
  ~ClientNetwork() {
    guard.reset();
    // Ends run() even with reads or timers outstanding, so the join does not wait for a peer.
    io.stop();
    if (thread.joinable()) thread.join();
  }
};

// One connection's network side; every member runs on the network thread.
class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  // The request text is built in the body because it needs the stored key, target and
  // subprotocols. Nothing asynchronous starts here: shared_from_this() works only once a
  // shared_ptr owns the session.
  ClientSession(asio::io_context& io, std::shared_ptr<SocketLink> link, WebSocketTarget target, system::WebSocketRequest request,
          uint64_t message_limit)
      : resolver_(io),
        socket_(io),
        linger_(io),
        link_(std::move(link)),
        target_(std::move(target)),
        subprotocols_(std::move(request.subprotocols)),
        key_(new_websocket_key()),
        parser_(message_limit) {
    request_ = handshake_request(target_, key_, subprotocols_, request.headers);
  }

  // First link of a chain in which each completion starts the next step. Every handler holds a
  // shared pointer to the session, which keeps its buffers alive while an operation uses them.
  void start() {
    resolver_.async_resolve(target_.host, std::to_string(target_.port),
                            [self = shared_from_this()](const asio::error_code& error, tcp::resolver::results_type found) {
                              self->on_resolved(error, std::move(found));
                            });
  }

  // The caller has already counted the payload, so a frame that comes too late is subtracted here;
  // otherwise the buffered amount would stay too high.
  void send(std::string frame, uint64_t payload) {
    if (ended_ || close_sent_) {
      link_->buffered -= payload;
      return;
    }
    queue_write(std::move(frame), payload);
  }

  // Starts the close handshake from this side. Reading goes on, and the peer's close frame then
  // ends the connection in take(). Repeated calls do nothing.
  void close(uint16_t code, const std::string& reason) {
    if (ended_ || close_sent_) return;
    send_close(code, reason);
  }

  void set_paused(bool paused) {
    paused_ = paused;
    // A read in flight when the pause came still completes and its bytes are taken. A resume
    // starts a read only if none is outstanding, since both would fill buffer_.
    if (!paused_ && open_ && !reading_) read_frames();
  }

  // The engine let go: the stream closes, after the close frame being
  // written when there is one (bounded by the linger).
  void abandon() {
    abandoned_ = true;
    ended_ = true;
    // The write in flight may be an earlier message with the close frame queued behind it.
    // on_written() works through the queue and then shuts; the timer only caps that wait.
    if (writing_ && close_sent_) {
      linger_.expires_after(kWebSocketCloseLinger);
      linger_.async_wait([self = shared_from_this()](const asio::error_code&) { self->shut(); });
      return;
    }
    shut();
  }

 private:
  std::string label() const { return target_.host_header.empty() ? target_.host : target_.host_header; }

  void on_resolved(const asio::error_code& error, tcp::resolver::results_type found) {
    if (ended_) return;
    if (error) return fail(fmt::format(fmt::runtime(kWebSocketResolveFailed), target_.host, error.message()));
    asio::async_connect(socket_, found, [self = shared_from_this()](const asio::error_code& e, const tcp::endpoint&) {
      self->on_connected(e);
    });
  }

  void on_connected(const asio::error_code& error) {
    if (ended_) return;
    if (error) {
      return fail(fmt::format(fmt::runtime(kWebSocketConnectFailed),
                              fmt::format("{}:{}", target_.host, target_.port), error.message()));
    }
    asio::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    if (!target_.secure) return send_request();
    std::expected<std::unique_ptr<TlsClient>, std::string> tls = TlsClient::start(target_.host);
    if (!tls) return fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), tls.error()));
    tls_ = std::move(*tls);
    tls_handshake();
  }

  // One step of the TLS handshake: what the library has to say goes out,
  // then the server's answer is read, until it is done.
  void tls_handshake() {
    std::expected<bool, std::string> done = tls_->handshake();
    if (!done) return fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), done.error()));
    handshake_out_ = tls_->take_output();
    // The last step can still have bytes to send, so `done` travels with the handler and the
    // request follows only after that write.
    auto next = [self = shared_from_this(), done = *done](const asio::error_code& e, size_t) {
      if (self->ended_) return;
      if (e) return self->fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), e.message()));
      if (done) return self->send_request();
      self->socket_.async_read_some(asio::buffer(self->buffer_), [self](const asio::error_code& e2, size_t n) {
        if (self->ended_) return;
        if (e2) {
          return self->fail(fmt::format(fmt::runtime(kWebSocketTlsFailed),
                                        e2 == asio::error::eof ? "the server ended the connection" : e2.message()));
        }
        std::string plain;
        if (auto taken = self->tls_->receive(std::string_view(self->buffer_.data(), n), plain); !taken) {
          return self->fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), taken.error()));
        }
        self->tls_handshake();
      });
    };
    if (handshake_out_.empty()) return next({}, 0);
    asio::async_write(socket_, asio::buffer(handshake_out_), next);
  }

  void send_request() {
    if (tls_) {
      if (auto sealed = tls_->send(request_); !sealed) {
        return fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), sealed.error()));
      }
      request_ = tls_->take_output();
    }
    asio::async_write(socket_, asio::buffer(request_), [self = shared_from_this()](const asio::error_code& e, size_t) {
      if (self->ended_) return;
      if (e) return self->fail(fmt::format(fmt::runtime(kWebSocketHandshakeFailed), e.message()));
      self->read_head();
    });
  }

  // What a read from the stream brought, through TLS on a wss: connection
  // (whose own answers, if any, join the writes); none after a TLS failure,
  // which ends the connection.
  std::optional<std::string_view> received(size_t n) {
    // The view returned points into buffer_ or plain_, so it must be used up before the next read
    // starts.
    if (!tls_) return std::string_view(buffer_.data(), n);
    plain_.clear();
    if (auto taken = tls_->receive(std::string_view(buffer_.data(), n), plain_); !taken) {
      fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), taken.error()));
      return std::nullopt;
    }
    if (std::string answer = tls_->take_output(); !answer.empty()) {
      // These bytes are already sealed, so they bypass queue_write(), which would encrypt them
      // again. Their payload is 0 because no caller counted them.
      writes_.push_back({std::move(answer), 0});
      if (open_) start_writing();
    }
    return std::string_view(plain_);
  }

  void read_head() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& e, size_t n) {
      self->on_head(e, n);
    });
  }

  void on_head(const asio::error_code& error, size_t count) {
    if (ended_) return;
    if (error) {
      return fail(fmt::format(fmt::runtime(kWebSocketHandshakeFailed),
                              error == asio::error::eof ? "the server ended the connection" : error.message()));
    }
    std::optional<std::string_view> bytes = received(count);
    if (!bytes) return;
    head_.append(*bytes);
    // The head may arrive over several reads, so the search covers all that has gathered. Frames
    // can follow it in the same read, so the size is an error only when no end was found.
    const std::optional<size_t> end = handshake_head_end(std::string_view(head_).substr(0, kHandshakeHeadLimit + 4));
    if (!end) {
      if (head_.size() > kHandshakeHeadLimit) {
        return fail(fmt::format(fmt::runtime(kWebSocketHandshakeFailed),
                                fmt::format("the answer's head exceeded {} bytes", kHandshakeHeadLimit)));
      }
      return read_head();
    }
    std::expected<std::string, std::string> checked =
        check_handshake_response(std::string_view(head_).substr(0, *end), key_, subprotocols_);
    if (!checked) return fail(fmt::format(fmt::runtime(kWebSocketHandshakeFailed), checked.error()));
    open_ = true;
    // Posted before the leftover bytes are parsed, so that the sink sees the opening before any
    // message.
    link_->post(system::TransportOpened{std::move(*checked)});
    // Frames that came with the head are the first frames.
    const std::string rest = head_.substr(*end);
    head_.clear();
    head_.shrink_to_fit();
    if (!rest.empty()) take(rest);
    // Starts what was queued during the handshake. The frames just taken may have ended the
    // connection, hence the checks of ended_.
    if (!ended_) start_writing();
    if (!ended_ && !reading_) read_frames();
  }

  void read_frames() {
    if (ended_ || paused_ || parser_.done()) {
      reading_ = false;
      return;
    }
    reading_ = true;
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& e, size_t n) {
      self->reading_ = false;
      if (self->ended_) return;
      if (e) return self->stream_ended(e);
      std::optional<std::string_view> bytes = self->received(n);
      if (!bytes) return;
      self->take(*bytes);
      self->read_frames();
    });
  }

  void take(std::string_view bytes) {
    incoming_.clear();
    parser_.feed(bytes, incoming_);
    for (Incoming& item : incoming_) {
      // Checked for each item, because a close, a violation or a failed TLS write ends the
      // connection and the rest of the batch is dropped.
      if (ended_) return;
      if (auto* message = std::get_if<system::WebSocketMessage>(&item)) {
        link_->post(std::move(*message));
      } else if (auto* ping = std::get_if<PingFrame>(&item)) {
        // A pong carries the ping's payload back. Once a close frame is queued, no other frame may
        // follow it.
        if (!close_sent_) queue_write(encode_client_frame(Opcode::Pong, ping->payload, new_mask()), 0);
      } else if (auto* close = std::get_if<CloseFrame>(&item)) {
        peer_close_ = *close;
        if (!close_sent_) {
          // The echo names the code received; a frame without one is
          // answered without one.
          close_sent_ = true;
          queue_write(encode_client_frame(Opcode::Close,
                                          close->code == kCloseNoStatus ? "" : close_payload(close->code, ""),
                                          new_mask()),
                      0);
        }
        // The echo must be queued first, since finish() closes the socket at once when nothing
        // waits. For a peer's close of 4001 "gone", the echo holds just 4001 and the event holds
        // both. If this side closed first, the frame is the answer and gets no echo.
        finish(system::TransportClosed{true, close->code, close->reason});
      } else if (auto* violation = std::get_if<ProtocolViolation>(&item)) {
        if (!close_sent_) {
          close_sent_ = true;
          queue_write(encode_client_frame(Opcode::Close, close_payload(violation->code, ""), new_mask()), 0);
        }
        finish(system::TransportFailed{fmt::format(fmt::runtime(kWebSocketProtocolError), violation->text)});
      }
    }
  }

  // close_sent_ is set when the frame is queued, not when it is written. From then on send() drops
  // new frames, so the close stays the last WebSocket frame.
  void send_close(uint16_t code, const std::string& reason) {
    close_sent_ = true;
    queue_write(encode_client_frame(Opcode::Close, close_payload(code, reason), new_mask()), 0);
  }

  static std::array<uint8_t, 4> new_mask() {
    std::array<uint8_t, 4> mask{};
    qel_util::crypto::random_bytes(mask);
    return mask;
  }

  // Encrypts and queues in one step, because TLS records must leave in the order they were sealed.
  // The payload count stays that of the plain message.
  void queue_write(std::string frame, uint64_t payload) {
    if (tls_) {
      if (auto sealed = tls_->send(frame); !sealed) {
        link_->buffered -= payload;
        return fail(fmt::format(fmt::runtime(kWebSocketTlsFailed), sealed.error()));
      }
      frame = tls_->take_output();
    }
    writes_.push_back({std::move(frame), payload});
    if (open_) start_writing();
  }

  // Runs one write at a time, since overlapping writes could mix their bytes. After finish(), an
  // empty queue closes the socket here.
  void start_writing() {
    if (writing_ || writes_.empty()) {
      if (!writing_ && finished_) shut();
      return;
    }
    writing_ = true;
    // The frame stays at the front until on_written(), which keeps its bytes valid; appending to a
    // deque does not move the elements already there.
    asio::async_write(socket_, asio::buffer(writes_.front().bytes),
                      [self = shared_from_this()](const asio::error_code& e, size_t) { self->on_written(e); });
  }

  void on_written(const asio::error_code& error) {
    writing_ = false;
    // The amount falls by whole messages: with 6 and 70000 bytes queued it goes from 70006 to
    // 70000, then to 0.
    link_->buffered -= writes_.front().payload;
    writes_.pop_front();
    if (error) {
      for (const Pending& pending : writes_) link_->buffered -= pending.payload;
      writes_.clear();
      if (!ended_) return stream_ended(error);
      return shut();
    }
    // abandon() does not set finished_, so start_writing() alone might not close the socket once
    // the queue is empty.
    if (abandoned_ && writes_.empty()) return shut();
    start_writing();
  }

  // Reached when reading or writing fails with no close frame received. A peer that simply went
  // away gives an unclean close with 1006, a code that is reported locally and not sent in a
  // frame; other errors give a failed event.
  void stream_ended(const asio::error_code& error) {
    if (ended_) return;
    if (error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe) {
      return finish(system::TransportClosed{false, 1006, ""});
    }
    finish(system::TransportFailed{fmt::format(fmt::runtime(kWebSocketStreamFailed), error.message())});
  }

  void fail(std::string text) { finish(system::TransportFailed{std::move(text)}); }

  // The connection's last event; the stream closes once what waits to be
  // written (a close frame) is out.
  void finish(TransportEvent event) {
    // The first cause wins: if sealing the close echo fails, that failure is reported and the
    // closed event which take() passes next is ignored.
    if (ended_) return;
    ended_ = true;
    // Unlike ended_, which abandon() also sets, this tells start_writing() to close the socket
    // when the queue empties.
    finished_ = true;
    link_->post(std::move(event));
    if (!writing_) {
      // Until the handshake is accepted no frame may be sent, so queued ones are not waited for.
      if (writes_.empty() || !open_) return shut();
      start_writing();
    }
  }

  // Can run more than once, for example from the linger timer that it cancels itself. Callers have
  // set ended_ by then, so the operations aborted here complete without reporting anything.
  void shut() {
    asio::error_code ignored;
    resolver_.cancel();
    linger_.cancel();
    if (socket_.is_open()) {
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
  }

  struct Pending {
    std::string bytes;
    uint64_t payload = 0;  // counted in the link's buffered amount
  };

  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer linger_;
  std::shared_ptr<SocketLink> link_;
  WebSocketTarget target_;
  std::vector<std::string> subprotocols_;
  std::string key_;
  std::string request_;
  std::string head_;
  std::unique_ptr<TlsClient> tls_;  // wss: only
  std::string handshake_out_;       // the TLS handshake's bytes being written
  std::string plain_;               // what the last read brought, decrypted
  std::array<char, 65536> buffer_{};
  FrameParser parser_;
  std::vector<Incoming> incoming_;
  std::deque<Pending> writes_;
  std::optional<CloseFrame> peer_close_;
  bool open_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool paused_ = false;
  bool close_sent_ = false;
  bool ended_ = false;
  bool finished_ = false;
  bool abandoned_ = false;
};

class ClientConnection final : public system::TransportConnection {
 public:
  ClientConnection(std::shared_ptr<ClientNetwork> network, std::shared_ptr<SocketLink> link, std::shared_ptr<ClientSession> session)
      : network_(std::move(network)), link_(std::move(link)), session_(std::move(session)) {}
  // `abandoned` is set before the wake, so the task finds it, ends and releases the sink. Later
  // events are refused in post(). The stream itself is closed on the network thread, which owns
  // the session.
  ~ClientConnection() override {
    {
      std::lock_guard<std::mutex> hold(link_->lock);
      link_->abandoned = true;
      link_->events.clear();
    }
    link_->wake();
    asio::post(network_->io, [session = std::move(session_)] { session->abandon(); });
  }

  std::expected<void, system::ServiceError> send(system::WebSocketMessage message) override {
    std::array<uint8_t, 4> mask{};
    qel_util::crypto::random_bytes(mask);
    const uint64_t payload = message.bytes.size();
    std::string frame = encode_client_frame(
        message.kind == system::MessageKind::Text ? Opcode::Text : Opcode::Binary, message.bytes, mask);
    // Counted before the post: if the network thread subtracted first, the unsigned amount would
    // wrap around. Write errors come later as events, so the call itself reports success.
    link_->buffered += payload;
    asio::post(network_->io, [session = session_, frame = std::move(frame), payload]() mutable {
      session->send(std::move(frame), payload);
    });
    return {};
  }

  std::expected<void, system::ServiceError> close(uint16_t code, std::string reason) override {
    asio::post(network_->io, [session = session_, code, reason = std::move(reason)] { session->close(code, reason); });
    return {};
  }

  uint64_t buffered_amount() override { return link_->buffered.load(); }

  void set_paused(bool paused) override {
    // The flag changes before the wake so that the task reads the new value. The session is told
    // separately because it controls the reading.
    link_->paused = paused;
    asio::post(network_->io, [session = session_, paused] { session->set_paused(paused); });
    if (!paused) link_->wake();
  }

 private:
  std::shared_ptr<ClientNetwork> network_;
  std::shared_ptr<SocketLink> link_;
  std::shared_ptr<ClientSession> session_;
};

class ClientTransport final : public system::WebSocketTransport {
 public:
  ClientTransport(EngineSpawn spawn, WebSocketClientOptions options)
      : spawn_(std::move(spawn)), options_(options) {}

  bool supports_custom_headers() const override { return true; }

  // Only an unusable URL is refused here, before any thread is started. Failures of the lookup,
  // the connection or the handshake reach the sink as events.
  std::expected<std::unique_ptr<system::TransportConnection>, system::ServiceError> open(
      system::WebSocketRequest request, system::TransportSink sink) override {
    std::expected<WebSocketTarget, std::string> target = websocket_target(request.url);
    if (!target) {
      return std::unexpected(system::plain_error(system::ErrorKind::TypeError,
                                                 fmt::format("invalid WebSocket URL: {}", target.error())));
    }
    // Later connections share this thread. Each also holds a reference, so it outlasts the
    // transport while a connection remains.
    if (!network_) network_ = std::make_shared<ClientNetwork>();
    auto link = std::make_shared<SocketLink>();
    auto session = std::make_shared<ClientSession>(network_->io, link, std::move(*target), std::move(request),
                                             options_.message_limit);
    asio::post(network_->io, [session] { session->start(); });
    spawn_(std::make_unique<EventDelivery>(link, std::move(sink)));
    return std::make_unique<ClientConnection>(network_, std::move(link), std::move(session));
  }

 private:
  EngineSpawn spawn_;
  WebSocketClientOptions options_;
  std::shared_ptr<ClientNetwork> network_;
};

}  // namespace

std::shared_ptr<system::WebSocketTransport> make_websocket_client(EngineSpawn spawn, WebSocketClientOptions options) {
  return std::make_shared<ClientTransport>(std::move(spawn), options);
}

}  // namespace qel_core::net

// The script's WebSocket client connections (`websocket.connect` and the
// `WebSocketConnection` it answers), between the script and the runtime's
// `WebSocketTransport`: the argument and header checks, the URL grant and
// network gate, the `websocket.connections` quota, the handshake time-out,
// the inbound queue with its limits and flow control, the outbound limit,
// the close handshake and its time-out, and the errors the script sees.
//
// Everything here lives on the engine thread. `WebSocketState` is the one
// record of a connection: the transport's sink feeds it, the operations
// read it. `WebSocketWriter` holds the transport's connection; the script
// object and every pending read, write and close hold it, the state only
// weakly, so the connection is let go once nothing can use it any more.
// The state's fields are never borrowed across a call into the transport,
// and the transport never calls the sink from inside those calls.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/decode/decoders.h"
#include "qel_core/element/value_host.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/records/time.h"
#include "qel_core/system/quota.h"
#include "qel_core/system/service_error.h"
#include "qel_core/system/websocket_transport.h"

namespace qel_core::net {

inline constexpr std::string_view kWebSocketClass = "WebSocketConnection";
inline constexpr records::Duration kWebSocketHandshakeTimeout{30, 0};
inline constexpr records::Duration kWebSocketWriteTimeout{30, 0};
inline constexpr records::Duration kWebSocketCloseTimeout{30, 0};
inline constexpr records::Duration kWebSocketDrainPoll{0, 10'000'000};
inline constexpr uint64_t kWebSocketMessageLimit = 8388608;
inline constexpr uint64_t kWebSocketBufferedLimit = 8388608;
inline constexpr uint64_t kWebSocketQueueMessages = 16;
inline constexpr uint64_t kWebSocketQueueBytes = 16777216;
inline constexpr uint64_t kWebSocketPauseMessages = 8;
inline constexpr uint64_t kWebSocketPauseBytes = 8388608;
inline constexpr size_t kWebSocketReasonLimit = 123;
inline constexpr uint16_t kWebSocketNormalClose = 1000;
inline constexpr uint16_t kWebSocketAbnormalClose = 1006;

inline constexpr std::string_view kWebSocketNoTransport =
    "this build has no WebSocket transport: qel-core's `websocket` feature is off";
inline constexpr std::string_view kWebSocketInvalidUrl = "invalid WebSocket URL: {}";
inline constexpr std::string_view kWebSocketUrlShape =
    "connect(url) expects a ws:// or wss:// URL without credentials or fragment";
inline constexpr std::string_view kWebSocketNotGranted =
    "a WebSocket to `{}` is not granted; add its host to capabilities.network.hosts or a GET rule in "
    "capabilities.network.http";
inline constexpr std::string_view kWebSocketNoCustomHeaders =
    "The browser WebSocket API does not support custom handshake headers";
inline constexpr std::string_view kWebSocketOptionsShape = "expected an object with headers, got {}";
inline constexpr std::string_view kWebSocketUnknownOption = "unknown option `{}` for connect(url, options); expected headers";
inline constexpr std::string_view kWebSocketHeadersShape = "headers: expected a plain object of string values";
inline constexpr std::string_view kWebSocketControlHeader =
    "headers may not set handshake-control or proxy authorization header `{}`";
inline constexpr std::string_view kWebSocketHeaderName = "invalid header name `{}`";
inline constexpr std::string_view kWebSocketHeaderValues = "headers: expected string header values";
inline constexpr std::string_view kWebSocketHeaderValue = "invalid value of header `{}`";
inline constexpr std::string_view kWebSocketClosedDuringHandshake = "WebSocket closed during the handshake";
inline constexpr std::string_view kWebSocketHandshakeTimedOut = "WebSocket handshake timed out";
inline constexpr std::string_view kWebSocketFlooded =
    "WebSocket closed: the transport kept delivering while {} messages or {} bytes waited unread";
inline constexpr std::string_view kWebSocketUnclean = "WebSocket connection ended without a close handshake ({})";
inline constexpr std::string_view kWebSocketIsClosed = "WebSocket connection is closed";
inline constexpr std::string_view kWebSocketWriteTooLarge = "WebSocket write of {} bytes exceeded the {} byte limit";
inline constexpr std::string_view kWebSocketWritesWaiting =
    "WebSocket writes waiting to be sent exceeded the {} byte limit";
inline constexpr std::string_view kWebSocketWriteTimedOut = "WebSocket write timed out";
inline constexpr std::string_view kWebSocketReadOutstanding =
    "WebSocketConnection.read() already has an outstanding read";
inline constexpr std::string_view kWebSocketReasonTooLong = "WebSocket close reason of {} bytes exceeded the {} byte limit";
inline constexpr std::string_view kWebSocketBadCloseCode =
    "WebSocket close code {} is neither 1000 nor an integer from 3000 to 4999";
inline constexpr std::string_view kWebSocketCloseTimedOut = "WebSocket close timed out";

// The code and reason of a closed connection.
struct CloseRecord {
  uint16_t code = kWebSocketAbnormalClose;
  std::string reason;
  friend bool operator==(const CloseRecord&, const CloseRecord&) = default;
};

// The holder of the transport's connection. Dropping the connection (when
// the connection closes, or with the last holder) tells the transport to
// let it go. Its borrow is held while the transport is called.
struct WebSocketWriter {
  explicit WebSocketWriter(std::unique_ptr<system::TransportConnection> c) : connection(std::move(c)) {}
  executor::BorrowFlag borrow;
  std::unique_ptr<system::TransportConnection> connection;
};

// One connection's record; its borrow guards every field and is never held
// across a call into the transport or a wake.
struct WebSocketState {
  explicit WebSocketState(system::QuotaReservation unit) : reservation(std::move(unit)) {}

  executor::BorrowFlag borrow;
  // Once set it stays: reads copy it.
  std::optional<system::ServiceError> pending_error;
  std::deque<system::WebSocketMessage> inbound;
  uint64_t inbound_bytes = 0;
  std::vector<executor::Waker> close_waiters;
  // Present from the moment the connection counts as closed.
  std::optional<CloseRecord> close_record;
  std::weak_ptr<WebSocketWriter> writer;
  // The handshake's waker while connecting, the pending read's afterwards.
  std::optional<executor::Waker> reader;
  system::QuotaReservation reservation;  // one websocket.connections unit
  bool open = false;              // the opening handshake is done
  bool paused = false;            // the transport was asked to stop delivering
  bool closing = false;           // close() was called: incoming messages are dropped
  bool read_outstanding = false;  // a read() is pending
};

// What the script object holds: the writer and the state.
struct WebSocketPair {
  std::shared_ptr<WebSocketWriter> writer;
  std::shared_ptr<WebSocketState> state;
};

// Asks the transport to stop (true) or resume delivering, through the
// writer while it holds a connection.
void set_transport_paused(WebSocketState& state, bool paused);

// Feeds one event of the transport into the state (the sink's work).
void on_transport_event(const std::shared_ptr<WebSocketState>& state, system::TransportEvent event);

// Lets go of one strong link to the writer. The last one ends the
// connection locally ("WebSocket connection is closed"), drops the
// transport's connection and gives the unit back.
void release_writer(std::shared_ptr<WebSocketWriter>& writer, const std::shared_ptr<WebSocketState>& state);

// The decoded `options` of `connect`: the handshake headers, each name in
// ASCII lower case, in key order. The TypeError "connect: `options`: ..."
// on a refusal.
std::expected<std::vector<std::pair<std::string, std::string>>, system::ServiceError> decode_websocket_options(
    decode::Input options);

// The opening handshake's wait: the transport opened the connection, or
// it failed, closed or did not answer within 30 seconds.
class WebSocketHandshake {
 public:
  WebSocketHandshake(std::expected<std::unique_ptr<system::TransportConnection>, system::ServiceError> opened,
                     std::shared_ptr<WebSocketState> state);
  WebSocketHandshake(WebSocketHandshake&&) noexcept = default;
  WebSocketHandshake& operator=(WebSocketHandshake&&) = delete;
  ~WebSocketHandshake();

  std::optional<std::expected<WebSocketPair, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  std::expected<WebSocketPair, system::ServiceError> fail(system::ServiceError error);

  std::optional<system::ServiceError> open_error_;
  std::shared_ptr<WebSocketWriter> writer_;
  std::shared_ptr<WebSocketState> state_;
  std::unique_ptr<executor::Sleep> deadline_;
  bool done_ = false;
};

// The checks of `connect(url, options)` in their order (the url's type,
// the options, the transport, the URL, its shape, the grant, the gate,
// custom headers, the quota), then the transport's `open`.
std::expected<WebSocketHandshake, system::ServiceError> start_websocket_connect(const element::ServiceContext& context,
                                                                               decode::Input url,
                                                                               decode::Input options);

class WebSocketWrite {
 public:
  WebSocketWrite(WebSocketWrite&&) noexcept = default;
  WebSocketWrite& operator=(WebSocketWrite&&) = delete;
  ~WebSocketWrite();
  std::optional<std::expected<void, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  friend std::expected<WebSocketWrite, system::ServiceError> start_websocket_write(const WebSocketPair& pair,
                                                                                  system::WebSocketMessage message);
  explicit WebSocketWrite(WebSocketPair pair) : pair_(std::move(pair)) {}
  std::expected<void, system::ServiceError> fail(system::ServiceError error);
  std::expected<void, system::ServiceError> finish(std::expected<void, system::ServiceError> answer);

  WebSocketPair pair_;
  std::optional<system::ServiceError> failed_;  // what `send` answered
  std::unique_ptr<executor::Sleep> deadline_;
  std::unique_ptr<executor::Sleep> drain_;
  bool done_ = false;
};

// A message's answer: the message, or none once the connection ended
// without an error.
using WebSocketReadAnswer = std::optional<system::WebSocketMessage>;

class WebSocketRead {
 public:
  WebSocketRead(WebSocketRead&&) noexcept = default;
  WebSocketRead& operator=(WebSocketRead&&) = delete;
  ~WebSocketRead();
  std::optional<std::expected<WebSocketReadAnswer, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  friend std::expected<WebSocketRead, system::ServiceError> start_websocket_read(const WebSocketPair& pair);
  explicit WebSocketRead(WebSocketPair pair) : pair_(std::move(pair)) {}
  std::expected<WebSocketReadAnswer, system::ServiceError> finish(
      std::expected<WebSocketReadAnswer, system::ServiceError> answer);

  WebSocketPair pair_;
  bool done_ = false;
};

class WebSocketClose {
 public:
  WebSocketClose(WebSocketClose&&) noexcept = default;
  WebSocketClose& operator=(WebSocketClose&&) = delete;
  ~WebSocketClose();
  std::optional<std::expected<void, system::ServiceError>> poll(const executor::Waker& waker);

 private:
  friend std::expected<WebSocketClose, system::ServiceError> start_websocket_close(const WebSocketPair& pair,
                                                                                  std::optional<double> code,
                                                                                  std::optional<std::string> reason);
  WebSocketClose(WebSocketPair pair, std::optional<system::ServiceError> failed)
      : pair_(std::move(pair)), failed_(std::move(failed)) {}
  std::expected<void, system::ServiceError> finish(std::expected<void, system::ServiceError> answer);

  WebSocketPair pair_;
  std::optional<system::ServiceError> failed_;
  std::unique_ptr<executor::Sleep> deadline_;
  bool done_ = false;
};

// `write(data)` after its argument and object checks: the size limits,
// then the transport's `send`.
std::expected<WebSocketWrite, system::ServiceError> start_websocket_write(const WebSocketPair& pair,
                                                                         system::WebSocketMessage message);
// `read()` after its object checks: one outstanding read at a time.
std::expected<WebSocketRead, system::ServiceError> start_websocket_read(const WebSocketPair& pair);
// `close(code, reason)` after its argument and object checks: the reason's
// length, the code, then the transport's `close`.
std::expected<WebSocketClose, system::ServiceError> start_websocket_close(const WebSocketPair& pair,
                                                                         std::optional<double> code,
                                                                         std::optional<std::string> reason);

}  // namespace qel_core::net

// The component that carries WebSocket client connections for a runtime:
// the opening handshake, framing, masking, pings and the close handshake.
// The host places one in the runtime's service context; the `websocket`
// module and the script's `WebSocket` class both open their connections
// through it. Without one, WebSocket connections are refused.
//
// Threads: `open` and every `TransportConnection` call are made on the
// engine thread, and the sink is called there too, never from inside one of
// those calls (the transport hands its events to the engine thread and
// delivers them on a later turn). The sink is called once per event for as
// long as the connection lives; a failed or closed event is its last.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/system/service_error.h"

namespace qel_core::system {

enum class MessageKind : uint8_t { Text, Binary };

// One whole message: a text message holds UTF-8.
struct WebSocketMessage {
  MessageKind kind = MessageKind::Binary;
  std::string bytes;
  friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

// What the transport is asked to open: the serialised ws: or wss: URL, the
// subprotocols offered (none for a plain connection) and the extra
// handshake headers, each a lower-case name and its value.
struct WebSocketRequest {
  std::string url;
  std::vector<std::string> subprotocols;
  std::vector<std::pair<std::string, std::string>> headers;
  friend bool operator==(const WebSocketRequest&, const WebSocketRequest&) = default;
};

// The events of one connection.
struct TransportOpened {
  std::string protocol;  // the subprotocol the server chose, or empty
};
struct TransportFailed {
  std::string message;
};
struct TransportClosed {
  bool clean = false;  // a close handshake took place
  uint16_t code = 1006;
  std::string reason;
};
// A local end; the transport never reports it, the connection's owner
// applies it to its own state.
struct TransportEnded {
  ServiceError error;
};
using TransportEvent = std::variant<TransportOpened, WebSocketMessage, TransportFailed, TransportClosed, TransportEnded>;
using TransportSink = std::function<void(TransportEvent)>;

// One open connection. Dropping it tells the transport to let the
// connection go (the peer sees the stream end) and to deliver nothing more.
class TransportConnection {
 public:
  virtual ~TransportConnection() = default;
  // Queues one message for sending.
  virtual std::expected<void, ServiceError> send(WebSocketMessage message) = 0;
  // Starts the close handshake; the connection ends when the transport
  // reports closed (or failed).
  virtual std::expected<void, ServiceError> close(uint16_t code, std::string reason) = 0;
  // Bytes accepted by `send` and not yet written to the network.
  virtual uint64_t buffered_amount() = 0;
  // True stops the delivery of messages until called with false.
  virtual void set_paused(bool paused) = 0;
};

class WebSocketTransport {
 public:
  virtual ~WebSocketTransport() = default;
  virtual bool supports_custom_headers() const = 0;
  virtual std::expected<std::unique_ptr<TransportConnection>, ServiceError> open(WebSocketRequest request,
                                                                                  TransportSink sink) = 0;
};
using SharedWebSocketTransport = std::shared_ptr<WebSocketTransport>;

}  // namespace qel_core::system

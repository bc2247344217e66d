// The byte-level pieces of the WebSocket client protocol (RFC 6455), free of
// any I/O so that they can be tested and fuzzed alone: the opening
// handshake's request and the check of the server's answer, the encoding of
// the client's masked frames, and the parser that takes the server's bytes
// apart into whole messages and control frames.
//
// The parser trusts nothing it is given: a frame's header is read only once
// all of it has arrived, a payload is taken only up to the length the header
// declared, a declared length over the message limit is refused before any
// of its bytes are kept, and the first violation ends the parse with the
// close code that names it (1002 protocol, 1007 bad text, 1009 too large).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/system/websocket_transport.h"

namespace qel_core::net {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The most bytes of the server's handshake answer read before its blank line.
inline constexpr size_t kHandshakeHeadLimit = 16384;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseNoStatus = 1005;
inline constexpr uint16_t kCloseInvalidText = 1007;
inline constexpr uint16_t kCloseTooLarge = 1009;

enum class Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Where a ws: or wss: URL leads: the host to connect to (an IPv6 address
// without brackets), the port (the scheme's default when none is named),
// the request target (path and query) and the Host header's value.
struct WebSocketTarget {
  std::string host;
  uint16_t port = 0;
  std::string resource;
  std::string host_header;
  bool secure = false;
  friend bool operator==(const WebSocketTarget&, const WebSocketTarget&) = default;
};
std::expected<WebSocketTarget, std::string> websocket_target(std::string_view url);

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
std::string new_websocket_key();
// The Sec-WebSocket-Accept the server must answer for `key`.
std::string websocket_accept(std::string_view key);

// The GET request of the opening handshake.
std::string handshake_request(const WebSocketTarget& target, std::string_view key,
                              const std::vector<std::string>& subprotocols,
                              const std::vector<std::pair<std::string, std::string>>& headers);

// The offset just past the blank line that ends the answer's head, none
// while it has not arrived.
std::optional<size_t> handshake_head_end(std::string_view received);

// Checks the server's answer head (up to and including its blank line):
// status 101, `Upgrade: websocket`, a `Connection` naming upgrade, the
// accept value for `key`, no extension, and a subprotocol only when one was
// offered and it is one of those offered. Answers the chosen subprotocol
// (empty for none) or what was wrong.
std::expected<std::string, std::string> check_handshake_response(std::string_view head, std::string_view key,
                                                                 const std::vector<std::string>& subprotocols);

// One final frame from the client: FIN set, masked with `mask`.
std::string encode_client_frame(Opcode opcode, std::string_view payload, std::array<uint8_t, 4> mask);
// A close frame's payload: the code in network order and the reason.
std::string close_payload(uint16_t code, std::string_view reason);

// What the parser found.
struct PingFrame {
  std::string payload;
};
struct PongFrame {};
struct CloseFrame {
  uint16_t code = kCloseNoStatus;  // 1005: the frame carried no code
  std::string reason;
};
struct ProtocolViolation {
  uint16_t code = kCloseProtocolError;
  std::string text;
};
using Incoming = std::variant<system::WebSocketMessage, PingFrame, PongFrame, CloseFrame, ProtocolViolation>;

class FrameParser {
 public:
  explicit FrameParser(uint64_t message_limit) : message_limit_(message_limit) {}

  // Takes the next received bytes and appends what they complete to `out`,
  // in order. After a close frame or a violation the parser is done and
  // ignores every later byte.
  void feed(std::string_view bytes, std::vector<Incoming>& out);
  bool done() const { return done_; }
  // Bytes held for a frame that has not fully arrived.
  size_t held() const { return pending_.size(); }

 private:
  void fail(uint16_t code, std::string text, std::vector<Incoming>& out);

  uint64_t message_limit_;
  std::string pending_;  // the unparsed bytes of the current frame
  // The data message being put together from fragments.
  std::optional<system::MessageKind> message_kind_;
  std::string message_;
  bool done_ = false;
};

}  // namespace qel_core::net

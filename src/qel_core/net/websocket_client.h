// The runner's WebSocket transport: client connections over TCP for ws:
// URLs and over TLS for wss: URLs (tls_client.h: the system's certificates,
// the host checked, the TLS library opened at the first wss: connection),
// with the protocol's handshake and framing (websocket_frames.h).
//
// Network work runs on one thread of the transport's own, "qel-websocket",
// started at the first connection: the name lookup, the connection, the
// handshake, reading and writing frames, answering pings and the close
// handshake. Events cross to the engine thread through a per-connection
// queue; an engine task (started through the spawner the host gives)
// delivers them to the sink in order. While the connection is paused the
// task holds messages back and the network thread stops reading, so the
// peer is slowed by TCP itself. Dropping a connection closes its stream
// and delivers nothing more.
//
// Messages are masked with random keys from the crypto library. A message
// larger than the transport's limit, or any other violation by the peer,
// ends the connection with a close frame naming it and a failed event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/system/websocket_transport.h"

namespace qel_core::net {

inline constexpr std::string_view kWebSocketThreadName = "qel-websocket";
// Larger than the script's own limit, so that the script's refusal (with
// its own error) is what an over-long message meets first.
inline constexpr uint64_t kWebSocketClientMessageLimit = 16777216;

inline constexpr std::string_view kWebSocketTlsFailed = "WebSocket TLS failed: {}";
inline constexpr std::string_view kWebSocketResolveFailed = "resolving {} failed: {}";
inline constexpr std::string_view kWebSocketConnectFailed = "connecting to {} failed: {}";
inline constexpr std::string_view kWebSocketHandshakeFailed = "WebSocket handshake failed: {}";
inline constexpr std::string_view kWebSocketProtocolError = "WebSocket protocol error: {}";
inline constexpr std::string_view kWebSocketStreamFailed = "WebSocket stream failed: {}";

// Starts a future as a task of the engine thread.
using EngineSpawn = std::function<void(executor::BoxedFuture)>;

struct WebSocketClientOptions {
  uint64_t message_limit = kWebSocketClientMessageLimit;
};

std::shared_ptr<system::WebSocketTransport> make_websocket_client(EngineSpawn spawn,
                                                                  WebSocketClientOptions options = {});

}  // namespace qel_core::net

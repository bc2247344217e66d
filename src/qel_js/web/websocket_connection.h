// The connection layer under the script's `WebSocket` class: the checks
// made before a connection is opened (a transport, the URL's shape, the
// network grant, the host's gate, the per-runtime quota of 32), the
// transport's connection, the bounded queue of its incoming events and the
// task that delivers them to the class as callback(type, payload) calls.
//
// `connect` answers a small connection object with three functions,
// `bufferedAmount()`, `send(data)` and `close(code, reason)`. A failure
// found after the synchronous checks (no grant, the gate's refusal, the
// transport's error) is never thrown: the callback gets "error" with its
// message and then "close" with 1006, from a task, and no quota is held.
//
// Events: "open" with {protocol}, "message" with a string (text) or an
// ArrayBuffer holding the one copy of the bytes (binary), "error" with the
// message, "close" with {code, reason, wasClean}; "close" is the last.
//
// Flow control: the transport's sink appends to the incoming queue and
// wakes the delivery task. Once the queue holds 32 events or 8 MiB of
// message bytes, the transport is paused (it reads no frame while paused)
// and is resumed once the task has drained the queue to half of both, so a
// burst is slowed, never dropped. The limits stay hard: one message above
// 8 MiB, or a message that comes while the queue is full (a transport that
// did not pause), overflows the queue; the events queued before it are
// still delivered, then "error" ("WebSocket incoming queue exceeds its
// limit") and "close" 1006 end the connection.
//
// The delivery task, on the engine executor, holds the connection's cell
// (and so the transport's connection), the quota unit, the queue and the
// callback; it yields after every 32 events and ends after "close", an
// overflow, a protocol the script did not ask for, a failed callback, the
// cleanup function or the context's teardown, letting all of them go. The
// connection object's functions hold the cell weakly, so they do nothing
// once the task has ended (`bufferedAmount` answers 0).
//
// The cleanup function (filed with the current reactive owner, else with
// the module being hot-loaded) drops the transport's connection without a
// "close" report and ends the task.
//
// Engine thread only. The queue and the cell are borrowed only briefly and
// never across a call into script or into the transport's sink.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/system/websocket_transport.h"
#include "qel_js/web/binding.h"
#include "quickjs.h"

namespace qel_js::web::websocket_connection {

inline constexpr size_t kQueueEvents = 32;
inline constexpr uint64_t kQueueBytes = 8388608;
inline constexpr uint64_t kMessageLimit = 8388608;
inline constexpr uint64_t kBufferedLimit = 8388608;
inline constexpr uint32_t kEventsPerTurn = 32;
inline constexpr uint16_t kAbnormalClose = 1006;

inline constexpr std::string_view kNoTransport = "The host has no WebSocket transport configured";
inline constexpr std::string_view kCallbackNotFunction = "WebSocket callback is not a function";
inline constexpr std::string_view kInvalidUrl = "Invalid WebSocket URL";
inline constexpr std::string_view kUrlShape = "WebSocket requires a ws/wss URL without credentials or fragment";
inline constexpr std::string_view kNotGranted =
    "a WebSocket to `{}` is not granted; add its host to capabilities.network.hosts or a GET rule in "
    "capabilities.network.http";
inline constexpr std::string_view kSendType = "send expects text, Blob, ArrayBuffer or a typed array";
inline constexpr std::string_view kMessageTooLarge = "WebSocket message exceeds 8 MiB";
inline constexpr std::string_view kBufferedTooLarge = "WebSocket buffered data exceeds 8 MiB";
inline constexpr std::string_view kUnrequestedProtocol = "Server selected an unrequested protocol";
inline constexpr std::string_view kQueueOverflow = "WebSocket incoming queue exceeds its limit";

// The transport's connection while the delivery task holds it.
struct ConnectionCell {
  qel_core::executor::BorrowFlag borrow;
  std::unique_ptr<qel_core::system::TransportConnection> connection;
};

// What the transport should be told after a queue operation.
enum class Flow : uint8_t { Keep = 0, Pause = 1, Resume = 2 };

// The undelivered events of one connection, oldest first.
struct IncomingQueue {
  qel_core::executor::BorrowFlag borrow;
  std::deque<qel_core::system::TransportEvent> events;
  uint64_t queued_bytes = 0;  // of the queued messages
  std::optional<qel_core::executor::Waker> waker;
  bool paused = false;      // the transport was asked to stop reading
  bool overflowed = false;  // a limit was passed; nothing more is queued
  bool detached = false;    // the cleanup ran; nothing more is queued or delivered
};

// The sink's work on the queue: drops the event once the queue overflowed
// or was detached, else queues it (or marks the overflow), then wakes the
// delivery task. Answers Pause when the queue just filled up or overflowed.
Flow push_event(IncomingQueue& queue, qel_core::system::TransportEvent event);

// The oldest event, and whether the transport may read on now; none when
// the queue is empty.
std::optional<qel_core::system::TransportEvent> pop_event(IncomingQueue& queue, Flow& flow);

// Opens a connection for `url` (the serialised URL) with the subprotocols
// the script asked for; `callback` receives the events. The connection
// object, or Pending with the exception thrown (no transport, a callback
// that is not a function, a URL that does not parse or has the wrong
// shape, the quota).
JsResult<Held> connect(JSContext* ctx, std::string_view url, std::vector<std::string> protocols,
                       JSValueConst callback);

// Every delivery task of one context, ended (their script values let go)
// when the context's web cache goes.
struct Deliveries;
void end_deliveries(Deliveries& deliveries);

}  // namespace qel_js::web::websocket_connection

// The script's `WebSocket` class: a state machine over the connection
// layer (web/websocket_connection.h). The constructor checks the URL and
// the protocol list and connects with a callback that holds the new object;
// each report of the connection ("open", "message", "error", "close")
// changes the state and becomes an `Event` dispatched at the object, to its
// listeners and its `on<type>` handler in the order they were registered.
// `send`, `close` and `bufferedAmount` go to the connection object.
//
// States: CONNECTING (0) until the first report; "open" gives OPEN (1);
// `close()` gives CLOSING (2) at once; "close" gives CLOSED (3). A `close()`
// during CONNECTING means the later "open" fires nothing and the connection
// is closed with 1000 instead. Binary messages arrive as Blobs (an empty
// type) unless `binaryType` is "arraybuffer".
//
// A WebSocket whose script references are gone still gets its events: the
// delivery task holds the callback, and the callback the object, until
// "close". Every member borrows the record only for its native work.
#pragma once

#include <cstdint>
#include <string>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/event.h"

namespace qel_js::web::websocket {

inline constexpr const char* kClassName = "WebSocket";
inline constexpr const char* kInvalidProtocol = "Invalid or duplicate WebSocket protocol";
inline constexpr const char* kIsConnecting = "WebSocket is connecting";
inline constexpr const char* kInvalidCloseCode = "Invalid close code";
inline constexpr const char* kReasonTooLong = "Close reason exceeds 123 bytes";
inline constexpr const char* kInvalidAccessError = "InvalidAccessError";
inline constexpr size_t kReasonLimit = 123;

enum ReadyState : uint8_t { kConnecting = 0, kOpen = 1, kClosing = 2, kClosed = 3 };

class WebSocketRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kWebSocketRecord;
  uint32_t record_type() const override { return kRecordType; }
  void* event_target_part() override { return &target; }
  // Listeners, handlers and the connection object.
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  event::EventTargetRecord target;
  std::string url;
  std::string protocol;  // the server's choice, empty until "open"
  Held connection;       // undefined until the constructor connected
  bool binary_arraybuffer = false;
  uint8_t ready_state = kConnecting;
};

ClassMembers members();

}  // namespace qel_js::web::websocket

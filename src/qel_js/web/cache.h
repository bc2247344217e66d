// The web cache of a context: what the first use of a web class builds
// once (web/classes.h) and keeps in the context's state until teardown.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "qel_js/context/handles.h"

namespace qel_js::web {

namespace websocket_connection {
struct Deliveries;
}

// The number of rows of the class table (web/classes.h).
inline constexpr size_t kClassCount = 38;

// The engine's own operations, taken when the context is set up
// (web/operations.h); `taken` once they all are.
struct EngineOperations {
  bool taken = false;
  // The getter of ArrayBuffer.prototype.detached.
  handles::ScriptValue array_buffer_detached;
  handles::ScriptValue array_buffer_transfer;
  handles::ScriptValue promise;
  handles::ScriptValue promise_all;
  handles::ScriptValue promise_then;
  handles::ScriptValue data_view;
  // The getters of DataView.prototype's buffer, byteOffset and byteLength.
  handles::ScriptValue data_view_buffer;
  handles::ScriptValue data_view_byte_offset;
  handles::ScriptValue data_view_byte_length;
  handles::ScriptValue dom_exception;
  handles::ScriptValue weak_ref;
  handles::ScriptValue weak_ref_deref;
  handles::ScriptValue set_timeout;
};

struct WebCache {
  EngineOperations operations;
  // Set before the classes are built, so a failed build is not repeated;
  // the tables then hold undefined for the rows not built.
  bool installed = false;
  std::array<handles::ScriptValue, kClassCount> prototypes;
  std::array<handles::ScriptValue, kClassCount> constructors;
  // Native functions made once per context and shared by every user, by
  // slot (web/streams/strategy.h); an empty slot holds undefined.
  std::vector<handles::ScriptValue> functions;
  // The WebSocket connections' delivery tasks (web/websocket_connection.h):
  // ended, and their script values let go, when the cache goes.
  std::shared_ptr<websocket_connection::Deliveries> websockets;
};

}  // namespace qel_js::web

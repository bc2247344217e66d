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

struct WebCache {
  // Set before the classes are built, so a failed build is not repeated;
  // the tables then hold undefined for the rows not built.
  bool installed = false;
  std::array<handles::ScriptValue, kClassCount> prototypes;
  std::array<handles::ScriptValue, kClassCount> constructors;
  // Promise.prototype.then as it was when the cache was built: the web
  // classes react to their promises through it even when script replaces
  // it later.
  handles::ScriptValue promise_then;
  // Native functions made once per context and shared by every user, by
  // slot (web/streams/strategy.h); an empty slot holds undefined.
  std::vector<handles::ScriptValue> functions;
  // The WebSocket connections' delivery tasks (web/websocket_connection.h):
  // ended, and their script values let go, when the cache goes.
  std::shared_ptr<websocket_connection::Deliveries> websockets;
};

}  // namespace qel_js::web

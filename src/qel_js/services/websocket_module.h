// The script module `websocket`: `connect(url, options)` opens a WebSocket
// client connection through the runtime's transport and resolves with a
// `WebSocketConnection` (`write(data)`, `read()`, `close(code, reason)`,
// `closeCode`, `closeReason`). The checks, the connection's record and its
// operations are the core's (qel_core/net/websocket.h); this side decodes
// the arguments in their order, keeps the connection in the script object
// and turns answers into script values: a text message as a string, a
// binary one as an ArrayBuffer, the end as null.
#pragma once

#include "qel_js/context/native_functions.h"
#include "qel_js/services/library.h"

namespace qel_js::services::websocket_module {

library::ServiceObject websocket_service();
// The instance class of `connect`'s answer.
const native_functions::NativeClass& connection_class();

}  // namespace qel_js::services::websocket_module

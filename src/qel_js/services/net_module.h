// The script module `net`: `connect(options)` opens a TCP connection to a
// granted host and port and resolves with a `Socket` (`read(size)`,
// `write(data)`, `close()`). The checks, the connection and the stream's
// operations are the core's (qel_core/net/connect_call.h, socket.h); this
// side decodes the arguments, keeps the socket's state in the script
// object and turns answers into script values: a read's bytes as an
// ArrayBuffer, and a connection error's `port` as a number.
#pragma once

#include "qel_js/context/native_functions.h"
#include "qel_js/services/library.h"

namespace qel_js::services::net_module {

library::ServiceObject net_service();
// The instance class of `connect`'s answer.
const native_functions::NativeClass& socket_class();

}  // namespace qel_js::services::net_module

// The script module `process`: `run` (a program to its end, its output
// gathered), `spawn` (a `ChildProcess` the script talks to: listeners for
// its output and exit, its input, `kill`), `exit` (asks the host to end the
// application), `env` (the variables the application may read), `dataDir`,
// `logFile`, `platform` and `arch`. The checks and the child itself are the
// core's (qel_core/process): this side decodes the call, hands it over,
// files the child's kill action with the current reactive owner, keeps the
// spawned child's script-side state and turns results and events into
// script values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "qel_core/process/streams.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/services/library.h"

namespace qel_js::services::process_module {

inline constexpr std::string_view kTimeoutInvalid = "process timeoutMs must be a positive number of milliseconds";
inline constexpr std::chrono::seconds kRunDefaultTimeout{30};
inline constexpr size_t kListenerLimit = 64;
inline constexpr uint64_t kStdinQueueLimit = 1u << 20;
inline constexpr std::string_view kTooManyListeners = "a child takes at most {} listeners per event";
inline constexpr std::string_view kStdinNeeded = "ChildProcess.write needs stdin:\"pipe\" and an open stdin";
inline constexpr std::string_view kStdinQueueExceeded = "stdin queue exceeded 1 MB";
inline constexpr std::string_view kInputClosed = "process input is closed";
inline constexpr std::string_view kExitNotGranted =
    "process.exit() is not granted; set capabilities.process.exit to true in the manifest";
inline constexpr std::string_view kNoExitHandler = "process.exit() is granted but this host installed no exit request handler";

library::ServiceObject process_service();
// The instance class of `spawn`'s answer.
const native_functions::NativeClass& child_process_class();

// `timeoutMs` as a duration: a finite number greater than 0 and at most
// 4294967295, fractions kept; none when it is not one.
std::optional<std::chrono::nanoseconds> timeout_of(double milliseconds);

// A child's exit as "exit" listeners receive it: {code, signal} (each null
// when absent), then `error` and `errorCode` only when present.
value_host::HostResult<handles::Value> exit_value(value_host::ScriptValueHost& host,
                                                  const qel_core::process::ChildExit& exit);

}  // namespace qel_js::services::process_module

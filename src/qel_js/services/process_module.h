// The script module `process`: `run` (a program to its end, its output
// gathered), `env` (the variables the application may read), `dataDir`,
// `platform` and `arch`. The checks and the child itself are the core's
// (qel_core/process): this side decodes the call, hands it over, files the
// child's kill action with the current reactive owner, and turns the
// result into script values.
#pragma once

#include <chrono>
#include <optional>

#include "qel_js/services/library.h"

namespace qel_js::services::process_module {

inline constexpr std::string_view kTimeoutInvalid = "process timeoutMs must be a positive number of milliseconds";
inline constexpr std::chrono::seconds kRunDefaultTimeout{30};

library::ServiceObject process_service();

// `timeoutMs` as a duration: a finite number greater than 0 and at most
// 4294967295, fractions kept; none when it is not one.
std::optional<std::chrono::nanoseconds> timeout_of(double milliseconds);

}  // namespace qel_js::services::process_module

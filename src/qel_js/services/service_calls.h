// What the members of the app services share when they read a call: the
// runtime's grants and per-runtime service records, the test for an
// argument or field that counts as absent, and the argument errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/element/value_host.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/value_host.h"

namespace qel_js::services::service_calls {

using value_host::ScriptValueHost;

// The runtime's grants as the call finds them (everything granted outside
// a runtime that has its own).
qel_core::access::SharedGrants grants_of(ScriptValueHost& host);
// The runtime's registry of per-runtime service records; none outside one.
std::shared_ptr<qel_core::element::ServiceRegistry> registry_of(ScriptValueHost& host);

// Undefined and null count as absent.
bool absent(ScriptValueHost& host, JSValueConst value);

// The TypeError "{call}: `{parameter}`: {detail}".
binding_error::BindingError invalid_argument(std::string_view call, std::string_view parameter,
                                             std::string_view detail);
// The detail "expected {what}, got {description}".
std::string expected(ScriptValueHost& host, std::string_view what, JSValueConst value);

}  // namespace qel_js::services::service_calls

// What the members of the app services share when they read a call: the
// runtime's grants and per-runtime service records, the test for an
// argument or field that counts as absent, the argument errors, and the
// members of the classes their answers are.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/element/value_host.h"
#include "qel_core/system/teardown_hooks.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/value_host.h"

namespace qel_js::services::service_calls {

using value_host::ScriptValueHost;

// The runtime's grants as the call finds them: everything in a runtime
// whose host gave it none; nothing outside a runtime (logged naming
// `caller`).
qel_core::access::SharedGrants grants_of(ScriptValueHost& host,
                                         std::source_location caller = std::source_location::current());
// The runtime's registry of per-runtime service records; none outside one.
std::shared_ptr<qel_core::element::ServiceRegistry> registry_of(ScriptValueHost& host);
// Files `hook` to run once when the runtime's services are torn down
// (qel_core/system/teardown_hooks.h); outside a runtime nothing is filed.
qel_core::system::TeardownRegistration on_runtime_teardown(ScriptValueHost& host,
                                                           qel_core::system::TeardownHooks::Hook hook);

// Undefined and null count as absent.
bool absent(ScriptValueHost& host, JSValueConst value);

// The TypeError "{call}: `{parameter}`: {detail}".
binding_error::BindingError invalid_argument(std::string_view call, std::string_view parameter,
                                             std::string_view detail);
// The detail "expected {what}, got {description}".
std::string expected(ScriptValueHost& host, std::string_view what, JSValueConst value);

// A member of a native class: synchronous, or asynchronous when `async`
// is given.
native_functions::ClassMember class_member(std::string name, native_functions::MemberKind kind, int32_t arity,
                                           native_functions::SyncBody sync, native_functions::AsyncBody async = {});

}  // namespace qel_js::services::service_calls

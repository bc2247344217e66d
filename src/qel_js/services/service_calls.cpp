/*
 * Answers what a service member asks about its call: which grants hold, where the per-runtime
 * records live, and whether an argument was given. Each lookup starts from the JsContextState of
 * the calling frame's context, so a call without one gets a fallback value instead of a crash.
 */
#include "qel_js/services/service_calls.h"

#include <fmt/format.h>

#include "qel_js/context/state.h"

namespace qel_js::services::service_calls {

qel_core::access::SharedGrants grants_of(ScriptValueHost& host, std::source_location caller) {
  state::JsContextState* st = state::context_state(host.frame().ctx);
  if (st == nullptr || !st->shared) {
    return qel_core::access::share_grants(qel_core::element::granted_scope({}, caller).main);
  }
  // A null pointer means that no grants were set, not that nothing is allowed. A host that wants
  // to refuse something has to file a Capabilities object with that grant turned off.
  if (!st->shared->services.capabilities) {
    return qel_core::access::share_grants(qel_core::access::allow_all_capabilities());
  }
  return st->shared->services.capabilities;
}

std::shared_ptr<qel_core::element::ServiceRegistry> registry_of(ScriptValueHost& host) {
  state::JsContextState* st = state::context_state(host.frame().ctx);
  if (st == nullptr || !st->shared) return nullptr;
  return st->shared->services.registry;
}

qel_core::system::TeardownRegistration on_runtime_teardown(ScriptValueHost& host,
                                                           qel_core::system::TeardownHooks::Hook hook) {
  std::shared_ptr<qel_core::element::ServiceRegistry> registry = registry_of(host);
  if (!registry) return {};
  // The hooks are kept with the registry's services, so one registry's teardown runs only what was
  // filed through it.
  return qel_core::system::add_teardown_hook(qel_core::system::teardown_hooks(*registry), std::move(hook));
}

bool absent(ScriptValueHost& host, JSValueConst value) {
  // Only these two kinds count. `false`, 0 and an empty string are given values and go on to the
  // caller's type check, so `s.play(0)` is a TypeError.
  const value_host::ValueKind kind = host.kind(value);
  return kind == value_host::ValueKind::Undefined || kind == value_host::ValueKind::Null;
}

binding_error::BindingError invalid_argument(std::string_view call, std::string_view parameter,
                                             std::string_view detail) {
  return {binding_error::ErrorClass::TypeError, fmt::format("{}: `{}`: {}", call, parameter, detail), {}};
}

std::string expected(ScriptValueHost& host, std::string_view what, JSValueConst value) {
  return fmt::format("expected {}, got {}", what, host.describe(value));
}

native_functions::ClassMember class_member(std::string name, native_functions::MemberKind kind, int32_t arity,
                                           native_functions::SyncBody sync, native_functions::AsyncBody async) {
  native_functions::ClassMember out;
  out.name = std::move(name);
  out.kind = kind;
  out.arity = arity;
  out.sync = std::move(sync);
  out.async = std::move(async);
  return out;
}

}  // namespace qel_js::services::service_calls

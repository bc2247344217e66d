/*
 * Keeps a runtime's grants under one type key in two places, a service entry and a context signal.
 * provide_grants puts the same record in both, the service first. use_grants reads the signal of
 * the current runtime, while grants_service reads the entry of the runtime it is given.
 */
#include "qel_core/ambient/grants.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace qel_core::ambient {

namespace {

namespace r = reactive;

constexpr r::TypeId kGrantsKey = r::type_id<access::SharedGrants>();

std::optional<r::ReactiveHandle> grants_context_signal(const r::ReactiveRuntime& runtime) {
  for (const auto& [key, handle] : runtime.runtime_contexts) {
    if (key == kGrantsKey) return handle;
  }
  return std::nullopt;
}

}  // namespace

void provide_grants(r::ReactiveRuntime& runtime, access::SharedGrants grants) {
  // A null from a reader therefore never stands for unrestricted grants. Each null call makes a
  // new record, which counts as a change.
  if (!grants) grants = std::make_shared<const access::GrantScope>();
  auto service = std::find_if(runtime.services.begin(), runtime.services.end(),
                              [](const auto& entry) { return entry.first == kGrantsKey; });
  if (service != runtime.services.end()) {
    service->second = grants;
  } else {
    runtime.services.emplace_back(kGrantsKey, grants);
  }
  r::RuntimeScope scope(runtime);
  // The service already holds the new record, so an effect that this write runs finds it there
  // too.
  if (std::optional<r::ReactiveHandle> signal = grants_context_signal(runtime)) {
    (void)r::write_typed<access::SharedGrants>(*signal, std::move(grants));
    return;
  }
  // Under no owner: the value lives as long as the runtime.
  r::EnterOwnerGuard guard = r::enter_owner(r::OptionalHandle{});
  const r::ReactiveHandle signal = r::create_signal(r::make_value<access::SharedGrants>(std::move(grants)),
                                                    r::Equality::Custom, r::equal_as<access::SharedGrants>);
  r::restore_owner(guard);
  runtime.runtime_contexts.emplace_back(kGrantsKey, signal);
}

access::SharedGrants use_grants() {
  const std::optional<r::ReactiveHandle> signal = grants_context_signal(r::current_runtime());
  // Without a signal nothing is tracked: the first provide_grants does not rerun a computation
  // that read too early.
  if (!signal) return nullptr;
  std::expected<access::SharedGrants, r::Failure> grants = r::get<access::SharedGrants>(*signal);
  return grants ? std::move(*grants) : nullptr;
}

access::SharedGrants grants_service(const r::ReactiveRuntime& runtime) {
  for (const auto& [key, record] : runtime.services) {
    // The cast is unchecked and relies on provide_grants storing a GrantScope under this key.
    if (key == kGrantsKey) return std::static_pointer_cast<const access::GrantScope>(record);
  }
  return nullptr;
}

}  // namespace qel_core::ambient

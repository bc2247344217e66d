/*
 * Builds the host's signals and provides their handles as one record, which use_host_context looks
 * up by type id; jobs take a separate path, the runtime's queued_work.
 */
#include "qel_core/reactive/host_context.h"

#include <utility>

namespace qel_core::element::host_context {

namespace r = reactive;

HostContext provide_host_context(std::string_view name, uint32_t host, std::shared_ptr<task::TaskExecutor> executor,
                                 HostValues values) {
  return r::untracked([&] {
    HostContext context;
    // Compares executor pointer and host id, so writing an equal handle counts as no change.
    context.executor = r::create_signal(r::make_value<ExecutorHandle>(ExecutorHandle{std::move(executor), host}),
                                        r::Equality::Custom, r::equal_as<ExecutorHandle>);
    context.name = std::make_shared<const std::string>(name);
    context.first = r::create_signal(std::move(values.first), r::Equality::Custom, values.first_equal);
    context.second = r::create_signal(std::move(values.second), r::Equality::Custom, values.second_equal);
    // Provided last, when all four members are filled in.
    r::provide_context(r::type_id<HostContext>(), r::make_value<HostContext>(context));
    return context;
  });
}

std::optional<HostContext> use_host_context() {
  r::ValueRef found = r::use_context(r::type_id<HostContext>());
  // Answers a copy, so the caller does not depend on found staying alive.
  if (const HostContext* context = r::value_as<HostContext>(found)) return *context;
  return std::nullopt;
}

// Only appends; the job does not run inside this call.
void push_runtime_job(uint32_t key, std::move_only_function<void()> job) {
  r::current_runtime().queued_work.emplace_back(key, std::move(job));
}

}  // namespace qel_core::element::host_context

// The context a component host provides to what runs under it, and the
// runtime's job list.
//
// `provide_host_context` makes, untracked, a signal holding the executor
// handle with the host's id, shares the host's name, makes two signals from
// the host's saved values (each with its own equality), and provides the
// record of the four under the host-context type id on the current owner;
// everything made below that owner afterwards finds it with
// `use_host_context`. Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/reactive/reactive.h"

namespace qel_core::element::task {
class TaskExecutor;
}

namespace qel_core::element::host_context {

// The executor a host's tasks run on, with the host they belong to.
struct ExecutorHandle {
  std::shared_ptr<task::TaskExecutor> executor;
  uint32_t host = 0;
  friend bool operator==(const ExecutorHandle&, const ExecutorHandle&) = default;
};

// The two values a host saved, with the equality each signal uses.
struct HostValues {
  reactive::ValueRef first;
  reactive::EqualityFn first_equal = nullptr;
  reactive::ValueRef second;
  reactive::EqualityFn second_equal = nullptr;
};

struct HostContext {
  std::shared_ptr<const std::string> name;
  reactive::ReactiveHandle executor;
  reactive::ReactiveHandle first;
  reactive::ReactiveHandle second;
};

HostContext provide_host_context(std::string_view name, uint32_t host, std::shared_ptr<task::TaskExecutor> executor,
                                 HostValues values);

// The host context provided on the current owner or above it, if any.
std::optional<HostContext> use_host_context();

// Appends a job to the runtime's job list, which the component runtime
// takes and runs with the key of its instance.
void push_runtime_job(uint32_t key, std::move_only_function<void()> job);

}  // namespace qel_core::element::host_context

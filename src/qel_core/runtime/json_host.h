// The JSON host of native code that runs for the application on a thread
// with a runtime context (component set-up, the tab bar, the bundle's
// readers): its services act under the grants of that context.
#pragma once

#include <source_location>

#include "qel_core/element/json_host.h"
#include "qel_core/runtime/context.h"

namespace qel_core::runtime {

class ContextJsonHost final : public element::JsonHost {
 public:
  using JsonHost::JsonHost;

  // The grants of the calling thread's runtime context: the application's
  // once the engine start installed it (everything for an application
  // without capabilities.json), and nothing before, the reader logged.
  element::ServiceContext service_context(std::source_location caller = std::source_location::current()) override {
    return element::ServiceContext{.capabilities = current_context(caller).grants};
  }
};

}  // namespace qel_core::runtime

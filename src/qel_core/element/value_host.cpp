/*
 * Picks the grants a native call acts under, warning when the context holds none.
 */
#include "qel_core/element/value_host.h"

#include <fmt/format.h>

#include "qel_util/log.h"

namespace qel_core::element {

const access::GrantScope& granted_scope(const ServiceContext& context, std::source_location caller) {
  if (context.capabilities) return *context.capabilities;
  // Static, so the returned reference outlives the call and later calls share it.
  static const access::GrantScope kNothing{access::deny_all_capabilities(), std::nullopt};
  QEL_WARN(kLogTarget, fmt::runtime(kNoGrantsInstalled),
           fmt::format("{} ({}:{})", caller.function_name(), caller.file_name(), caller.line()));
  return kNothing;
}

}  // namespace qel_core::element

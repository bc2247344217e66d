// Grant scopes for tests, read from capabilities documents.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_util/json.h"

namespace qel_core::access::testing {

inline Capabilities read_capabilities_text(std::string_view document) {
  return parse_capabilities(*qel_util::json::parse(document)).capabilities;
}

// A scope of the application's set and, when given, a second set.
inline GrantScope scope_of(std::string_view main, std::optional<std::string_view> second = std::nullopt) {
  GrantScope scope{.main = read_capabilities_text(main)};
  if (second) scope.second = read_capabilities_text(*second);
  return scope;
}

}  // namespace qel_core::access::testing

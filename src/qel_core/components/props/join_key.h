// Two-part text keys of the component runtime's tables: the first name, the
// unit separator U+001F (which no name contains), the second name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qel_core/messages/prop.h"

namespace qel_core::components::inline props {

inline messages::SharedText join_key(std::string_view first, std::string_view second) {
  std::string key;
  key.reserve(first.size() + 1 + second.size());
  key.append(first).push_back('\x1f');
  key.append(second);
  return std::make_shared<const std::string>(std::move(key));
}

}  // namespace qel_core::components::props

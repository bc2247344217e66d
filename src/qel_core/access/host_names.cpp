/*
 * Judges a name in two stages, spelling first and grants second, and turns a failed stage into
 * message text. A badly spelled name returns before the grant lookup, so a `*` grant cannot let it
 * through.
 */
#include "qel_core/access/host_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_util/quoted.h"

namespace qel_core::access {

bool valid_host_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameBytes || name.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  });
}

HostNameCheck check_function_name(const GrantScope& grants, std::string_view name) {
  if (!valid_host_name(name)) return HostNameCheck::InvalidName;
  return host_function_granted(grants, name) ? HostNameCheck::Ok : HostNameCheck::NotGranted;
}

std::string host_name_refusal(HostNameCheck check, std::string_view name) {
  // The other branch also takes `Ok`, so a caller must ask for this text just after a failed
  // check.
  if (check == HostNameCheck::InvalidName) return fmt::format(fmt::runtime(kHostNameInvalid), qel_util::quoted(name));
  return fmt::format(fmt::runtime(kHostNameNotGranted), name);
}

}  // namespace qel_core::access

#include "qel_core/access/address_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_core::access {

// Every white space and control character lies in the Basic Multilingual
// Plane, so UTF-16 code units can be tested one by one.
bool has_space_or_control(std::string_view text) {
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(text);
  return std::ranges::any_of(units, [](char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || qel_util::white_space::is_white_space(c);
  });
}

std::optional<std::string> check_address(std::string_view address) {
  if (address.size() > kMaxAddressBytes) {
    return fmt::format(fmt::runtime(kAddressTooLong), kMaxAddressBytes, address.size());
  }
  if (has_space_or_control(address)) return std::string(kAddressSpaces);
  return std::nullopt;
}

}  // namespace qel_core::access

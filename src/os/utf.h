// UTF-8 <-> UTF-16 conversions at the edge of the operating-system layer,
// under the names the layer's callers use; the conversions themselves are
// qel_util::utf's.
//
// Names and data that callers count in UTF-16 code units (registry key names
// and values, window text) are std::u16string; paths and log text are UTF-8.
// The strict forms fail on invalid UTF-8 or an unpaired surrogate; the lossy
// forms put U+FFFD in place of each maximal invalid subpart or unpaired
// surrogate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_util/utf.h"

namespace os {

inline std::optional<std::u16string> utf16_strict(std::string_view utf8) {
  auto converted = qel_util::utf::utf8_to_utf16(utf8);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

inline std::u16string utf16_lossy(std::string_view utf8) { return qel_util::utf::utf8_to_utf16_lossy(utf8); }

inline std::optional<std::string> utf8_strict(std::u16string_view utf16) {
  auto converted = qel_util::utf::utf16_to_utf8(utf16);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

inline std::string utf8_lossy(std::u16string_view utf16) { return qel_util::utf::utf16_to_utf8_lossy(utf16); }

}  // namespace os

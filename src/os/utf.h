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

#include <cstdint>
#include <optional>
#include <span>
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

// Code pages: CP_ACP names the ANSI code page of the system, which is
// Windows-1252 here (`active_code_page`), as on a Western-European
// installation; CP_UTF8 is UTF-8.
inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_UTF8 = 65001;
uint32_t active_code_page();
// Bytes of a code page in UTF-16, as the system's converter gives them
// without flags: in 1252 each byte is one unit (the five bytes the code page
// leaves undefined give the C1 control of their value); in UTF-8 each
// maximal invalid subpart becomes U+FFFD. A NUL byte is converted like any
// other. Any other code page gives none (the converter's
// ERROR_INVALID_PARAMETER).
std::optional<std::u16string> multi_byte_to_wide(uint32_t code_page, std::span<const uint8_t> bytes);

}  // namespace os

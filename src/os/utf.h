// UTF-8 <-> UTF-16 conversions at the edge of the operating-system layer.
//
// Names and data that callers count in UTF-16 code units (registry key names
// and values, window text) are std::u16string; paths and log text are UTF-8.
// The strict forms fail on invalid UTF-8 or an unpaired surrogate; the lossy
// forms put U+FFFD in place of each offending sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

std::optional<std::u16string> utf16_strict(std::string_view utf8);
std::u16string utf16_lossy(std::string_view utf8);
std::optional<std::string> utf8_strict(std::u16string_view utf16);
std::string utf8_lossy(std::u16string_view utf16);

}  // namespace os

/*
 * Converts code-page bytes to UTF-16, supporting UTF-8 and Windows-1252 and refusing other pages
 * with nullopt.
 */
#include "os/utf.h"
#include "qel_util/windows_1252.h"

namespace os {

uint32_t active_code_page() { return 1252; }

std::optional<std::u16string> multi_byte_to_wide(uint32_t code_page, std::span<const uint8_t> bytes) {
  // Resolved before the checks below, so CP_ACP takes the 1252 path instead of being refused.
  if (code_page == CP_ACP) code_page = active_code_page();
  if (code_page == CP_UTF8) {
    return qel_util::utf::utf8_to_utf16_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  if (code_page != 1252) return std::nullopt;
  std::u16string wide;
  wide.reserve(bytes.size());
  for (const uint8_t b : bytes) wide.push_back(qel_util::windows_1252::to_unicode(b));
  return wide;
}

}  // namespace os

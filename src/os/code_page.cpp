#include <array>

#include "os/utf.h"

namespace os {

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

uint32_t active_code_page() { return 1252; }

std::optional<std::u16string> multi_byte_to_wide(uint32_t code_page, std::span<const uint8_t> bytes) {
  if (code_page == CP_ACP) code_page = active_code_page();
  if (code_page == CP_UTF8) {
    return qel_util::utf::utf8_to_utf16_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  if (code_page != 1252) return std::nullopt;
  std::u16string wide;
  wide.reserve(bytes.size());
  for (const uint8_t b : bytes) wide.push_back(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t{b});
  return wide;
}

}  // namespace os

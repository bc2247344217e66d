// Web fonts: WOFF 1.0 and WOFF2 data decoded to plain sfnt font data.
//
// WOFF 1.0: the table directory is read, each table inflated with zlib
// when stored compressed (its compressed length below its original length)
// and written back into an sfnt with a fresh table directory, tables 4-byte
// aligned. WOFF2: Debian's WOFF2 library. Data that is neither (it does not
// start with "wOFF" or "wOF2") comes back unchanged. Every failure names its
// cause; sizes are checked before anything is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/status.h"

namespace os::text {

HrResult<std::vector<uint8_t>> decode_web_font(std::span<const uint8_t> data);

// The bytes of one table of face `face_index` of font data; none when the
// face or the table is absent.
std::optional<std::vector<uint8_t>> read_font_table(std::span<const uint8_t> font, uint32_t face_index,
                                                    uint32_t tag);
// "head", "name": a tag as its four letters, first in the highest byte.
constexpr uint32_t sfnt_tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// The cap on decoded web fonts: larger originals are refused, not allocated.
inline constexpr size_t kMaxDecodedFontBytes = 64u << 20;

}  // namespace os::text

// The Windows numbers of the clipboard: the standard format ids callers use
// and the range of registered ones.
#pragma once

#include <cstdint>

namespace os::clipboard {

inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_UNICODETEXT = 13;
inline constexpr uint32_t CF_HDROP = 15;

// Registered formats take ids from here to 0xFFFF.
inline constexpr uint32_t kFirstRegisteredFormat = 0xC000;
inline constexpr uint32_t kLastRegisteredFormat = 0xFFFF;

// DROPFILES, the header of a CF_HDROP block: the offset of the path list
// (u32), the drop point (two i32), whether the point is in the non-client
// area (u32) and whether the paths are UTF-16 (u32).
inline constexpr uint32_t kDropFilesHeaderSize = 20;

}  // namespace os::clipboard

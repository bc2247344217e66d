// The records of the editable-text service: selections, the default
// character and paragraph formats the host answers, the vertical scroll
// state, the pixel buffer of the device-context path and the loaded
// library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "os/guid.h"
#include "os/window/types.h"

namespace os::textedit {

using window::LParam;
using window::LResult;
using window::Point;
using window::Rect;
using window::WParam;

// Character positions in UTF-16 units; a cp_max of -1 means the end.
struct CharRange {
  int32_t cp_min = 0;
  int32_t cp_max = 0;
  friend bool operator==(const CharRange&, const CharRange&) = default;
};

// What EN_SELCHANGE's data points at.
struct SelChange {
  CharRange range;
};

// A colour as 0x00BBGGRR.
using ColorRef = uint32_t;

// The fields of the default character format that the service reads; a
// field counts only when its CFM_ bit is in `mask` (else the service's
// default: the message font at 10 points, normal weight, the window text
// colour). Sizes and spacing in twips (1/1440 inch; 15 per pixel at 96 DPI).
struct CharFormat {
  uint32_t mask = 0;
  uint32_t effects = 0;          // CFE_BOLD, CFE_ITALIC, CFE_AUTOCOLOR
  int32_t height = 0;            // CFM_SIZE
  ColorRef text_color = 0;       // CFM_COLOR
  uint8_t charset = 0;           // CFM_CHARSET (kept, not used)
  std::array<char16_t, 32> face_name{};  // CFM_FACE, NUL-terminated
  uint16_t weight = 0;           // CFM_WEIGHT
  int16_t spacing = 0;           // CFM_SPACING, added after each character
  uint32_t lcid = 0;             // CFM_LCID
  friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

struct ParaFormat {
  uint32_t mask = 0;
  uint16_t alignment = 0;        // PFM_ALIGNMENT: PFA_LEFT, PFA_RIGHT, PFA_CENTER, PFA_JUSTIFY
  uint16_t effects = 0;          // PFM_RTLPARA: PFE_RTLPARA
  uint8_t line_spacing_rule = 0; // PFM_LINESPACING: single, at least or exactly
  int32_t line_spacing = 0;      // twips for rules 3 and 4
  friend bool operator==(const ParaFormat&, const ParaFormat&) = default;
};

enum class BackStyle : uint32_t { transparent = 0, opaque = 1 };

struct VScrollInfo {
  int32_t min = 0;
  int32_t max = 0;
  int32_t pos = 0;
  int32_t page = 0;
  bool enabled = false;
  friend bool operator==(const VScrollInfo&, const VScrollInfo&) = default;
};

// A premultiplied BGRA buffer the device-context path draws into, rows
// `stride` bytes apart, `scale` pixels per client unit.
struct PixelTarget {
  uint8_t* data = nullptr;
  uint32_t width = 0, height = 0, stride = 0;
  float scale = 1;
};

// What loading the text services library found (load_library): the
// creation function and the interface ids its exports name.
struct Library {
  bool create_text_services = false;
  std::optional<Guid> iid_text_services2;
  std::optional<Guid> iid_text_host;
  std::optional<Guid> iid_text_host2;
};

inline constexpr Guid IID_ITextServices2{0x8D33F741, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
inline constexpr Guid IID_ITextHost{0x13E670F4, 0x1A5A, 0x11CF, {0xAB, 0xEB, 0x00, 0xAA, 0x00, 0xB6, 0x5E, 0xA1}};
inline constexpr Guid IID_ITextHost2{0x13E670F5, 0x1A5A, 0x11CF, {0xAB, 0xEB, 0x00, 0xAA, 0x00, 0xB6, 0x5E, 0xA1}};

}  // namespace os::textedit

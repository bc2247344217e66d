// The window-attribute object (the script's window options and attribute
// changes, the manifest's window block) read key by key into the window's
// attribute patch, and the window-position value. A key that is missing or
// undefined leaves its field not given; null clears `minSize`, `maxSize`,
// `aspectRatio` and `progress` and fails every other key.
#pragma once

#include "qel_core/decode/decoders.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::decode {

// The keys in the order they are read.
inline constexpr std::string_view kWindowAttributeKeys[] = {
    "title",         "titleBar",      "frame",        "minSize",     "maxSize",       "aspectRatio",
    "sizeToContent", "resizable",     "movable",      "minimizable", "maximizable",   "closable",
    "focusable",     "activate",      "closeOnPress", "closeOnEscape", "closeOnBlur", "level",
    "taskbar",       "workspaces",    "pointerEvents", "transparent", "backdrop",     "shadow",
    "progress"};

// The whole record or the first key's failure ("`{key}`: {inner}"); no
// other key is read and none is refused.
DecodeResult<style::WindowAttributes> window_attributes(Input in);

struct WindowPosition {
  enum class Kind : uint8_t { Point = 0, Center = 1, ParentCenter = 2 };
  Kind kind = Kind::Point;
  Point point;  // with Point
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

// "center", "parentCenter", or a point; no presence test.
DecodeResult<WindowPosition> window_position(Input in);

}  // namespace qel_core::decode

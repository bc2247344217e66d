// The `capabilities.windows` check: before the application opens a window
// of its own, and before it changes an open window's attributes, the
// request is held against the windows grant of every set of the scope. The
// check only reads the grants; refusals come back as text for the caller
// to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"

namespace qel_core::access {

inline constexpr std::string_view kWindowsNotGranted = "windows of the app's own are not granted by capabilities.windows";
inline constexpr std::string_view kWindowKindNotGranted = "a window of kind `{}` is not granted by capabilities.windows{}";
inline constexpr std::string_view kOverlayKindHint = " (overlays need `overlay: true`)";
inline constexpr std::string_view kWindowMaxReached = "capabilities.windows.max windows are open already";
inline constexpr std::string_view kWindowAttributeNotGranted =
    "the window attribute `{}` is not granted by capabilities.windows";
inline constexpr std::string_view kWindowLevelNotGranted =
    "the window level `{}` is not granted by capabilities.windows.levels";
// What the attribute update path reports for the names it left out.
inline constexpr std::string_view kWindowAttributesLeft =
    "qel/desktop: the window attributes {}: are not granted by capabilities.windows: left as they are";

// The script's names of the kinds and levels, by code.
inline constexpr std::string_view kWindowKindNames[] = {"normal", "dialog", "panel", "popup", "overlay"};
inline constexpr std::string_view kWindowLevelNames[] = {"normal", "floating", "aboveDock", "desktopIcon"};

// The two attribute bytes the grants narrow, as the window attributes
// hold them: the level code and the pointer-events code (0 "auto", 1
// "none", 2 "box-none"), 255 for not given.
inline constexpr std::uint8_t kAttributeNotGiven = 255;
struct GrantedWindowAttributes {
  std::uint8_t level = kAttributeNotGiven;
  std::uint8_t pointer_events = kAttributeNotGiven;
};

// None when a window of `kind` with `attributes` may open while `open_count`
// of the application's own windows are open, else the refusal. Checked in
// order: the grant itself, the kind (an overlay also needs `overlay`), the
// count against each set's `max`, the attributes other than the level, and
// last the level (0 "normal" included).
std::optional<std::string> window_open_refusal(const GrantScope& scope, std::uint8_t kind,
                                               GrantedWindowAttributes attributes, std::uint32_t open_count);

// The script names of the attributes the grants refuse, "level" before
// "pointerEvents"; each refused field is reset to not given, so that the
// caller applies the rest. A level of 0 ("normal") and pointer events
// "auto" need no grant.
std::vector<std::string_view> refused_window_attributes(const GrantScope& scope, GrantedWindowAttributes& attributes);

}  // namespace qel_core::access

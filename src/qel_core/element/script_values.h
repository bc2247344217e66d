// Native records handed to the script, built through a ValueHost so that
// the script host and the JSON host make the same shapes: rectangles,
// sizes, window modes, displays, window placements and display ids (the
// protocol's texts of percentages, points and image data are
// records/text_form's). A failed step
// gives the host's message ("a JS exception was thrown" from the script
// host, the exception left pending) after releasing what was made so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/element/value_host.h"

namespace qel_core::element {

inline constexpr std::string_view kWindowModeNames[] = {"normal", "maximized", "fullScreen"};

struct ScriptRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// One screen as the platform reports it.
struct DisplayInfo {
  std::string name;
  std::vector<ScriptRect> cutouts;  // areas that cannot show content
  std::optional<float> refresh_rate;
  std::uint64_t id = 0;
  ScriptRect bounds;
  ScriptRect visible_bounds;  // without the task bars
  float scale_factor = 1;
  bool primary = false;
};

struct WindowPlacementInfo {
  ScriptRect bounds;
  std::uint8_t mode = 0;  // 0 normal, 1 maximized, 2 full screen
};

// Numbers go through the host's make_number, which gives an integral value
// that fits in 32 bits as an integer.
// {origin: {x, y}, size: {width, height}}, numbers unchanged (no clamping).
HostResult<HostValue> rect_to_value(ValueHost& host, const ScriptRect& rect);
// {width, height}.
HostResult<HostValue> size_to_value(ValueHost& host, float width, float height);
// "normal", "maximized" or "fullScreen".
HostResult<HostValue> window_mode_to_value(ValueHost& host, std::uint8_t mode);

// Exactly 16 lower-case hex digits.
std::string display_id_text(std::uint64_t id);
// {id, bounds, visibleBounds, primary, name, scaleFactor, refreshRate (null
// when unknown), cutouts}, in that order.
HostResult<HostValue> display_object(ValueHost& host, const DisplayInfo& display);
// {mode, bounds}.
HostResult<HostValue> placement_object(ValueHost& host, const WindowPlacementInfo& placement);
// The id's text, or null.
HostResult<HostValue> optional_display_id(ValueHost& host, std::optional<std::uint64_t> id);

}  // namespace qel_core::element

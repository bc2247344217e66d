// The gesture settings that the engine sends for a node (its pan bindings'
// and its pinch and rotation bindings' on flags), kept per window for the
// pointer code: a press reads the pan axes when it collects its pan
// candidates, and a pinch reads whether the node takes pinch and rotation.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

struct GestureSettings {
  // The horizontal pan flag (its first byte counts) and the vertical pan
  // word.
  std::uint64_t horizontal = 0;
  std::uint64_t vertical = 0;
  // Non-zero low 32 bits: the node takes pinch, respectively rotation,
  // gestures.
  std::uint64_t pinch = 0;
  std::uint64_t rotation = 0;

  bool any() const { return horizontal != 0 || vertical != 0 || pinch != 0 || rotation != 0; }
  bool pans_horizontally() const { return (horizontal & 0xFF) != 0; }
  bool takes_pinch() const { return (pinch & 0xFFFF'FFFFu) != 0; }
  bool takes_rotation() const { return (rotation & 0xFFFF'FFFFu) != 0; }
  friend bool operator==(const GestureSettings&, const GestureSettings&) = default;
};

struct GestureSettingsEntry {
  qel_core::records::NodeId node = 0;
  view::ViewRef view;
  GestureSettings settings;
};

using GestureSettingsMap = std::unordered_map<qel_core::records::NodeId, GestureSettingsEntry>;

// Applies a node's settings: with any of them set, first drops the entries
// whose view left its window, then enters or replaces the node's entry;
// with none set, removes the node's entry.
void set_gesture_settings(GestureSettingsMap& map, view::View& view, const GestureSettings& settings);

// The node's settings when its entry holds this very view, else none set.
GestureSettings gesture_settings_of(const GestureSettingsMap& map, const view::View& view);

}  // namespace qel_platform_windows::input

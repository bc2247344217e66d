// What automation clients last saw of a view: the values whose changes are
// raised as property-changed events and announcements after a batch
// (accessibility::snapshot_of builds one; surface/automation_events.h
// compares them). Views keep one only while a client listens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_platform_windows::view {

struct AccessibilitySnapshot {
  std::optional<std::string> name;
  std::optional<std::string> help_text;
  std::shared_ptr<const std::string> description;
  bool enabled = true;
  bool selected = false;
  bool busy = false;
  bool invalid = false;
  // ExpandCollapseState: 0 collapsed, 1 expanded, 3 leaf (no state).
  std::int32_t expand_state = 3;
  // ToggleState when the view is checked or pressed; none otherwise.
  std::optional<std::int32_t> toggle_state;
  std::optional<double> range_value;
  std::vector<qel_core::records::NodeId> controls;
  std::uint8_t role = 38;
  // A text view's plain text, by its hash: whether its text changed.
  std::optional<std::uint64_t> text_hash;
};

}  // namespace qel_platform_windows::view

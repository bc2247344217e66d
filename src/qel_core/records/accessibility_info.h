// What the platform's accessibility code reads of one element: the
// element's accessibility props and its resolved relations, in the form
// the view tree keeps (node ids, not element keys). The core makes one
// record per change of the element's accessibility record and sends it,
// shared, in `SetAccessibility` (view update 33); views hold it as sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::records {

using AccessibilityText = std::shared_ptr<const std::string>;

// `accessibilityState` as nine bytes: disabled, selected, busy, has popup
// and invalid are booleans; expanded 0 false, 1 true, 2 unset; checked and
// pressed 0 false, 1 true, 2 "mixed", 255 unset; current 255 none, 0
// "true", 1 "page", 2 "step", 3 "location", 4 "date", 5 "time".
struct AccessibilityStateBytes {
  std::uint8_t disabled = 0;
  std::uint8_t selected = 0;
  std::uint8_t busy = 0;
  std::uint8_t has_popup = 0;
  std::uint8_t invalid = 0;
  std::uint8_t expanded = 2;
  std::uint8_t checked = 255;
  std::uint8_t pressed = 255;
  std::uint8_t current = 255;
  friend bool operator==(const AccessibilityStateBytes&, const AccessibilityStateBytes&) = default;
};

struct AccessibilityValueInfo {
  std::optional<float> min, max, now;
  AccessibilityText text;
};

struct AccessibilityActionInfo {
  AccessibilityText name;
  AccessibilityText label;
};

// One entry of the menu an element declares for its selected text
// (`selectionMenu`): a separator, or a label with the id the engine knows
// the entry's choice by (0: nothing to tell) and whether it can be chosen.
struct SelectionMenuEntry {
  bool separator = false;
  std::string label;
  std::uint32_t id = 0;
  bool enabled = true;
  friend bool operator==(const SelectionMenuEntry&, const SelectionMenuEntry&) = default;
};
using SelectionMenuEntries = std::vector<SelectionMenuEntry>;

struct AccessibilityInfo {
  // The label (the interaction text when no label is given, as the paint
  // record's label), hint, long description (the described-by subtree's
  // text when that is set) and the automation id (`nativeID`).
  AccessibilityText label;
  AccessibilityText hint;
  AccessibilityText description;
  AccessibilityText automation_id;
  std::optional<AccessibilityValueInfo> value;
  std::optional<std::uint32_t> level;
  AccessibilityStateBytes state;
  std::vector<AccessibilityActionInfo> actions;
  // The node ids of the elements it controls, of its active descendant and
  // of the element that describes it.
  std::vector<NodeId> controls;
  std::optional<NodeId> active_descendant;
  std::optional<NodeId> described_by;
  // `accessible`: 0 false, 1 true, 2 unset.
  std::uint8_t accessible = 2;
  // `accessibilityElementsHidden` or "no-hide-descendants": the element and
  // its subtree are hidden from assistive technology.
  bool hidden = false;
  // The script's role, 0 "none" to 46 "tabpanel": an `AccessibilityRole`
  // code (records/accessibility_role.h).
  std::uint8_t role = 0;
  // 0 none, 1 polite, 2 assertive.
  std::uint8_t live_region = 0;
  // The element's orientation, as a toolbar or a tab list gives it: 0
  // vertical, 1 horizontal, 2 none.
  std::uint8_t orientation = 2;
  // The menu the element declares for its selected text; none when it
  // declares none. Declaring one (even empty) asks for the built-in
  // selection menu of copy and select all.
  std::shared_ptr<const SelectionMenuEntries> selection_menu;
};

}  // namespace qel_core::records

// An element's accessibility record: what the accessibility props, `nativeID`
// and `selectionMenu` give the platform's accessibility and selection code.
// Made with its defaults on the first write; compared field by field so that
// a prop setting what is already there marks nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qel_core/records/accessibility_info.h"
#include "qel_core/tree/relations.h"
#include "qel_core/messages/menus.h"
#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::tree {

// The kinds of the value record: its sub-kind as the prop carries it (0 and 1
// a value, 2 none).
inline constexpr std::uint8_t kNoAccessibilityValue = 2;

using SelectionMenuItems = std::vector<messages::MenuItem>;

struct AccessibilityRecord {
  std::vector<messages::AccessibilityAction> actions;
  // `accessibilityLevel`: bit 32 set when given, the level in the low bits.
  std::uint64_t level = 0;
  std::uint8_t value_kind = kNoAccessibilityValue;
  std::shared_ptr<const messages::AccessibilityValue> value;
  messages::SharedText label;
  messages::SharedText hint;
  messages::SharedText description;
  // The `nativeID` of an element other than a canvas.
  messages::SharedText native_id;
  // The text entry a component element sets (sub-kind 20).
  messages::SharedText entry_text;
  messages::AccessibilityState state;
  // Byte A is `accessible` (2 unset) and, with byte B, the importance;
  // byte B `accessibilityElementsHidden`.
  std::uint8_t byte_a = 2;
  std::uint8_t byte_b = 0;
  std::uint8_t byte_c = 0;
  std::uint8_t role = 0;
  std::uint8_t live_region = 0;
  // The orientation a component gives its element (sub-kind 21): 0
  // vertical, 1 horizontal, 2 none.
  std::uint8_t orientation = 2;
  std::shared_ptr<const SelectionMenuItems> selection_menu;
  // What the element's references (the relations table) resolved to, and
  // the description the resolver made of the described-by target and the
  // element's own description; written by tree::write_resolved.
  tree::ResolvedRelations relations;
  messages::SharedText resolved_description;
};

class ElementTree;
struct ElementNode;

// The entries the platform shows of a selection menu: separators and
// actions in order (an action's id is its `onSelect` callback); submenus
// are not shown in the selection menu.
std::shared_ptr<const records::SelectionMenuEntries> selection_menu_entries(const SelectionMenuItems& items);

// What the platform reads of the element's record (view update 33): none
// without a record. Element keys become node ids; a related element that is
// gone is left out. The label is the paint record's (the interaction text
// when no label is given); the described-by text stands for the
// description while it is set.
std::shared_ptr<const records::AccessibilityInfo> accessibility_info(const ElementTree& tree, const ElementNode& node);

// Byte by byte; an unset value (255, or 2 for expanded) compares as a value
// of its own.
bool states_equal(const messages::AccessibilityState& a, const messages::AccessibilityState& b);
// Every field but the native id and the selection menu: texts byte-exact
// (both absent equal), bytes, the state, the level, the value record and the
// actions.
bool records_equal(const AccessibilityRecord& a, const AccessibilityRecord& b);
// Entry by entry: the same kinds with equal labels, icons, symbols, flags,
// roles, shortcuts and callbacks, submenus compared the same way.
bool menu_items_equal(const SelectionMenuItems& a, const SelectionMenuItems& b);

}  // namespace qel_core::tree

/*
 * Stores what key node events say in the two capture tables and looks keys and typed text up
 * there. apply_key_event writes the tables; bound_key and bound_character read the window's list
 * through list_of, so a lookup sees the lists of the events applied before it. A key-down is first
 * turned into the key and modifier bits that bindings use, then searched from the back of the
 * list, while typed text is filtered and then searched from the front.
 */
#include "qel_platform_windows/key_bindings/bound_keys.h"

#include "os/window/window_values.h"
#include "qel_platform_windows/keys/key_record.h"

namespace qel_platform_windows::key_bindings {

namespace tree = qel_core::tree;
using tree::KeyBindingsRecord;

bool apply_key_event(KeyCaptureTables& tables, const tree::NodeEvent& event) {
  if (event.kind == tree::kNodeEventKeyBindings) {
    if (event.bindings && event.bindings->bindings && !event.bindings->bindings->empty()) {
      // The table shares the event's record instead of copying it, and a later list for the same
      // window replaces this one whole.
      tables.lists[event.node] = event.bindings;
    } else {
      tables.lists.erase(event.node);
    }
    return true;
  }
  if (event.kind == tree::kNodeEventKeyState) {
    // The word 1 | (40 << 32) gives handler 1 and target 40. Of the low half just the lowest byte
    // is kept.
    tables.states[event.node] = KeyState{static_cast<std::uint8_t>(event.word & 0xFFu),
                                         static_cast<qel_core::records::NodeId>(event.word >> 32)};
    return true;
  }
  return false;
}

std::uint8_t binding_modifiers(const keys::KeyRecord& record) {
  std::uint8_t bits = 0;
  if ((record.modifiers & keys::kCtrlBit) != 0) bits |= kBindingControl;
  if ((record.modifiers & keys::kAltBit) != 0) bits |= kBindingAlt;
  if ((record.modifiers & keys::kShiftBit) != 0) bits |= kBindingShift;
  if ((record.modifiers & keys::kWinBit) != 0) bits |= kBindingPlatform;
  return bits;
}

namespace {

// The key as bindings name it: the keypad's multiply and add keys are the
// characters they type, with Shift.
struct BindingKey {
  std::uint32_t key = 0;
  std::uint8_t modifiers = 0;
};

BindingKey binding_key(const keys::KeyRecord& record) {
  BindingKey out{static_cast<std::uint32_t>(record.virtual_key), binding_modifiers(record)};
  if (out.key == os::window::VK_MULTIPLY) {
    // The modifiers already held stay: Ctrl with the keypad's multiply becomes '8' with Control
    // and Shift, 1 | 4 = 5.
    out = {'8', static_cast<std::uint8_t>(out.modifiers | kBindingShift)};
  } else if (out.key == os::window::VK_ADD) {
    out = {os::window::VK_OEM_PLUS, static_cast<std::uint8_t>(out.modifiers | kBindingShift)};
  }
  return out;
}

// The pointer is borrowed from the table, so it must not be kept past the next apply_key_event for
// the window.
const KeyBindingsRecord* list_of(const KeyCaptureTables& tables, qel_core::records::NodeId window) {
  const auto found = tables.lists.find(window);
  if (found == tables.lists.end() || !found->second) return nullptr;
  return found->second.get();
}

}  // namespace

std::optional<tree::RootKeyBinding> bound_key(const KeyCaptureTables& tables, qel_core::records::NodeId window,
                                              const keys::KeyRecord& record, const FocusContext& focus) {
  if (!record.down) return std::nullopt;
  const KeyBindingsRecord* list = list_of(tables, window);
  if (list == nullptr || !list->bindings) return std::nullopt;
  const BindingKey key = binding_key(record);
  const auto candidate = [&](const tree::RootKeyBinding& b) {
    return b.kind == kPlatformBinding && b.enabled != 0 && b.key == key.key && b.modifiers == key.modifiers &&
           (b.window == 0 || b.window == window) && (!focus.field || b.while_editing != 0);
  };
  const tree::RootKeyBindings& bindings = *list->bindings;
  // A focused field outweighs a pressable element when both flags are set.
  const bool marks_decide = !focus.field && focus.activates_pressable;
  // This pass ignores the focus mark, so a priority 2 binding wins even over a marked one that
  // stands later in the list.
  if (marks_decide && list->priority != 0) {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (candidate(*it) && it->priority == 2) return *it;
    }
  }
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (candidate(*it) && (!marks_decide || it->focus != 0)) return *it;
  }
  return std::nullopt;
}

namespace {

// U+0000 to U+001F, U+007F, and U+0080 to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // A byte from 80 to 9F is a control character only after C2: C2 85 is refused, while C3 80
    // (U+00C0) passes.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool typed_as_text(std::string_view text, std::uint8_t modifiers) {
  if (text == " " || has_control_character(text)) return false;
  const bool control = (modifiers & kBindingControl) != 0;
  const bool alt = (modifiers & kBindingAlt) != 0;
  // Equal bits mean neither key or both, which lets AltGr through. Shift is not looked at, as it
  // is part of ordinary typing.
  return control == alt && (modifiers & kBindingPlatform) == 0;
}

}  // namespace

std::optional<std::uint32_t> bound_character(const KeyCaptureTables& tables, qel_core::records::NodeId window,
                                             std::string_view text, std::uint8_t modifiers) {
  const KeyBindingsRecord* list = list_of(tables, window);
  if (list == nullptr || !list->characters || !typed_as_text(text, modifiers)) return std::nullopt;
  for (const tree::CharacterBinding& c : *list->characters) {
    // The whole text must match, and of two bindings with the same text the first wins, unlike in
    // bound_key.
    if (c.text == text) return c.id;
  }
  return std::nullopt;
}

}  // namespace qel_platform_windows::key_bindings

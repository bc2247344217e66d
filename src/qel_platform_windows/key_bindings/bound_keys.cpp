#include "qel_platform_windows/key_bindings/bound_keys.h"

#include "qel_platform_windows/keys/key_record.h"

namespace qel_platform_windows::key_bindings {

namespace tree = qel_core::tree;

bool apply_key_event(KeyCaptureTables& tables, const tree::NodeEvent& event) {
  if (event.kind == tree::kNodeEventKeyBindings) {
    if (event.bindings && event.bindings->bindings && !event.bindings->bindings->empty()) {
      tables.lists[event.node] = event.bindings;
    } else {
      tables.lists.erase(event.node);
    }
    return true;
  }
  if (event.kind == tree::kNodeEventKeyState) {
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

std::optional<tree::RootKeyBinding> bound_key(const KeyCaptureTables& tables, qel_core::records::NodeId window,
                                              const keys::KeyRecord& record) {
  if (!record.down) return std::nullopt;
  const auto found = tables.lists.find(window);
  if (found == tables.lists.end() || !found->second || !found->second->bindings) return std::nullopt;
  const std::uint8_t modifiers = binding_modifiers(record);
  for (const tree::RootKeyBinding& binding : *found->second->bindings) {
    if (binding.kind != kPlatformBinding) continue;
    if (binding.key == static_cast<std::uint32_t>(record.virtual_key) && binding.modifiers == modifiers) return binding;
  }
  return std::nullopt;
}

}  // namespace qel_platform_windows::key_bindings

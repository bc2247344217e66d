/*
 * Finds a slot prop by name with a linear scan of the schema.
 */
#include "qel_core/components/props/prop_schema.h"

namespace qel_core::core::components::inline props {

// The result views the entry's own name, so it must not outlive the schema.
std::optional<std::string_view> find_slot_prop(std::span<const PropSchemaEntry> schema, std::string_view name) {
  for (const PropSchemaEntry& entry : schema) {
    if ((entry.kind == kSlotKind || entry.kind == kSlotListKind) && entry.name == name) return entry.name;
  }
  return std::nullopt;
}

}  // namespace qel_core::core::components::props

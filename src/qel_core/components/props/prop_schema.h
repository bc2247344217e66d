// A component's props schema as its descriptor lists it, and the lookup of
// slot props by name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel_core::core::components::inline props {

// Prop kinds of the schema that are slots.
inline constexpr uint8_t kSlotKind = 2;
inline constexpr uint8_t kSlotListKind = 4;

struct PropSchemaEntry {
  std::string name;
  uint8_t kind = 0;
};

// The name of the first slot prop (kind 2 or 4) of that name, compared byte
// for byte; none when the schema has none.
std::optional<std::string_view> find_slot_prop(std::span<const PropSchemaEntry> schema, std::string_view name);

}  // namespace qel_core::core::components::props

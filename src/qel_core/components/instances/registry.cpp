/*
 * Merges the entry lists of several libraries into one shared table and finds entries in such a
 * table by type id with a linear scan.
 */
#include "qel_core/components/instances/registry.h"

namespace qel_core::core::components::inline instances {

const ComponentEntry* find_ui_component(const ComponentEntries& table, reactive::TypeId type_id) {
  if (!table) return nullptr;
  for (const ComponentEntry& entry : *table) {
    if (entry.type_id == type_id) return &entry;
  }
  return nullptr;
}

ComponentEntries collect_ui_components(std::span<const std::vector<ComponentEntry>* const> libraries) {
  auto table = std::make_shared<std::vector<ComponentEntry>>();
  for (const std::vector<ComponentEntry>* library : libraries) {
    if (!library) continue;
    for (const ComponentEntry& entry : *library) {
      bool known = false;
      // Checked against the entries kept so far, so a repeat within one library is dropped as
      // well.
      for (const ComponentEntry& kept : *table) known = known || kept.type_id == entry.type_id;
      if (!known) table->push_back(entry);
    }
  }
  return table;
}

}  // namespace qel_core::core::components::instances

// The component registry: the component implementations that the
// application's linked UI sets register, found by their 128-bit type id.
//
// A component library lists its entries by type name; the engine collects
// the entries of every library it starts with into one shared table, which
// the core's component state keeps as `ui_set_components` and the payload
// mounting scans by type id (a linear scan: the table is small and built
// once).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qel_core/components/instances/instance.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::core::components::inline instances {

// One implementation: its type id, its full type name, the type record its
// instances share and the function that makes a new component object.
struct ComponentEntry {
  reactive::TypeId type_id;
  std::string type_name;
  TypeRecordRef record;
  std::function<std::unique_ptr<ComponentObject>()> make;
};
using ComponentEntries = std::shared_ptr<const std::vector<ComponentEntry>>;

// The entry with that type id, or null.
const ComponentEntry* find_ui_component(const ComponentEntries& table, reactive::TypeId type_id);

// One table of the entries of several libraries, in library order; a type
// id listed twice keeps its first entry.
ComponentEntries collect_ui_components(std::span<const std::vector<ComponentEntry>* const> libraries);

}  // namespace qel_core::core::components::instances

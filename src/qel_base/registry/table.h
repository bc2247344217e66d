// The registration table of `qel/base`: one row per component type, in
// registration order (26 registered with the library, then the four overlay
// types the runner's entry adds). A row gives the type's full name, its
// props in schema order (name, value type, default,
// optional byte and kind), its events (with or without the payload
// "event") and the hooks through which the type's own family gives its
// behaviour.
//
// From a row come the three descriptor callbacks (props, events and the
// empty extra list) and the factory. The factory makes a `TableComponent`
// (component.h): under a new owner kept by the instance, one signal per
// prop holding its default, in schema order. A family plugs into its row:
// its `view` replaces the placeholder view (the children outlet, or an
// empty view for a type without children). Rows are built once, on first
// use, and never change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_base/registry/prop_types.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/library/library.h"

namespace qel_base::registry {

namespace library = qel_core::components::library;

class TableComponent;

// One prop of a type.
struct PropRow {
  std::string name;
  const PropType* type = nullptr;
  // A fresh box holding the prop's default, for the prop's signal and for
  // an update given no value.
  std::function<reactive::ValueRef()> make_default;
  uint8_t optional = 1;
  library::PropKind kind = library::PropKind::Plain;
};

// One event: its name and whether it carries the payload "event".
struct EventRow {
  std::string_view name;
  bool payload = false;
};

// The view a family builds from its component's props record; run once,
// under the view's owner, after every prop slot became its own signal.
using ViewHook = std::optional<qel_core::components::ElementBuilder> (*)(TableComponent& component);

struct TypeRow {
  std::string_view type_name;
  std::vector<PropRow> props;
  std::vector<EventRow> events;
  ViewHook view = nullptr;
  // Where a props record given after the view was made is reported (the
  // overlays report it to the script's log target).
  std::string_view late_props_target = "qel_base::registry";

  // The prop of that name, or null.
  const PropRow* prop(std::string_view name) const;
  // The prop's place in the schema, or none.
  std::optional<size_t> index_of(std::string_view name) const;
};

// The 30 rows, in registration order.
std::span<const TypeRow> type_rows();
// The row of a full type name, or null.
const TypeRow* find_row(std::string_view type_name);

// The row's descriptor callbacks: the props schema (the row's props with
// empty texts, each with its type's decoder), the events ("event" as the
// payload name where they carry one), and the empty extra list.
library::DescriptorCallbacks descriptor_callbacks(const TypeRow& row);
// The row's factory.
library::ComponentFactory factory(const TypeRow& row);

}  // namespace qel_base::registry

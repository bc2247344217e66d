// The script's record of a component library: the loader reads the library
// record itself (`library::ComponentLibrary`), not a copy made elsewhere.
//
// A named library (`ui_set_name`, else `name`) becomes one module of that
// name. Its exports are its components (sorted by script name, each with the
// module of the same name as its statics: `Scrollbar.setTheme`), its modules
// as objects of their functions (sorted by name), then its extra export
// names (the script host's own built-ins). A module function whose body the
// library does not give throws "qel: the runtime has no native `{}`". An
// unnamed library gives the script nothing.
//
// The record holds the library (its containers counted up, so later
// registrations into the original are not seen) together with the script
// descriptors and function sets its exports point at; every copy of the
// record shares them, so they live as long as the last context that lists
// the record.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/modules/exports.h"
#include "qel_js/modules/loader.h"

namespace qel_js::modules::loader {

struct ComponentLibraryParts {
  qel_core::components::library::ComponentLibrary library;
  std::deque<ComponentDescriptor> components;
  std::deque<native_functions::FunctionSet> sets;
};

// The record of `library`, or nothing for a library without a name.
std::optional<LibraryRecord> component_library_record(const qel_core::components::library::ComponentLibrary& library);

// The records of the named libraries, appended in the libraries' order.
void append_component_libraries(std::vector<LibraryRecord>& out,
                                std::span<const qel_core::components::library::ComponentLibrary> libraries);

}  // namespace qel_js::modules::loader

// The script's side of the engine's component libraries: one module record
// per named library (`ui_set_name`, else `name`), made from the same
// library record the core's component table comes from.
//
// A library's module exports its components (by script name, with the
// module of the same name as their statics: `Scrollbar.setTheme`), its
// modules as objects of their functions, and its extra export names (the
// script host's own built-ins). A module function whose body the library
// does not give throws "qel: the runtime has no native `{}`".
//
// The descriptors and function sets the records point at live here; the
// engine keeps this record for as long as its script contexts.
#pragma once

#include <deque>
#include <span>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/modules/exports.h"
#include "qel_js/modules/loader.h"

namespace qel_engine::engine {

struct ScriptLibraries {
  std::deque<qel_js::modules::loader::ComponentDescriptor> components;
  std::deque<qel_js::native_functions::FunctionSet> sets;
  std::vector<qel_js::modules::loader::LibraryRecord> records;
};

// The records of the libraries that have a name, in the libraries' order;
// within one, components sorted by script name, modules by name.
void make_script_libraries(ScriptLibraries& out,
                           std::span<const qel_core::components::library::ComponentLibrary> libraries);

}  // namespace qel_engine::engine

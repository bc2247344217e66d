/*
 * Answers which names a module exports and which module exports a name, from one lazily built
 * table plus a fallback for node-like modules. The name-to-module search goes through the
 * module-to-names lookup, so both give consistent answers. The table and the fallback lists are
 * function-local statics, filled on first use and kept until the process ends.
 */
#include "runner/module_exports.h"

#include <algorithm>
#include <map>

#include "qel_js/context/engine_context.h"
#include "qel_js/modules/loader.h"
#include "qel_js/modules/module_names.h"
#include "qel_js/standard/node_modules.h"
#include "runner/entry.h"

namespace runner {
namespace {

namespace loader = qel_js::modules::loader;

// The module table of a script's context in the runner, made once, as
// the engine's start makes it: the runner's component library
// (runner/entry.cpp) after the runtime and process-wide libraries.
const loader::ModuleTable& runner_table() {
  static const loader::ModuleTable* table = [] {
    // Allocated and never deleted, so no destructor runs at exit while other statics might still
    // use the table.
    auto* t = new loader::ModuleTable();
    const std::vector<qel_core::components::library::ComponentLibrary> libraries{build_component_library()};
    qel_js::context::engine_context::add_libraries(*t, libraries);
    return t;
  }();
  return *table;
}

}  // namespace

std::optional<std::vector<std::string>> module_export_names(std::string_view module) {
  std::optional<std::vector<loader::ModuleExport>> exports = loader::exports_of(runner_table(), module);
  if (!exports) {
    // The node-like modules the runtime makes itself as they load.
    if (!qel_js::standard::node_modules::serves(module)) return std::nullopt;
    // Filled for all served names at the first request that misses the table; `std::less<>` lets
    // `find` take the `string_view` without building a string.
    static const auto* served = [] {
      auto* lists = new std::map<std::string, std::vector<std::string>, std::less<>>();
      for (std::string_view name : qel_js::modules::names::kNodeModules) {
        if (qel_js::standard::node_modules::serves(name)) {
          lists->emplace(name, qel_js::standard::node_modules::export_names(name));
        }
      }
      return lists;
    }();
    const auto found = served->find(module);
    // A name that `serves` accepts but `kNodeModules` does not list also ends as none.
    return found == served->end() ? std::nullopt : std::optional(found->second);
  }
  std::vector<std::string> names;
  names.reserve(exports->size());
  for (const loader::ModuleExport& e : *exports) names.push_back(e.name);
  return names;
}

std::optional<std::string> module_exporting(std::string_view name) {
  namespace names = qel_js::modules::names;
  auto search = [&](const auto& list) -> std::optional<std::string> {
    for (std::string_view module : list) {
      // A listed module without exports is skipped, not treated as the end of the search.
      const auto exports = module_export_names(module);
      if (exports && std::ranges::find(*exports, name) != exports->end()) return std::string(module);
    }
    return std::nullopt;
  };
  // The order settles duplicates: a name exported by both a registry and a node-like module is
  // reported under the registry one.
  if (auto found = search(names::kRegistryModules)) return found;
  if (auto found = search(names::kLibraryModules)) return found;
  return search(names::kNodeModules);
}

}  // namespace runner

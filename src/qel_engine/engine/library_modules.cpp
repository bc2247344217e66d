/*
 * Turns each named core library into a loader record, rebuilding its component descriptors and
 * module function sets in the loader's own types. The rebuilt objects go into the deques of
 * `ScriptLibraries`, and each record is made from pointers to them. Results are appended to `out`,
 * so a second call adds to what is there.
 */
#include "qel_engine/engine/library_modules.h"

#include <algorithm>

#include "qel_js/services/library.h"

namespace qel_engine::engine {
namespace {

namespace lib = qel_core::components::library;
namespace loader = qel_js::modules::loader;

loader::ComponentDescriptor script_descriptor(const lib::ComponentDescriptor& d) {
  loader::ComponentDescriptor out;
  out.script_name = d.script_name;
  out.type_name = d.type_name;
  for (const lib::PropSchemaEntry& prop : d.props) {
    // The kind crosses over by number, so the two enums must keep equal values for equal meanings.
    out.props.push_back({prop.name, static_cast<loader::PropRole>(prop.kind)});
  }
  for (const lib::EventSpec& event : d.events) out.events.push_back(event.name);
  return out;
}

qel_js::native_functions::FunctionSet module_set(const lib::LibraryModule& module) {
  qel_js::native_functions::FunctionSet set;
  set.name = module.name;
  for (const lib::ModuleFunction& f : module.functions) {
    qel_js::services::library::Params params;
    for (const lib::FunctionArg& arg : f.arguments) params.push_back({arg.name, arg.optional != 0});
    set.functions.push_back(
        qel_js::services::library::unbuilt(f.name, qel_js::native_functions::CallStyle::Plain, params));
  }
  return set;
}

}  // namespace

void make_script_libraries(ScriptLibraries& out, std::span<const lib::ComponentLibrary> libraries) {
  for (const lib::ComponentLibrary& library : libraries) {
    const auto name = library.display_name();
    if (!name) continue;
    // Sorting pointers gives the exports an order that doesn't depend on how the library's map
    // iterates, and leaves the library untouched.
    std::vector<const lib::ComponentDescriptor*> descriptors;
    for (const auto& [type_name, registered] : *library.components) descriptors.push_back(registered.descriptor.get());
    std::ranges::sort(descriptors, {}, &lib::ComponentDescriptor::script_name);
    std::vector<const loader::ComponentDescriptor*> components;
    for (const lib::ComponentDescriptor* d : descriptors) {
      // A deque keeps its elements in place as it grows at the end, so addresses taken for earlier
      // libraries stay valid; a vector could move them.
      components.push_back(&out.components.emplace_back(script_descriptor(*d)));
    }

    std::vector<const lib::LibraryModule*> modules;
    for (const auto& [module_name, entry] : *library.modules) modules.push_back(entry.module.get());
    std::ranges::sort(modules, {}, &lib::LibraryModule::name);
    std::vector<const qel_js::native_functions::FunctionSet*> sets;
    for (const lib::LibraryModule* m : modules) sets.push_back(&out.sets.emplace_back(module_set(*m)));

    std::vector<std::string> builtins(library.extra_exports->begin(), library.extra_exports->end());
    out.records.push_back(
        loader::make_library(std::string(*name), std::nullopt, std::move(components), std::move(sets), {},
                             std::move(builtins)));
  }
}

}  // namespace qel_engine::engine

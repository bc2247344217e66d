/*
 * Collects components, modules, classes and exported names into a ComponentLibrary and merges
 * several such libraries into one. Each registration checks its names against what the library
 * already holds, and a clash comes back as an error text that ends in the library's suffix. The
 * try_ functions return that text, while their counterparts without the prefix hand it to
 * invariant_stop with the caller's source location. Containers are read through a shared view and
 * changed through write(), so a merge can go on sharing the parts it does not add to.
 */
#include "qel_core/components/library/library.h"

#include <fmt/core.h>

#include "qel_util/panic.h"

namespace qel_core::components::library {

// Cuts at the first '<' before looking for the last "::", so that a path inside template arguments
// is not taken for the type's own. For example "a::b::List<c::Item>" gives "a::b::List" and then
// "List"; the other order would give "Item>". A name with neither mark comes back whole. The
// result is a view into `type_name`.
std::string_view script_name(std::string_view type_name) {
  std::string_view head = type_name.substr(0, type_name.find('<'));
  const size_t last = head.rfind("::");
  return last == std::string_view::npos ? head : head.substr(last + 2);
}

// Runs the callbacks that are set in the order props, events, extra. All three are handed the same
// `names`, so what a later one sees there depends on the earlier ones. An empty callback leaves
// its list empty.
ComponentDescriptor build_descriptor(std::string_view type_name, const DescriptorCallbacks& callbacks, uint8_t flag) {
  ComponentDescriptor d;
  d.type_name = std::string(type_name);
  d.flag = flag;
  if (callbacks.props) callbacks.props(d.props, d.names);
  if (callbacks.events) callbacks.events(d.events, d.names);
  if (callbacks.extra) callbacks.extra(d.extra, d.names);
  d.script_name = std::string(script_name(d.type_name));
  return d;
}

// The set name wins over the plain name. The view points into the library's own string, so it must
// not outlive that string or a change to it.
std::optional<std::string_view> ComponentLibrary::display_name() const {
  if (ui_set_name) return *ui_set_name;
  if (name) return *name;
  return std::nullopt;
}

// Empty for a library without a name, so clash texts can take it as an argument in either case.
std::string ComponentLibrary::suffix() const {
  const auto shown = display_name();
  return shown ? fmt::format(fmt::runtime(kLibrarySuffix), *shown) : std::string();
}

namespace {

std::unexpected<std::string> clash(std::string text) { return std::unexpected(std::move(text)); }

// The type record instances of the type share: its name and its slot props.
TypeRecordRef type_record(const ComponentDescriptor& d) {
  auto record = std::make_shared<ComponentTypeRecord>();
  record->type_name = d.type_name;
  // Only slot props get an entry; a type without slots still gets a record that carries its name.
  for (const PropSchemaEntry& prop : d.props) {
    if (prop.kind == PropKind::Slot) record->entries.push_back({ComponentTypeRecord::kSlotEntry, prop.name});
  }
  return record;
}

}  // namespace

namespace {

// The registration's checks and insertion, for a descriptor and the core
// entry made for it.
Failed insert_component(ComponentLibrary& library, ComponentDescriptor descriptor, ComponentEntry entry,
                        std::span<const ClassDefinition> classes) {
  // All component checks run before the insertion, so a component refused by one of them leaves
  // the component map without a new entry. The extra classes are registered last, once the
  // component is in.
  const reactive::TypeId type_id = entry.type_id;
  const std::string suffix = library.suffix();
  auto& components = library.components.write();
  if (auto held = components.find(descriptor.type_name); held != components.end()) {
    // The same type name with the same type id is one type registered twice; with a different id
    // it is two types that share a name.
    const std::string_view form = held->second.entry.type_id == type_id ? kComponentTwice : kTwoTypesNamed;
    return clash(fmt::format(fmt::runtime(form), descriptor.type_name, suffix));
  }
  if (library.classes->contains(descriptor.script_name)) {
    return clash(fmt::format(fmt::runtime(kComponentLikeClass), descriptor.type_name, descriptor.script_name, suffix));
  }
  // The map is keyed by full type name, so a clash of script names needs a scan. "a::Button" and
  // "b::Button" have different keys, yet both are exported as "Button".
  for (const auto& [type_name, registered] : components) {
    if (registered.descriptor->script_name == descriptor.script_name) {
      return clash(fmt::format(fmt::runtime(kComponentsBothExported), type_name, descriptor.type_name,
                               descriptor.script_name, suffix));
    }
  }
  // The key is copied out first because the descriptor is moved away within the emplace call
  // below, where the order of evaluating the arguments is not fixed.
  std::string key = descriptor.type_name;
  components.emplace(std::move(key),
                     RegisteredComponent{std::make_shared<const ComponentDescriptor>(std::move(descriptor)),
                                         std::move(entry)});
  // With the component already inserted, try_register_class also refuses a class whose script name
  // equals that of this component. The first refusal ends the loop and is returned.
  for (const ClassDefinition& definition : classes) {
    if (Failed done = try_register_class(library, definition); !done) return done;
  }
  return {};
}

}  // namespace

Failed try_register_component(ComponentLibrary& library, ComponentDescriptor descriptor, ComponentFactory factory,
                              reactive::TypeId type_id, std::span<const ClassDefinition> classes) {
  // The entry copies the type name and builds the slot record from the descriptor, so it has to be
  // complete before the descriptor is moved into insert_component.
  ComponentEntry entry{.type_id = type_id,
                       .type_name = descriptor.type_name,
                       .record = type_record(descriptor),
                       .make = std::move(factory)};
  return insert_component(library, std::move(descriptor), std::move(entry), classes);
}

Failed try_register_entry(ComponentLibrary& library, ComponentEntry entry) {
  // An entry given on its own has no callbacks to describe it: its descriptor holds just the type
  // name, the script name derived from it and a zero flag. The entry's own record is kept as
  // given.
  ComponentDescriptor descriptor = build_descriptor(entry.type_name, {}, 0);
  return insert_component(library, std::move(descriptor), std::move(entry), {});
}

void register_entry(ComponentLibrary& library, ComponentEntry entry, std::source_location where) {
  Failed done = try_register_entry(library, std::move(entry));
  if (!done) qel_util::invariant_stop(done.error(), where);
}

void register_component(ComponentLibrary& library, ComponentDescriptor descriptor, ComponentFactory factory,
                        reactive::TypeId type_id, std::span<const ClassDefinition> classes,
                        std::source_location where) {
  Failed done = try_register_component(library, std::move(descriptor), std::move(factory), type_id, classes);
  if (!done) qel_util::invariant_stop(done.error(), where);
}

std::string module_clash_message(std::string_view module_name, std::string_view stored_path,
                                 std::string_view new_path, std::string_view suffix) {
  // Equal paths mean one module added twice; different paths mean two modules that want the same
  // name, and the text then gives both paths.
  if (stored_path == new_path) return fmt::format(fmt::runtime(kModuleTwice), new_path, suffix);
  return fmt::format(fmt::runtime(kModulesBothNamed), stored_path, new_path, module_name, suffix);
}

Failed try_add_module(ComponentLibrary& library, std::string_view module_name, std::string_view module_path,
                      std::vector<ModuleFunction> functions) {
  const std::string suffix = library.suffix();
  // Modules and classes may not share a name. This check and the one in try_register_class mirror
  // each other, so the clash is found whichever of the two is registered first.
  if (library.classes->contains(std::string(module_name))) {
    return clash(fmt::format(fmt::runtime(kModuleLikeClass), module_path, module_name, suffix));
  }
  auto& modules = library.modules.write();
  if (auto held = modules.find(std::string(module_name)); held != modules.end()) {
    return clash(module_clash_message(module_name, held->second.path, module_path, suffix));
  }
  auto module = std::make_shared<LibraryModule>();
  module->functions = std::move(functions);
  module->name = std::string(module_name);
  // The path is stored beside the module because a later clash on this name compares it with the
  // new path and reports it.
  modules.emplace(std::string(module_name), ModuleEntry{std::move(module), std::string(module_path)});
  return {};
}

void add_module(ComponentLibrary& library, std::string_view module_name, std::string_view module_path,
                std::vector<ModuleFunction> functions, std::source_location where) {
  Failed done = try_add_module(library, module_name, module_path, std::move(functions));
  if (!done) qel_util::invariant_stop(done.error(), where);
}

// Looks for the script name among modules, then components, then classes, and inserts only when
// all three are free of it. Components are scanned by their descriptor's script name, since their
// map is keyed by type name.
Failed try_register_class(ComponentLibrary& library, const ClassDefinition& definition) {
  const std::string suffix = library.suffix();
  const std::string& name = definition.script_name;
  if (library.modules->contains(name)) {
    return clash(fmt::format(fmt::runtime(kClassLikeModule), definition.type_name, name, suffix));
  }
  for (const auto& [type_name, registered] : *library.components) {
    if (registered.descriptor->script_name == name) {
      return clash(fmt::format(fmt::runtime(kClassLikeModule), definition.type_name, name, suffix));
    }
  }
  auto& classes = library.classes.write();
  if (auto held = classes.find(name); held != classes.end()) {
    // The type id separates a repeated registration of one class from two classes that claim the
    // same script name.
    if (held->second.type_id == definition.type_id) {
      return clash(fmt::format(fmt::runtime(kClassTwice), definition.type_name, suffix));
    }
    return clash(fmt::format(fmt::runtime(kClassesBothNamed), held->second.type_name, definition.type_name, name,
                             suffix));
  }
  classes.emplace(name, definition);
  return {};
}

// Appends in the order given and does not look for duplicates, so a name passed twice is listed
// twice.
void add_exports(ComponentLibrary& library, std::span<const std::string_view> names) {
  auto& exports = library.extra_exports.write();
  exports.reserve(exports.size() + names.size());
  for (std::string_view n : names) exports.emplace_back(n);
}

void add_safe_area_names(ComponentLibrary& library) {
  auto& first = library.name_lists.write().safe_area;
  for (std::string_view n : kSafeAreaNames) first.emplace_back(n);
}

namespace {

// Each hook is compared with everything already in `into`, including those just added from `from`,
// so a name repeated within `from` is refused too. A refusal leaves the earlier hooks in `into`;
// the caller drops its whole merge in that case.
Failed merge_named(std::vector<NamedHook>& into, const std::vector<NamedHook>& from, std::string_view clash_text) {
  for (const NamedHook& hook : from) {
    for (const NamedHook& held : into) {
      if (held.name == hook.name) return clash(fmt::format(fmt::runtime(clash_text), hook.name));
    }
    into.push_back(hook);
  }
  return {};
}

}  // namespace

// The suffix slot is filled with an empty text because the clash lies between two libraries, and
// the closing words say so instead of naming one.
std::string two_sets_clash_message(std::string_view type_name, bool same_type) {
  const std::string_view form = same_type ? kComponentTwice : kTwoTypesNamed;
  return fmt::format(fmt::runtime(form), type_name, "") + std::string(kByTwoSets);
}

// Works through the libraries in order, so order decides which optional parts win. An empty span
// gives an empty library, a single one gives a copy of it. On the first clash the partly built
// result is discarded and only the text is returned; the inputs are const and stay as they were.
std::expected<ComponentLibrary, std::string> try_merge_libraries(std::span<const ComponentLibrary> libraries) {
  if (libraries.empty()) return ComponentLibrary{};
  // The first library is taken by copy: its containers are shared until a
  // later library adds to them.
  ComponentLibrary merged = libraries.front();
  for (const ComponentLibrary& added : libraries.subspan(1)) {
    // A part the merge holds nothing of yet is taken as the added library's,
    // still shared.
    if (merged.components->empty()) {
      merged.components = added.components;
    } else if (!added.components->empty()) {
      // Asked for only when both sides hold components, because write() ends the sharing with the
      // library the map came from.
      auto& components = merged.components.write();
      for (const auto& [type_name, registered] : *added.components) {
        if (auto held = components.find(type_name); held != components.end()) {
          return clash(two_sets_clash_message(type_name, held->second.entry.type_id == registered.entry.type_id));
        }
        // The copied registration points to the same const descriptor as the one in the added
        // library.
        components.emplace(type_name, registered);
      }
    }
    if (merged.fakes->empty()) {
      merged.fakes = added.fakes;
    } else if (!added.fakes->empty()) {
      if (Failed done = merge_named(merged.fakes.write(), *added.fakes, kTwoFakes); !done) {
        return std::unexpected(done.error());
      }
    }
    if (merged.gpu_renderers->empty()) {
      merged.gpu_renderers = added.gpu_renderers;
    } else if (!added.gpu_renderers->empty()) {
      if (Failed done = merge_named(merged.gpu_renderers.write(), *added.gpu_renderers, kTwoGpuRenderers); !done) {
        return std::unexpected(done.error());
      }
    }
    if (!added.extra_exports->empty()) {
      auto& exports = merged.extra_exports.write();
      exports.insert(exports.end(), added.extra_exports->begin(), added.extra_exports->end());
    }
    // The first library in order that has a value wins: with none, x and y in three libraries, the
    // result is x. The theme provider below is chosen by the same rule, and in neither case is a
    // second value a clash.
    if (!merged.view_scrollbar) merged.view_scrollbar = added.view_scrollbar;
  }
  for (const ComponentLibrary& added : libraries) {
    if (!merged.theme_provider && added.theme_provider) merged.theme_provider = added.theme_provider;
  }
  return merged;
}

ComponentLibrary merge_libraries(std::span<const ComponentLibrary> libraries, std::source_location where) {
  auto merged = try_merge_libraries(libraries);
  if (!merged) qel_util::invariant_stop(merged.error(), where);
  // Moves the library out of the expected, which would otherwise be copied on return.
  return std::move(*merged);
}

std::vector<ComponentEntry> component_entries(const ComponentLibrary& library) {
  std::vector<ComponentEntry> entries;
  entries.reserve(library.components->size());
  for (const auto& [type_name, registered] : *library.components) {
    // Entries without a factory are left out, so the result can be shorter than the reserved size.
    // The rest are copies, in the map's iteration order.
    if (registered.entry.make) entries.push_back(registered.entry);
  }
  return entries;
}

}  // namespace qel_core::components::library

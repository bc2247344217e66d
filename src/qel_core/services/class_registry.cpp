/*
 * Builds the table of script classes that native modules offer, keyed by module and script name.
 * `register_class` checks a class for clashes, swaps in a new table that includes it, then does
 * the same for the classes its methods hand out. `classes_by_name` reads that table and returns
 * the source descriptions sorted.
 */
#include "qel_core/services/class_registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_util/panic.h"

namespace qel_core::services {

namespace {

std::string module_suffix(const std::optional<std::string>& module) {
  return module ? fmt::format(" in `{}`", *module) : std::string();
}

ClassRecord make_record(const ServiceClassRef& cls, std::string type_name) {
  ClassRecord record;
  record.name = cls->script_name;
  record.type_name = std::move(type_name);
  record.source = cls;
  record.methods.reserve(cls->methods.size());
  // Copied field by field because the record leaves out the parameter names and the
  // `returned_classes` hook; the hooks are read from the source class instead.
  for (const ServiceMethod& m : cls->methods) {
    ServiceMethod copy;
    copy.name = m.name;
    copy.flags = m.flags;
    for (const MethodParam& p : m.params) copy.params.push_back({p.type, std::nullopt});
    record.methods.push_back(std::move(copy));
  }
  return record;
}

}  // namespace

ClassRegistry& register_class(ClassRegistry& registry, const ServiceClassRef& cls) {
  const TypeIdentity identity = cls->identity();
  const ClassRegistry::Key key{registry.current_module, cls->script_name};
  const std::string suffix = module_suffix(registry.current_module);
  if (auto found = registry.classes->find(key); found != registry.classes->end()) {
    const TypeIdentity existing = found->second.source->identity();
    // Also what ends the recursion: two classes that hand out each other meet their own records
    // here and go no further.
    if (existing.id == identity.id) return registry;
    // Different type names sharing a script name get one message; the same type name under a
    // different id gets the other.
    if (existing.type_name != identity.type_name) {
      qel_util::invariant_stop(fmt::format(fmt::runtime(kBothNamed), existing.type_name, identity.type_name,
                                           cls->script_name, suffix));
    }
    qel_util::invariant_stop(fmt::format(fmt::runtime(kRegisteredTwice), identity.type_name, suffix));
  }
  if (registry.modules.contains(cls->script_name) || registry.components.contains(cls->script_name)) {
    qel_util::invariant_stop(
        fmt::format(fmt::runtime(kNamedLikeModule), identity.type_name, cls->script_name, suffix));
  }
  // A changed copy replaces the table, so whoever holds the old pointer keeps an unchanged one.
  auto classes = std::make_shared<std::map<ClassRegistry::Key, ClassRecord>>(*registry.classes);
  (*classes)[key] = make_record(cls, identity.type_name);
  registry.classes = std::move(classes);
  for (const ServiceMethod& m : cls->methods) {
    if (!m.returned_classes) continue;
    // Runs after the new table is in place, so a class that returns itself is already found. The
    // returned classes go under the same current module.
    for (const ServiceClassRef& returned : m.returned_classes()) register_class(registry, returned);
  }
  return registry;
}

std::vector<ServiceClassRef> classes_by_name(const ClassRegistry& registry) {
  std::vector<ServiceClassRef> out;
  out.reserve(registry.classes->size());
  for (const auto& [key, record] : *registry.classes) out.push_back(record.source);
  // std::string compares as unsigned bytes would: its traits compare chars
  // through unsigned char, so UTF-8 sorts by its bytes.
  std::ranges::stable_sort(out, {}, [](const ServiceClassRef& c) -> const std::string& { return c->script_name; });
  return out;
}

}  // namespace qel_core::services

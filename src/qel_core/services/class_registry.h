// The registry of the script classes that native modules offer: each module
// describes its classes (and, through its methods' hooks, the classes those
// methods hand out) and registers them here under the module being built;
// the module loader later turns the records into script classes.
//
// A name clash is a programming error of the runner and stops the thread;
// registering the same class again is harmless. Engine thread, while the
// registry is built and before any script runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/components/library/library.h"

namespace qel_core::services {

inline constexpr std::string_view kBothNamed = components::library::kClassesBothNamed;
inline constexpr std::string_view kRegisteredTwice = components::library::kClassTwice;
inline constexpr std::string_view kNamedLikeModule = components::library::kClassLikeModule;

struct ClassRegistry;
struct ServiceClass;
using ServiceClassRef = std::shared_ptr<const ServiceClass>;

struct TypeIdentity {
  std::string type_name;
  std::array<std::uint64_t, 2> id{};
};

struct MethodParam {
  std::string type;
  std::optional<std::string> name;  // starts empty in the registry's record
};

struct ServiceMethod {
  std::string name;
  std::vector<MethodParam> params;
  std::uint32_t flags = 0;
  // Names the classes the method hands out; none for a method that hands
  // out none.
  std::function<std::vector<ServiceClassRef>()> returned_classes;
};

// The description of a native class.
struct ServiceClass {
  std::string script_name;
  std::function<TypeIdentity()> identity;
  std::vector<ServiceMethod> methods;
  std::vector<std::string> getters;
  std::uint32_t flags = 0;
};

// A class as the registry keeps it.
struct ClassRecord {
  std::string name;
  std::vector<ServiceMethod> methods;  // parameters copied, their names empty
  std::string type_name;
  ServiceClassRef source;  // asked for the type id
};

struct ClassRegistry {
  using Key = std::pair<std::optional<std::string>, std::string>;
  // Shared, copy on write.
  std::shared_ptr<const std::map<Key, ClassRecord>> classes = std::make_shared<const std::map<Key, ClassRecord>>();
  std::set<std::string, std::less<>> modules;
  std::set<std::string, std::less<>> components;  // their script names
  std::optional<std::string> current_module;
};

// Registers the class under the current module, then the classes its
// methods hand out, in method order. Returns the registry for chaining.
ClassRegistry& register_class(ClassRegistry& registry, const ServiceClassRef& cls);

// The registered classes in ascending byte order of their script names (a
// name that is a prefix of another first, upper case before lower case);
// classes of equal names keep the table's order. The module installer
// defines a module's class exports in this order.
std::vector<ServiceClassRef> classes_by_name(const ClassRegistry& registry);

}  // namespace qel_core::services

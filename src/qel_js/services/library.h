// Service objects and the library records that hold them.
//
// A service object is a named set of native members (a `ServiceClass`, the
// loader's `FunctionSet`) that a runtime module offers the script: with
// `spread` its members are exported one by one, else the object under its
// name; with `is_default` it is also the module's "default" export. Each
// member has a call style (native_functions.h) and a `length` equal to its
// declared parameter count, optional ones included.
//
// `LibraryBuilder` fills one module's library record (objects and
// components in registration order, classes in name order) and refuses the
// name clashes that would hide an export: a second object of one type, two
// types under one name, an object named like a class of the same library or
// a class named like an object or a component. These are broken invariants
// of the fixed registration order and stop the thread with their message.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_core/services/class_registry.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/modules/exports.h"
#include "qel_js/modules/loader.h"

namespace qel_js::services::library {

using native_functions::CallStyle;
using ServiceClass = native_functions::FunctionSet;
using ServiceMethod = native_functions::FunctionEntry;

inline constexpr std::string_view kNamedLikeAClass = qel_core::components::library::kModuleLikeClass;
inline constexpr const char* kPlace = " in `{}`";

// One declared parameter; `optional` is declarative only (a missing
// argument reads as undefined) but counts in the `length`.
struct ServiceParam {
  std::string name;
  bool optional = false;
};
using Params = std::vector<ServiceParam>;

// A member whose body another part of the runner provides later: listed
// with its style and length, and its call throws (or, for a promise style,
// rejects with) "qel: the runtime has no native `name`".
ServiceMethod unbuilt(std::string name, CallStyle style, const Params& params = {});
// The bodies of such a member, for class members.
native_functions::SyncBody unbuilt_body(std::string name);
native_functions::AsyncBody unbuilt_async_body(std::string name);
// A read-only accessor (style `Plain`); without a body it throws as above.
ServiceMethod getter(std::string name, native_functions::SyncBody body = {});
// A `Plain` member.
ServiceMethod plain(std::string name, const Params& params, native_functions::SyncBody body);
// A `Command`, `Promise` or `ServicePromise` member.
ServiceMethod deferred(std::string name, CallStyle style, const Params& params, native_functions::AsyncBody body);
// A member whose native answers the call itself (a value, or a promise it
// makes on its own), listed with the style the script sees.
ServiceMethod answered_by(std::string name, CallStyle style, const Params& params, JSCFunction* native);

// A constant of a service object.
native_functions::ValueEntry text_constant(std::string name, std::string text);

// A service object with the full name of the type that implements it (the
// clash messages name it).
struct ServiceObject {
  ServiceClass object;
  std::string type_name;
};

// A service object of the members, under the implementing type's name.
ServiceObject service_object(std::string type_name, std::string name, std::vector<ServiceMethod> members,
                             bool spread = false, bool is_default = false);

// A built library record with the descriptors it points at.
struct BuiltLibrary {
  modules::loader::LibraryRecord record;
  std::vector<std::unique_ptr<ServiceClass>> objects;
};

// The text of a clash between an object filed under `name` with type
// `held_type` and a new one of type `new_type`, in `module` (empty: no
// module name).
std::string module_clash_message(std::string_view name, std::string_view held_type, std::string_view new_type,
                                 std::string_view module);

class LibraryBuilder {
 public:
  explicit LibraryBuilder(std::string module_name, std::optional<std::string> alternative_name = std::nullopt);

  void register_component(const modules::loader::ComponentDescriptor* component);
  void register_service(ServiceObject object);
  // Files the class in the module's class registry: the same class again is
  // harmless; another type under the same name, or a class named like an
  // object or a component of the library, stops.
  void register_class(const native_functions::NativeClass* cls);
  // The further export names: the first list, then the second.
  void add_export_names(std::vector<std::string> names);
  void add_exports(std::vector<std::string> names);

  BuiltLibrary finish() &&;

 private:
  std::string place() const;
  std::string module_name_;
  std::optional<std::string> alternative_name_;
  std::vector<const modules::loader::ComponentDescriptor*> components_;
  std::vector<std::pair<std::unique_ptr<ServiceClass>, std::string>> objects_;
  // The library's classes; `finish` exports them in name order.
  qel_core::services::ClassRegistry classes_;
  std::vector<std::string> export_names_;
  std::vector<std::string> exports_;
};

}  // namespace qel_js::services::library

// Native module exports: the values of a native module's exports, made when
// the engine evaluates the module (the loader declared their names), and the
// objects that `nativeModule` of `qel/native` returns for the embedding
// application's libraries.
//
// Each `ModuleExport` kind gives its value one way (module_loader.h lists
// them). Values that must be one per context are cached in the context's
// `ModuleTable`: shared registry values by (namespace, name), function set
// objects by (module name, set name), `nativeModule` objects by specifier.
// The caches' borrows are held only around a lookup or an insertion, never
// while a value is made, so an export that evaluates another native module
// works. Fakes of test runs are applied to every value made here.
//
// Engine thread only, inside the runtime lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/modules/loader.h"
#include "qel_js/context/native_functions.h"
#include "quickjs.h"

namespace qel_js::modules::loader {

// What a component does with one of its props: 0 a plain prop applied to
// the element, 1 a render prop (a function the component asks to render
// pieces of content), 2 a slot prop (content in a child view of its own),
// 3 the children, 4 the items of a virtualised list.
enum class PropRole : uint8_t { Plain = 0, Render = 1, Slot = 2, Children = 3, List = 4 };

struct PropSchemaEntry {
  std::string name;
  PropRole role = PropRole::Plain;
};

// A method of a component's handle: its name, its length, and the body that
// runs it (`this` is the component's host node).
struct ComponentMethod {
  std::string name;
  uint32_t arity = 0;
  native_functions::SyncBody call;
};

// A component type that a library exports: its script name, and either a
// body of its own that makes its value from the props, or (no body) the
// schema from which the component element factory builds its element: the
// props by role, the event props the script may pass, the handle's methods,
// and whether it shows its children only while it has switched them on.
struct ComponentDescriptor {
  std::string script_name;
  native_functions::SyncBody create;
  std::vector<PropSchemaEntry> props;
  std::vector<std::string> events;
  std::vector<ComponentMethod> methods;
  bool conditional_children = false;
  // The core's component type its host element mounts; empty: the script
  // name names it.
  std::string type_name;
};

}  // namespace qel_js::modules::loader

namespace qel_js::modules::exports {

using modules::loader::ModuleExport;
using modules::loader::ModuleTable;
using native_functions::FunctionSet;

inline constexpr const char* kNoBuiltin = "qel: the runtime has no native `{}`";
inline constexpr const char* kComponentOutsideList = "a component function is bound outside the descriptor list";
inline constexpr const char* kSpecifierNotString = "nativeModule: a specifier string";
inline constexpr const char* kNothingRegistered =
    "nativeModule: nothing is registered under \"{}\"; the embedding app registers its functions as a UI set of "
    "that name (`Registry::ui_set(\"{}\")` in its engines' UI sets)";

// The nine runtime built-ins: name, function or value, length.
struct RuntimeBuiltin {
  const char* name;
  bool function;
  int length;
};
inline constexpr RuntimeBuiltin kRuntimeBuiltins[9] = {
    {"safeArea", false, 0}, {"keyboardFrame", false, 0}, {"safeAreaInsets", true, 0},
    {"nextTick", true, 1},  {"Input", false, 0},         {"createNavStack", true, 1},
    {"NavStack", true, 1},  {"NavPage", true, 1},        {"Dialog", true, 1},
};

// The bodies of the runtime built-ins belong to the bindings of the script's
// reactive primitives, which register them here (per thread, before any
// context uses them): a function's body, or the body that gives a value.
void set_runtime_builtin_body(std::string_view name, native_functions::SyncBody body);

// The module initialiser of every native module the loader declares.
int evaluate_module(JSContext* ctx, JSModuleDef* m) noexcept;

// The value of one export (a new reference), or the exception marker.
JSValue export_value(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet* default_set,
                     const ModuleExport& entry);
// The cached object of a function set (a new reference).
JSValue set_object(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet& set);
// One member of that object.
JSValue set_member(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet& set,
                   std::string_view member);
// The built-ins that the script host makes itself, without a registered
// body (the component library module lists them).
std::vector<std::string> own_builtin_names();
// One of the nine runtime built-ins.
JSValue runtime_builtin(JSContext* ctx, std::string_view name);
// A function of that name and length whose call throws "qel: the runtime
// has no native `name`": the value of an export not built yet.
JSValue unbuilt_function(JSContext* ctx, std::string_view name, int arity);
// The first "default" entry of the list whose set is also "spread".
const FunctionSet* default_set_of(const std::vector<ModuleExport>& list);

// `nativeModule(specifier)`, an export of `qel/native`.
JSValue native_module(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// Frees the caches' values (context teardown).
void release_values(JSContext* ctx, ModuleTable& table);

}  // namespace qel_js::modules::exports

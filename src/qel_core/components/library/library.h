// The component library record: what native code offers the script as one
// library of components ("a UI set" in messages): component types with their
// descriptors, factories and type identities, modules of functions, native
// classes, extra export names, fakes, GPU renderers, and the theme-provider
// and view-scrollbar hooks.
//
// Every container of the record is a `SharedPart`: copying a library counts
// up its containers, and a registration into a library whose container a
// copy shares first gives the library a private container. So a copy taken
// before a registration never sees it, and a copy handed to another thread
// is never changed in place.
//
// Registration checks names as it goes; a clash is a programming error of
// the registering code and stops the program, naming the registering call.
// The `try_` forms answer the message instead, for callers (and tests) that
// report it themselves; the plain forms stop with it.
//
// Built on the runner's main thread, read by the UI thread's surface set-up
// and then by the engine thread, by copies.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/tokens/theme_provider.h"
#include "qel_core/components/instances/registry.h"
#include "qel_core/components/library/shared_part.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_core::components::library {

// The clash messages. The last placeholder of each is the library suffix
// (kLibrarySuffix with the library's name, or empty).
inline constexpr std::string_view kComponentTwice = "component `{}` is registered twice{}";
inline constexpr std::string_view kTwoTypesNamed =
    "two different types named `{}` are registered{} (were two versions of one code package built in?)";
inline constexpr std::string_view kComponentLikeClass = "component `{}` is exported as `{}` like a class{}: rename one";
inline constexpr std::string_view kComponentsBothExported =
    "components `{}` and `{}` are both exported as `{}`{}: rename one";
inline constexpr std::string_view kModuleLikeClass = "module `{}` is named `{}` like a class{}: rename one";
inline constexpr std::string_view kModuleTwice = "module `{}` is registered twice{}";
inline constexpr std::string_view kModulesBothNamed = "modules `{}` and `{}` are both named `{}`{}: rename one";
inline constexpr std::string_view kLibrarySuffix = " in `{}`";
// A class's clash with a module or component, another class, or itself.
inline constexpr std::string_view kClassLikeModule =
    "class `{}` is named `{}` like a module or a component{}: rename one";
inline constexpr std::string_view kClassesBothNamed = "classes `{}` and `{}` are both named `{}`{}: rename one";
inline constexpr std::string_view kClassTwice = "class `{}` is registered twice{}";

// The clashes of a merge of several libraries; a component's is the
// registration's (with an empty suffix) followed by kByTwoSets.
inline constexpr std::string_view kTwoFakes = "two fakes are named `{}`, by two UI sets";
inline constexpr std::string_view kTwoGpuRenderers = "two GPU renderers are named `{}`, by two UI sets";
inline constexpr std::string_view kByTwoSets = ", by two UI sets";

// The set-prop refusals of a library component: a name its props record
// lacks, and props given once its view was made (the type's name first).
inline constexpr const char* kUnknownProp = "unknown prop `{}`";
inline constexpr const char* kPropsAfterView = "{}: props given after its view was made";

// The names `add_safe_area_names` appends, in order.
inline constexpr std::string_view kSafeAreaNames[] = {"safeArea", "safeAreaInsets", "keyboardFrame"};

// ---------------------------------------------------------------------------
// Component descriptors

// Turns a script value into the prop's typed value, boxed with its type, or
// answers the error text.
using PropDecoder = decode::DecodeResult<reactive::ValueRef> (*)(decode::Input input);

// What a prop is to its component.
enum class PropKind : uint8_t {
  Plain = 0,   // a plain value
  Render = 1,  // a render function
  Slot = 2,    // an element given to a named slot
  Children = 3,
};

struct PropSchemaEntry {
  std::string note;
  std::string name;  // as the script passes it
  std::string detail;
  PropDecoder decoder = nullptr;  // none for element and children props
  uint8_t optional = 1;           // 1: the script may leave it out
  PropKind kind = PropKind::Plain;
};

struct EventSpec {
  std::string note;
  std::string name;     // such as "change", "press"
  std::string payload;  // "event" for an event that carries a value, else empty
  std::string detail;
};

// A component type's registration. The texts, maps and bytes that the
// library carries without reading them belong to the library's consumers.
using NameMap = std::map<std::string, std::string, std::less<>>;
struct ComponentDescriptor {
  std::string script_name;
  std::vector<PropSchemaEntry> props;
  std::vector<EventSpec> events;
  std::vector<std::string> extra;
  std::string type_name;
  std::string detail;
  NameMap names;
  uint8_t flag = 0;
  uint8_t reserved = 0;
};
using DescriptorRef = std::shared_ptr<const ComponentDescriptor>;

// The three callbacks that describe a type: its props, its events and its
// extra list, each given the descriptor's name map.
struct DescriptorCallbacks {
  std::function<void(std::vector<PropSchemaEntry>&, NameMap&)> props;
  std::function<void(std::vector<EventSpec>&, NameMap&)> events;
  std::function<void(std::vector<std::string>&, NameMap&)> extra;
};

// The script name of a full type name: the part before its first "<", and
// of that the part after its last "::" (all of it when there is none). A
// view into `type_name`.
std::string_view script_name(std::string_view type_name);

// Runs the callbacks in order (props, events, extra), then derives the
// script name.
ComponentDescriptor build_descriptor(std::string_view type_name, const DescriptorCallbacks& callbacks, uint8_t flag);

// Makes one component instance.
using ComponentFactory = std::function<std::unique_ptr<ComponentObject>()>;

// A registered component type: its shared descriptor, and the core's entry
// (type identity, factory and the type record its instances share).
struct RegisteredComponent {
  DescriptorRef descriptor;
  ComponentEntry entry;
};

// ---------------------------------------------------------------------------
// Modules and classes

struct FunctionArg {
  std::string note;
  std::string name;
  uint8_t optional = 0;
};

// What a module function's call hands back for its caller to run.
using ModuleOperation = std::function<void()>;
using ModuleCall =
    std::function<std::expected<ModuleOperation, std::string>(std::span<const decode::Input> arguments)>;

// A call that answers later (call kind 2): decoding its arguments either
// refuses the call at once (the text becomes a TypeError) or gives the
// work, a future of the engine executor; once it is ready, its result
// fulfils the script's promise with the JSON value or rejects it with an
// Error of the text.
class ModuleFuture : public executor::Future {
 public:
  virtual std::expected<qel_util::JsonValue, std::string> take_result() = 0;
};
using ModuleAsyncCall = std::function<std::expected<std::unique_ptr<ModuleFuture>, std::string>(
    std::span<const decode::Input> arguments)>;

struct ModuleFunction {
  uint64_t call_kind = 0;  // how the call's result reaches the script (the consumer's)
  ModuleCall call;
  ModuleAsyncCall async_call;
  std::vector<FunctionArg> arguments;
  std::vector<FunctionArg> second;
  int64_t call_word = 0;
  std::string detail;
  std::string name;
  std::string note;
  uint8_t reserved = 0;
  uint8_t kind_byte = 0;
};

struct LibraryModule {
  std::vector<ModuleFunction> functions;
  std::vector<ModuleFunction> second;
  std::string name;
  std::string detail;
  NameMap names;
  uint8_t bytes[2] = {0, 0};
};

struct ModuleEntry {
  std::shared_ptr<const LibraryModule> module;
  std::string path;  // the module's full type path
};

// A native class that comes with a component or a library: its script name
// and the full name and identity of its type.
struct ClassDefinition {
  std::string script_name;
  std::string type_name;
  reactive::TypeId type_id;
};

// A named registration whose value belongs to the subsystem that reads it.
struct NamedHook {
  std::string name;
  std::shared_ptr<const void> value;
  uint64_t word = 0;
};

// ---------------------------------------------------------------------------
// The library

using ProvidedTheme = tokens::ProvidedTheme;
using ThemeProviderHook = tokens::ThemeProviderHook;
using ViewScrollbarHook = tree::ScrollbarMaker;

struct NameLists {
  std::vector<std::string> safe_area;
  std::vector<std::string> second;
};
struct FurtherLists {
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::vector<std::string> third;
};

struct ComponentLibrary {
  SharedPart<std::unordered_map<std::string, RegisteredComponent>> components;
  SharedPart<std::unordered_map<std::string, ModuleEntry>> modules;
  SharedPart<std::unordered_map<std::string, ClassDefinition>> classes;
  SharedPart<NameLists> name_lists;
  SharedPart<std::vector<std::string>> extra_exports;
  SharedPart<FurtherLists> further_lists;
  SharedPart<std::vector<NamedHook>> fakes;
  SharedPart<std::vector<NamedHook>> gpu_renderers;
  std::optional<std::string> name;
  std::optional<std::string> ui_set_name;
  ThemeProviderHook theme_provider;
  ViewScrollbarHook view_scrollbar = nullptr;

  // The name messages give the library: `ui_set_name`, else `name`.
  std::optional<std::string_view> display_name() const;
  // " in `{name}`", or empty for a library with neither name.
  std::string suffix() const;
};

using Failed = std::expected<void, std::string>;

// Registers one component type (see the checks in library.cpp); its classes
// are registered after it, in order.
Failed try_register_component(ComponentLibrary& library, ComponentDescriptor descriptor, ComponentFactory factory,
                              reactive::TypeId type_id, std::span<const ClassDefinition> classes = {});
void register_component(ComponentLibrary& library, ComponentDescriptor descriptor, ComponentFactory factory,
                        reactive::TypeId type_id, std::span<const ClassDefinition> classes = {},
                        std::source_location where = std::source_location::current());

// Registers a type that brings its own core entry (its type record made by
// its own code); the descriptor is made from the entry's type name, without
// props or events. The same checks as `register_component`.
Failed try_register_entry(ComponentLibrary& library, ComponentEntry entry);
void register_entry(ComponentLibrary& library, ComponentEntry entry,
                    std::source_location where = std::source_location::current());

// Registers one module with its functions under `module_name`.
Failed try_add_module(ComponentLibrary& library, std::string_view module_name, std::string_view module_path,
                      std::vector<ModuleFunction> functions);
void add_module(ComponentLibrary& library, std::string_view module_name, std::string_view module_path,
                std::vector<ModuleFunction> functions, std::source_location where = std::source_location::current());

// Registers one native class under its script name.
Failed try_register_class(ComponentLibrary& library, const ClassDefinition& definition);

// The module clash text for a module name held under `stored_path`, given
// again with `new_path`.
std::string module_clash_message(std::string_view module_name, std::string_view stored_path,
                                 std::string_view new_path, std::string_view suffix);

// Appends the names to `extra_exports` in order; duplicates stay.
void add_exports(ComponentLibrary& library, std::span<const std::string_view> names);
// Appends kSafeAreaNames to the first name list.
void add_safe_area_names(ComponentLibrary& library);

// One library of the libraries an engine is given, added in order: their
// components (by type name), fakes and GPU renderers, their export names
// appended; the first view-scrollbar hook and theme provider
// given. The first library's names are kept. A name two libraries hold in
// one of the checked tables is a clash.
// The clash text of a type name two libraries hold (one type registered
// twice, or two types of one name).
std::string two_sets_clash_message(std::string_view type_name, bool same_type);
std::expected<ComponentLibrary, std::string> try_merge_libraries(std::span<const ComponentLibrary> libraries);
ComponentLibrary merge_libraries(std::span<const ComponentLibrary> libraries,
                                 std::source_location where = std::source_location::current());

// The core's entries of the library's components that have a factory, in
// no fixed order: a type registered without one makes no instances.
std::vector<ComponentEntry> component_entries(const ComponentLibrary& library);

}  // namespace qel_core::components::library

// The module loader: everything a script imports at run time passes through
// `load`. It admits native modules (the built-in registry and the modules of
// the component libraries of the context), the node-compatible names, and
// bundle chunks the engine has delivered into the chunk table; any other
// name is refused. It never reads files and never fetches anything.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <quickjs.h>

#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"

namespace qel_js::modules::fakes {
class FakeProvider;  // module_fakes.h
}

namespace qel_js::modules::loader {

inline constexpr const char* kNotLoadable =
    "could not load module '{}' (only registered native modules and bundle chunks can be imported at run time)";
inline constexpr const char* kLoadingError = "Error loading module '{}'";
inline constexpr const char* kTableNotInstalled = "native module table is not installed";
inline constexpr const char* kChunkNotModule = "chunk '{}' is not a module";

// One export of a built-in native module: a function (kind 0) with its
// declared length, or a value (kind 1) that its getter makes when the
// module's exports are made. An export whose body is not built yet has
// neither: its value is a function of that length that throws "qel: the
// runtime has no native `name`" when called.
enum class ExportKind : uint8_t { Function = 0, Value = 1 };
struct NativeExport {
  const char* name;
  JSCFunction* function = nullptr;
  int arity = 0;
  JSValue (*getter)(JSContext*) = nullptr;
  ExportKind kind = ExportKind::Function;
};
constexpr NativeExport function_export(const char* name, int arity, JSCFunction* body = nullptr) {
  return {name, body, arity, nullptr, ExportKind::Function};
}
constexpr NativeExport value_export(const char* name, JSValue (*getter)(JSContext*) = nullptr) {
  return {name, nullptr, 0, getter, ExportKind::Value};
}

// One record of the static native module table: the specifier, its own
// exports in order, the sub-modules whose own exports it offers too, and
// the module that lists it as a sub-module (a record with a parent is not
// found by its own name).
struct NativeModuleDef {
  const char* name;
  std::span<const NativeExport> exports;
  std::span<const char* const> sub_modules;
  const char* parent = nullptr;
};

// The static table: twenty records.
std::span<const NativeModuleDef> native_registry();
// The names the table answers by themselves.
bool resolvable_by_name(std::string_view specifier);

struct ComponentDescriptor;    // module_exports.h
struct ComponentLibraryParts;  // library_record.h

// One entry of a native module's export list: its name and what gives its
// value (module_exports.h makes the values).
struct ModuleExport {
  enum class Kind : uint8_t {
    Native = 0,          // a registry export, made anew each time
    SharedNative = 1,    // a registry export, made once per namespace and name
    Component = 2,       // a component factory (with `set` as its statics)
    SetObject = 3,       // the object of `set`
    SetMethod = 4,       // the method `member` of `set` (with `second_set` installed on it)
    SetValue = 5,        // the value `member` of `set`
    Default = 6,         // the object of the "default" `set`
    Class = 7,           // the constructor of `native_class`
    RuntimeBuiltin = 8,  // a member of the default set, or the runtime's built-in
  };
  std::string name;
  Kind kind = Kind::SharedNative;
  const NativeExport* native = nullptr;
  // The table record that gives the value: values are made once per
  // context for each (record, export) pair.
  std::string name_space;
  const ComponentDescriptor* component = nullptr;
  const native_functions::FunctionSet* set = nullptr;
  const native_functions::FunctionSet* second_set = nullptr;
  std::string member;
  const native_functions::NativeClass* native_class = nullptr;
};

// A component library visible to the context: its module name, the name that
// replaces it when present, its exports, and the parts the exports came
// from that other lookups need (its function sets, its built-in names). The
// descriptors it points at (sets, classes, components, registry exports)
// must outlive every context that sees the library.
struct LibraryRecord {
  std::string module_name;
  std::optional<std::string> override_name;
  std::vector<ModuleExport> exports;
  std::vector<const native_functions::FunctionSet*> sets;
  std::vector<std::string> builtins;
  // The libraries this one brings along; a context lists them after it.
  std::vector<LibraryRecord> nested;
  // A record made from a component library (library_record.h): the library
  // itself with the descriptors and sets the exports point at.
  std::shared_ptr<const ComponentLibraryParts> component_library;
  std::string_view name() const { return override_name ? *override_name : module_name; }
};

// Appends each library of `libraries` with those it nests (in the order of
// components::flatten_libraries) to the module table's list, skipping those
// without a module name; the appended records carry no nested list.
void append_libraries(std::vector<LibraryRecord>& out, const std::vector<LibraryRecord>& libraries);

// The set that `name` designates as a member of another set of `sets`: when
// some spread set has a function (not a getter) named `name`, the first
// set that is not spread and is named `name`, in table order; else none.
// Such a set is nested: it is installed on that member (`Tools.Dialog.open`)
// and is not exported beside it.
const native_functions::FunctionSet* member_class(std::span<const native_functions::FunctionSet* const> sets,
                                                  std::string_view name);

// A library record made of its parts, with the exports in this order:
// components (each with the set of its name as statics), function sets (a
// spread set member by member, each member carrying the set it designates,
// a default set also as "default"; a nested set gives no export of its
// own), classes, built-in names; a later export of a name already listed is
// dropped.
LibraryRecord make_library(std::string module_name, std::optional<std::string> override_name,
                           std::vector<const ComponentDescriptor*> components,
                           std::vector<const native_functions::FunctionSet*> sets,
                           std::vector<const native_functions::NativeClass*> classes,
                           std::vector<std::string> builtins);

// The process-wide component libraries (the framework's own, such as the
// component library), copied into every context at set-up. Registered
// before engines start; guarded by a mutex.
void register_process_library(LibraryRecord library);
std::vector<LibraryRecord> process_libraries();

// The contents of one delivered chunk.
struct ChunkSource {
  enum class Kind : uint8_t { Source = 0, Bytecode = 1 };
  Kind kind = Kind::Source;
  std::string bytes;
};

struct ChunkState {
  std::unordered_map<std::string, ChunkSource> table;
  std::unordered_set<std::string> loaded;
};

// One `__qel_import` call that has not been settled (module_chunks.h).
struct PendingImport {
  std::string entry;
  std::vector<std::string> ids;  // the entry first
  handles::HeldValue promise;
  handles::HeldValue resolve;
  handles::HeldValue reject;
};

// The imports waiting for chunks, and the chunks the engine has to load
// (in the order they were first needed, each once until it arrives or
// fails).
struct ImportState {
  std::vector<PendingImport> pending;
  std::vector<std::string> requested;
  std::unordered_set<std::string> requested_set;
};

struct ModuleTable {
  std::vector<LibraryRecord> libraries;
  std::vector<std::pair<std::string, std::vector<std::string>>> extra_exports;
  size_t first_application_library = 0;
  borrow::BorrowCell<ChunkState> chunks;
  borrow::BorrowCell<ImportState> imports;
  // Shared native values, keyed by "namespace\0export name".
  borrow::BorrowCell<std::unordered_map<std::string, JSValue>> shared_values;
  // Function set objects, keyed by "module name\0set name".
  borrow::BorrowCell<std::unordered_map<std::string, JSValue>> set_objects;
  // The component descriptors handed out as factories; a factory's index.
  borrow::BorrowCell<std::vector<const ComponentDescriptor*>> components;
  // `nativeModule`'s objects by specifier.
  borrow::BorrowCell<std::vector<std::pair<std::string, JSValue>>> native_module_objects;
  // The fakes of test runs (module_fakes.h); none in the runner.
  borrow::BorrowCell<std::shared_ptr<const modules::fakes::FakeProvider>> fake_provider;
};

// The table's own copy of a node-compatible module name, or nothing.
std::optional<std::string_view> node_module_name(std::string_view name);

// The export list of a native module (first occurrence of a name kept), or
// nothing when the name is not a native module.
std::optional<std::vector<ModuleExport>> exports_of(const ModuleTable& table, std::string_view name);

// Installs the loader and the name resolver on `runtime` (the engine's start,
// after the context set-up); `uninstall` removes them before teardown. The
// loader finds the table in the context's state (`JsContextState::modules`).
// `release_table_values` frees the cached script values before the context
// goes.
void install(JSRuntime* runtime);
void uninstall(JSRuntime* runtime);
void release_table_values(JSContext* ctx, ModuleTable& table);

// The loader entry (QuickJS calls it through `install`). Null with a pending
// exception on failure.
JSModuleDef* load(JSContext* ctx, const char* name, void* table) noexcept;

}  // namespace qel_js::modules::loader
